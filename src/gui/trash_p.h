// What the trash's portable file and its platform files (trash_posix.cpp, trash_win.cpp) give
// each other.
#pragma once

#include "core/types.h"
#include "gui/trash.h"

#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::platform {

// The system's answers for trash_reach.
std::vector<TrashReach> trash_reach(const std::vector<path_text>& paths);

// Qt's move (the QFile member, so its errorString becomes the message). On success `landed`
// receives the path the file now has inside the trash. Used on Windows.
std::optional<std::string> qt_move_to_trash(const QString& path, QString& landed);

} // namespace ostrel::platform
