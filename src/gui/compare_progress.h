// What the status line and the bar say while file contents are compared: the files settled, the
// share of the bytes read and, once the pace is known, the time left.
#pragma once

#include "core/duplicates.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace ostrel {

// The share of the bytes read, as the folder table writes shares ("‎42.3%"), with more decimals
// where a tenth of a percent would take long to read, so that the text moves while a large
// file is read.
QString read_share(std::int64_t read, std::int64_t expected);

// A duration in the catalogue's words: seconds under a minute, minutes and seconds under an hour,
// else hours and minutes (rounded up).
QString duration_text(std::int64_t seconds);

// Fed with the search's byte reports and when each came; kept on the scan's worker thread.
class CompareProgress {
public:
    // The bar's range while contents are compared: the bytes, scaled into an int.
    static constexpr int BAR_PARTS = 10000;

    // `seconds`: from any fixed start, on a clock that never goes back.
    void add(double seconds, const ReadProgress& report);

    // The time left from the smoothed pace, rounded up to a second; none until a second of
    // reading has shown a pace, nor once everything is read.
    std::optional<std::int64_t> seconds_left() const;

    // The count of files on one line, the share and the time left on the next.
    QString text() const;

private:
    ReadProgress last_;
    bool started_ = false;
    double first_time_ = 0, last_time_ = 0;
    std::int64_t first_read_ = 0;
    std::optional<double> rate_; // bytes a second, smoothed
};

// The bar's value out of CompareProgress::BAR_PARTS, rounded down.
int bar_parts(std::int64_t read, std::int64_t expected);

} // namespace ostrel
