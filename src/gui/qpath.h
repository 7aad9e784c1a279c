// Lossless conversion between the core's native path text and QString.
// On POSIX, bytes that are not valid UTF-8 travel as lone surrogates U+DC80..U+DCFF (the
// "surrogateescape" convention), so a QString taken from the views converts back to the exact
// bytes on disk. On Windows both sides are UTF-16 already.
#pragma once

#include "core/types.h"

#include <QString>

namespace ostrel {

QString to_qstring(const path_text& path);
path_text from_qstring(const QString& text);

// Whether letter case tells paths apart on this platform (not on Windows).
Qt::CaseSensitivity path_case();

// A shown path split at its last separator into the folder that holds it and its own name. The
// folder of a file right under a root is the root, separator included ("/", "C:\\").
struct PathParts {
    QString folder;
    QString name;
};
PathParts split_path(const QString& path);

} // namespace ostrel
