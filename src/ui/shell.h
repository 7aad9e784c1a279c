// Showing files and folders in the system's file manager.
#pragma once

#include <QString>
#include <functional>

namespace ostrel::shell {

// Called on the GUI thread, possibly later, when nothing could be started to show the path.
using Failed = std::function<void()>;

// Shows the folder that holds `file`, with the file selected.
void show_file(const QString& file, const Failed& failed = {});
// Opens a folder with the shell's default action.
void open_folder(const QString& folder, const Failed& failed = {});
// Opens a file or folder with the shell's default action for it (its program, or the folder).
void open_item(const QString& path, const Failed& failed = {});

// Test seam: when set, receives ("show", path), ("open", path) or ("open_item", path) instead of
// launching anything,
// and answers whether the launch was taken.
using Launcher = std::function<bool(const QString& action, const QString& path)>;
void set_launcher(Launcher launcher);

namespace detail {
// The platform's launches (shell_posix.cpp, shell_win.cpp). They start the file manager without
// waiting for it and call `failed` when nothing would take the path.
void native_show_file(const QString& file, const Failed& failed);
void native_open_folder(const QString& folder, const Failed& failed);
} // namespace detail

} // namespace ostrel::shell
