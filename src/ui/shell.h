// Showing files and folders in the system's file manager.
#pragma once

#include <functional>

#include <QString>

namespace ostrel::shell {

// Shows the folder that holds `file`, with the file selected.
void show_file(const QString& file);
// Opens a folder with the shell's default action.
void open_folder(const QString& folder);

// Test seam: when set, receives ("show", path) or ("open", path) instead of launching anything.
using Launcher = std::function<void(const QString& action, const QString& path)>;
void set_launcher(Launcher launcher);

} // namespace ostrel::shell
