// Windows names are UTF-16 already, unpaired surrogates included; the units are copied as they
// are. (QString::fromWCharArray would go through fromUtf16, which drops a leading byte-order
// mark, so a name starting with U+FEFF would change.)
#include "gui/qpath.h"

#include <QString>
#include <algorithm>

namespace ostrel {

static_assert(sizeof(path_char) == sizeof(QChar), "wchar_t must be UTF-16 on Windows");

QString to_qstring(const path_text& path) {
    return QString(reinterpret_cast<const QChar*>(path.data()),
                   static_cast<qsizetype>(path.size()));
}

path_text from_qstring(const QString& text) {
    return path_text(reinterpret_cast<const path_char*>(text.utf16()),
                     static_cast<std::size_t>(text.size()));
}

Qt::CaseSensitivity path_case() {
    return Qt::CaseInsensitive;
}

PathParts split_path(const QString& path) {
    const qsizetype cut =
        std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    if (cut < 0) {
        return {QString(), path};
    }
    // A drive's root keeps its separator, also behind the long-path prefix ("\\\\?\\C:\\").
    QString folder = path.left(cut);
    if (folder.isEmpty() || folder.endsWith(QLatin1Char(':'))) {
        folder += path[cut];
    }
    return {folder, path.mid(cut + 1)};
}

} // namespace ostrel
