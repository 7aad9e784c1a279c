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
#include "core/native_win.h"
#include "core/paths.h"
#include "gui/qpath.h"
#include "gui/trash.h"
#include "gui/trash_p.h"

#include <QFile>
#include <windows.h>

namespace ostrel {

namespace {

// The shell's move reports no system code, so a failed move is asked why the way the shell would
// have met it: the file opened for deletion, shared as the shell shares it, and its volume's
// flags. 0 where neither tells.
long why_not_moved(const path_text& path) {
    const std::wstring native = platform::long_path(path);
    const HANDLE h = ::CreateFileW(
        native.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return static_cast<long>(::GetLastError());
    }
    ::CloseHandle(h);
    wchar_t volume[MAX_PATH + 1] = {};
    DWORD flags = 0;
    if (::GetVolumePathNameW(native.c_str(), volume, MAX_PATH) &&
        ::GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
        (flags & FILE_READ_ONLY_VOLUME) != 0) {
        return ERROR_WRITE_PROTECT;
    }
    return 0;
}

std::optional<std::string> move_one(const path_text& path, QString& landed, long& code) {
    code = 0;
    const ShellPath sp = shell_path(path);
    switch (sp.form) {
    case ShellForm::plain:
    case ShellForm::short_name:
        break;
    case ShellForm::other_file:
        return "The plain form of this path names another file or none (a name ending in a dot "
               "or a space, or a device name); the file was left in place.";
    case ShellForm::too_long:
        code = ERROR_FILENAME_EXCED_RANGE;
        return "The path is too long for the Recycle Bin and has no short form that fits; the "
               "file was left in place.";
    }
    if (auto error = platform::qt_move_to_trash(to_qstring(sp.text), landed)) {
        code = why_not_moved(path);
        return error;
    }
    if (path_present(path)) {
        return "The Recycle Bin reported success, but the file is still in its place.";
    }
    return std::nullopt;
}

bool copy_left(const MoveOrder& order, std::size_t group) {
    if (group == MoveOrder::NO_GROUP || group >= order.stays.size()) {
        return true;
    }
    for (const FileInfo& copy : order.stays[group]) {
        if (still_scanned_file(copy, _on_disk(normalise<path_char>(copy.path, native_style)))) {
            return true;
        }
    }
    return false;
}

// Takes the file back out of the Recycle Bin to its place, never replacing anything there, and
// then drops the bin's record of it ($I beside $R), which would otherwise list a file that is
// not there.
std::optional<std::string> put_back(const path_text& path, const QString& landed) {
    if (landed.isEmpty() || !QFile::rename(landed, to_qstring(path))) {
        return "It could not be put back and is in the Recycle Bin as " + landed.toStdString();
    }
    const int slash = landed.lastIndexOf(QLatin1Char('\\')) + 1;
    if (landed.mid(slash).startsWith(QLatin1String("$R"))) {
        QFile::remove(landed.left(slash) + QLatin1String("$I") + landed.mid(slash + 2));
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> move_to_trash(const path_text& path) {
    QString landed;
    long code = 0;
    return move_one(path, landed, code);
}

// The shell moves one file at a time, so each file is looked at right before its own move and
// the copy that stays right after it, by path: the shell takes no folder handle to move from.
std::size_t move_checked_to_trash(const MoveOrder& order, const MoveReport& done,
                                  const std::function<bool()>& stop) {
    for (std::size_t i = 0; i < order.files.size(); ++i) {
        if (stop && stop()) {
            return i;
        }
        const path_text path = normalise<path_char>(order.files[i].path, native_style);
        const std::size_t group = order.group[i];
        MoveOutcome outcome;
        if (!still_scanned_file(order.files[i], _on_disk(path)) || !copy_left(order, group)) {
            outcome.fate = MoveFate::changed;
        } else {
            QString landed;
            if (auto error = move_one(path, landed, outcome.code)) {
                outcome.fate = MoveFate::failed;
                outcome.reason = *error;
            } else if (!copy_left(order, group)) {
                // One file under two names that no identity links (a share of a local folder):
                // only the copy that stays, gone with this one, shows it.
                if (auto failure = put_back(path, landed)) {
                    outcome.fate = MoveFate::failed;
                    outcome.reason = "The copy that stays went with this file. " + *failure;
                } else {
                    outcome.fate = MoveFate::same_file;
                }
            }
        }
        if (done) {
            done(i, outcome);
        }
    }
    return order.files.size();
}

std::vector<TrashReach> platform::trash_reach(const std::vector<path_text>& paths,
                                              const std::vector<path_text>& /*roots*/) {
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
