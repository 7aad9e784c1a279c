// Carries the scan worker's two signals to the GUI thread.
#pragma once

#include "core/types.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace ostrel {

struct ScanResult {
    std::vector<FileInfo> files;
    std::vector<Group> groups;
    std::vector<path_text> roots;
    std::int64_t unread = 0; // folders the walk could not open
    // The first of them, at most WalkOptions::unread_paths' limit.
    std::vector<path_text> unread_paths;
    // Roots whose folders were walked under another path, with that path (WalkOptions::aliases).
    std::vector<std::pair<path_text, path_text>> aliases;
};
using ScanResultPtr = std::shared_ptr<const ScanResult>;

struct ScanError {
    enum Kind { none, cancelled, failure };
    Kind kind = none;
    QString message; // the failure's own text
};

class Bridge : public QObject {
    Q_OBJECT
public:
    // The last progress report as a way to word it again, in whatever language is current when
    // it is called: a language change shows the running scan's report in the new language at
    // once, not only from its next report on. The worker sets it before each `progress`.
    using Words = std::function<QString()>;
    void set_last_words(Words words) {
        const std::lock_guard<std::mutex> lock(words_mutex_);
        last_words_ = std::move(words);
    }
    Words last_words() const {
        const std::lock_guard<std::mutex> lock(words_mutex_);
        return last_words_;
    }

signals:
    void progress(const QString& text);
    // While contents are compared: the bytes read, and those expected in all (never fewer).
    void bytes(qint64 read, qint64 expected);
    void done(ostrel::ScanResultPtr result, ostrel::ScanError error);

private:
    mutable std::mutex words_mutex_;
    Words last_words_;
};

} // namespace ostrel

Q_DECLARE_METATYPE(ostrel::ScanResultPtr)
Q_DECLARE_METATYPE(ostrel::ScanError)
