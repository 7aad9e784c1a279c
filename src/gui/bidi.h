// Paths in right-to-left text. A bare path inside the Arabic layout is reordered by the bidi
// rules: "/srv/data" reads "srv/data/", and a run of Arabic folder names swallows the separators
// between them, so the file name lands beside the wrong folder. Each segment is isolated and
// the whole path embedded left to right: the segments keep their order, and an Arabic name
// within one still reads right to left. Only drawn text is changed this way, never a stored path.
#pragma once

#include <QChar>
#include <QString>

namespace ostrel {

inline QString ltr_path(const QString& path) {
    if (path.isEmpty()) {
        return path;
    }
    constexpr QChar LRE(0x202A), PDF(0x202C), FSI(0x2068), PDI(0x2069);
    QString out;
    out.reserve(path.size() + 16);
    out += LRE;
    bool open = false;
    for (const QChar c : path) {
        const bool separator = c == QLatin1Char('/') || c == QLatin1Char('\\');
        if (separator && open) {
            out += PDI;
            open = false;
        } else if (!separator && !open) {
            out += FSI;
            open = true;
        }
        out += c;
    }
    if (open) {
        out += PDI;
    }
    out += PDF;
    return out;
}

} // namespace ostrel
