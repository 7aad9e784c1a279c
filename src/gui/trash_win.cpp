// On Windows Qt moves the file with IFileOperation and the "recycle on delete" flags, and its
// progress sink aborts the operation in PreDeleteItem whenever the shell announces a delete that
// would not go to the Recycle Bin (a volume without one, a file too large for it). A shell delete
// with "allow undo" alone would delete such a file permanently without saying so; Qt's call
// fails instead and the file stays. Qt needs COM, which the GUI thread has initialised.
//
// The shell takes plain paths only, which drop a trailing dot or space and read "nul.txt" as a
// device, and which must stay below MAX_PATH: so the file goes under the spelling that
// shell_path() has checked to open this very file, or not at all. The operation can also report
// success after its sink aborted, so success counts only once the file is gone from its place.
#include "common/shell_paths.h"
#include "core/paths.h"
#include "gui/qpath.h"
#include "gui/trash.h"
#include "gui/trash_p.h"

namespace ostrel {

std::optional<std::string> move_to_trash(const path_text& path) {
    const ShellPath sp = shell_path(path);
    switch (sp.form) {
    case ShellForm::plain:
    case ShellForm::short_name:
        break;
    case ShellForm::other_file:
        return "The plain form of this path names another file or none (a name ending in a dot "
               "or a space, or a device name); the file was left in place.";
    case ShellForm::too_long:
        return "The path is too long for the Recycle Bin and has no short form that fits; the "
               "file was left in place.";
    }
    QString landed;
    if (auto error = platform::qt_move_to_trash(to_qstring(sp.text), landed)) {
        return error;
    }
    if (path_present(path)) {
        return "The Recycle Bin reported success, but the file is still in its place.";
    }
    return std::nullopt;
}

std::vector<TrashReach> platform::trash_reach(const std::vector<path_text>& paths) {
    RecycleBinProbe probe;
    std::vector<TrashReach> out;
    out.reserve(paths.size());
    for (const path_text& given : paths) {
        const path_text path = normalise<path_char>(given, native_style);
        if (!probe.has_bin(path)) {
            out.push_back(TrashReach::no_trash);
        } else if (path.size() > SHELL_PATH_MAX && shell_path(path).form == ShellForm::too_long) {
            // Only a long path needs the disk asked here; the move checks every path anyway.
            out.push_back(TrashReach::too_long);
        } else {
            out.push_back(TrashReach::reachable);
        }
    }
    return out;
}

// The shell's move has nothing to gain from batches: one file after the other.
std::size_t move_many_to_trash(const std::vector<path_text>& paths, const TrashOutcome& done,
                               const std::function<bool()>& stop) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (stop && stop()) {
            return i;
        }
        const std::optional<std::string> failure = move_to_trash(paths[i]);
        if (done) {
            done(i, failure);
        }
    }
    return paths.size();
}

} // namespace ostrel
