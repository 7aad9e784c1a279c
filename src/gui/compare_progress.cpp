#include "gui/compare_progress.h"

#include "gui/text.h"

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

// The pace is first taken over this much reading, then smoothed over about TAU seconds, so that
// a burst from the system's cache or a pause on a slow file moves the time left only gently.
constexpr double WARM_UP = 1.0;
constexpr double TAU = 4.0;

// A tenth of a percent of more than this gets another decimal (at most MAX_DECIMALS).
constexpr double MAX_STEP = 16.0 * 1024 * 1024;
constexpr int MAX_DECIMALS = 3;

} // namespace

QString read_share(std::int64_t read, std::int64_t expected) {
    if (expected <= 0) {
        return {};
    }
    int decimals = 1;
    double step = static_cast<double>(expected) / 1000.0;
    while (step > MAX_STEP && decimals < MAX_DECIMALS) {
        ++decimals;
        step /= 10;
    }
    const double unit = std::pow(10.0, decimals);
    // Rounded down, so that 100% means all is read.
    const auto scaled = static_cast<std::int64_t>(
        std::floor(static_cast<double>(std::clamp<std::int64_t>(read, 0, expected)) * 100.0 * unit /
                   static_cast<double>(expected)));
    const auto whole = static_cast<std::int64_t>(unit);
    return QString(QChar(0x200E)) + QString::number(scaled / whole) + QLatin1Char('.') +
           QStringLiteral("%1").arg(scaled % whole, decimals, 10, QLatin1Char('0')) +
           QLatin1Char('%');
}

QString duration_text(std::int64_t seconds) {
    seconds = std::max<std::int64_t>(seconds, 0);
    if (seconds < 60) {
        return T("dur_s", {{"s", static_cast<long long>(seconds)}});
    }
    if (seconds < 3600) {
        return T("dur_m", {{"m", static_cast<long long>(seconds / 60)},
                           {"s", static_cast<long long>(seconds % 60)}});
    }
    const std::int64_t minutes = (seconds + 59) / 60;
    return T("dur_h", {{"h", static_cast<long long>(minutes / 60)},
                       {"m", static_cast<long long>(minutes % 60)}});
}

void CompareProgress::add(double seconds, const ReadProgress& report) {
    if (!started_) {
        started_ = true;
        first_time_ = last_time_ = seconds;
        first_read_ = report.read;
        last_ = report;
        return;
    }
    const double dt = seconds - last_time_;
    if (dt > 0) {
        const double pace = static_cast<double>(report.read - last_.read) / dt;
        if (rate_) {
            *rate_ += (1.0 - std::exp(-dt / TAU)) * (pace - *rate_);
        } else if (seconds - first_time_ >= WARM_UP) {
            rate_ = static_cast<double>(report.read - first_read_) / (seconds - first_time_);
        }
        last_time_ = seconds;
    }
    last_ = report;
}

std::optional<std::int64_t> CompareProgress::seconds_left() const {
    const std::int64_t left = last_.expected - last_.read;
    if (!rate_ || *rate_ <= 0 || left <= 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(std::ceil(static_cast<double>(left) / *rate_));
}

QString CompareProgress::text() const {
    const std::int64_t files = std::max<std::int64_t>(last_.files, 0);
    QString line =
        T("hashing",
          {{"a", static_cast<long long>(std::clamp<std::int64_t>(last_.settled, 0, files))},
           {"b", static_cast<long long>(files)}});
    if (last_.expected <= 0) {
        return line;
    }
    const QString share = read_share(last_.read, last_.expected);
    const std::optional<std::int64_t> left = seconds_left();
    return line + QLatin1Char('\n') +
           (left ? T("eta", {{"p", share.toStdString()}, {"t", duration_text(*left).toStdString()}})
                 : share);
}

int bar_parts(std::int64_t read, std::int64_t expected) {
    if (expected <= 0) {
        return 0;
    }
    const double share = static_cast<double>(std::clamp<std::int64_t>(read, 0, expected)) /
                         static_cast<double>(expected);
    return static_cast<int>(std::floor(share * CompareProgress::BAR_PARTS));
}

} // namespace ostrel
