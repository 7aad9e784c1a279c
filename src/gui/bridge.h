// Carries the scan worker's two signals to the GUI thread.
#pragma once

#include "core/types.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

namespace ostrel {

struct ScanResult {
    std::vector<FileInfo> files;
    std::vector<Group> groups;
    std::vector<path_text> roots;
    std::int64_t unread = 0; // folders the walk could not open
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
signals:
    void progress(const QString& text);
    // While contents are compared: the bytes read, and those expected in all (never fewer).
    void bytes(qint64 read, qint64 expected);
    void done(ostrel::ScanResultPtr result, ostrel::ScanError error);
};

} // namespace ostrel

Q_DECLARE_METATYPE(ostrel::ScanResultPtr)
Q_DECLARE_METATYPE(ostrel::ScanError)
