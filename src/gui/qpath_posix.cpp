// POSIX names are bytes. Valid UTF-8 becomes the characters it encodes; every byte that is not
// part of a valid sequence becomes the lone surrogate U+DC00 + byte, which valid UTF-8 can never
// produce, so the way back is exact.
#include "core/utf8.h"
#include "gui/qpath.h"

#include <QString>

namespace ostrel {

namespace {

constexpr char16_t ESCAPE_BASE = 0xDC00;

void append_utf8(path_text& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace

QString to_qstring(const path_text& path) {
    std::u16string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size();) {
        char32_t code = 0;
        const std::size_t length = utf8_sequence(path, i, code);
        if (length == 0) {
            out += static_cast<char16_t>(ESCAPE_BASE + static_cast<unsigned char>(path[i]));
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
        i += length;
    }
    return QString(reinterpret_cast<const QChar*>(out.data()), static_cast<qsizetype>(out.size()));
}

path_text from_qstring(const QString& text) {
    path_text out;
    out.reserve(static_cast<std::size_t>(text.size()));
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    const std::size_t count = static_cast<std::size_t>(text.size());
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
            out += static_cast<char>(unit - ESCAPE_BASE);
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // Any other lone surrogate came from no name on disk; it has no byte form.
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

Qt::CaseSensitivity path_case() {
    return Qt::CaseSensitive;
}

PathParts split_path(const QString& path) {
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    if (cut < 0) {
        return {QString(), path};
    }
    return {cut == 0 ? path.left(1) : path.left(cut), path.mid(cut + 1)};
}

} // namespace ostrel
