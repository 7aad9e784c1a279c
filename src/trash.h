// The real move-to-trash operation handed to recycle().
#pragma once

#include "core/types.h"

#include <QString>
#include <optional>
#include <string>

namespace ostrel {

// Moves one file (absolute, normalised, native form) to the Recycle Bin / Trash. Returns nothing
// on success, else the failure's message. It never deletes: on every failure the file is still
// where it was.
std::optional<std::string> move_to_trash(const path_text& path);

// Qt's move (the QFile member, so its errorString becomes the message). On success `landed`
// receives the path the file now has inside the trash. Shared by trash_posix.cpp and
// trash_win.cpp.
std::optional<std::string> _qt_move_to_trash(const QString& path, QString& landed);

} // namespace ostrel
