// What shell_posix.cpp and shell_win.cpp give the shell actions: the launches themselves, given
// the checked spelling. They start the file manager without waiting for it and call `failed`
// when nothing would take the path.
#pragma once

#include "gui/shell.h"

#include <QString>

namespace ostrel::platform {

void shell_show(const QString& file, const shell::Failed& failed);
void shell_open(const QString& folder, const shell::Failed& failed);

} // namespace ostrel::platform
