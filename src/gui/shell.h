// Showing files and folders in the system's file manager.
#pragma once

#include <QString>
#include <functional>

namespace ostrel::shell {

// What became of a launch.
enum class Launch {
    started,
    too_long,   // Windows: the path is too long for the shell and has no short form that fits
    other_name, // Windows: the plain path names another item (a trailing dot or space, a device)
    failed,     // nothing could be started to show the path
};

// Called on the GUI thread, possibly later, when the path could not be shown, with the reason.
using Failed = std::function<void(Launch why)>;

// The catalogue key of the status line that says why a path was not shown ({p}: the path).
const char* failure_key(Launch why);

// Shows the folder that holds `file`, with the file selected. Only a spelling of the path that
// names this very item goes out (shell_path() in shell_paths.h); without one, `failed` is
// called and nothing is launched.
void show_file(const QString& file, const Failed& failed = {});
// Opens a folder with the shell's default action, under the same rule.
void open_folder(const QString& folder, const Failed& failed = {});
// Opens a file or folder with the shell's default action for it (its program, or the folder).
void open_item(const QString& path, const Failed& failed = {});

// Test seam: when set, receives ("show", path), ("open", path) or ("open_item", path) instead of
// launching anything, and answers what became of the launch.
using Launcher = std::function<Launch(const QString& action, const QString& path)>;
void set_launcher(Launcher launcher);

} // namespace ostrel::shell
