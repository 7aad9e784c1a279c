// Showing files and folders in the system's file manager.
#pragma once

#include <QString>
#include <functional>

namespace ostrel::shell {

// Shows the folder that holds `file`, with the file selected.
void show_file(const QString& file);
// Opens a folder with the shell's default action.
void open_folder(const QString& folder);

// Test seam: when set, receives ("show", path) or ("open", path) instead of launching anything.
using Launcher = std::function<void(const QString& action, const QString& path)>;
void set_launcher(Launcher launcher);

namespace detail {
// The platform's launches (shell_posix.cpp, shell_win.cpp). They start the file manager without
// waiting for it; a failure is swallowed.
void native_show_file(const QString& file);
void native_open_folder(const QString& folder);
} // namespace detail

} // namespace ostrel::shell
