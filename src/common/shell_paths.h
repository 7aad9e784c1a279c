// How a scanned file is named when it leaves the program for the Windows shell: the Recycle Bin,
// Explorer and the default open action. The walk and the reads use the "\\?\" form, which
// neither drops trailing dots and spaces nor turns "nul.txt" into a device and has no length
// limit; the shell takes only plain paths shorter than MAX_PATH. So each file gets the plain
// path when that names the very same file, else its short (8.3) spelling when that is short
// enough and names the same file, else nothing: the call is refused for that file.
//
// The rules here are pure and hold on every platform; the pieces that ask the system are
// Windows only (shell_paths_win.cpp).
#pragma once

#include "core/types.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// The longest path the shell takes: MAX_PATH less the terminating null.
inline constexpr std::size_t SHELL_PATH_MAX = 259;

enum class ShellForm {
    plain,      // the plain path as it is
    short_name, // the plain path is too long; its short spelling names the file
    other_file, // the plain path names another file or none (a name ending in a dot or a
                // space, a reserved device name): refused
    too_long,   // too long, and no short spelling fits: refused
};

// plain_length: the plain path's length in UTF-16 units; plain_is_same_file: whether it opens
// the file the "\\?\" form opens; short_length: the length of the short spelling, when there is
// one that opens the same file.
ShellForm choose_shell_form(std::size_t plain_length, bool plain_is_same_file,
                            std::optional<std::size_t> short_length);

// Explorer's command line after its own name, to show `path` selected in its folder:
// "/select," and the path, in double quotes whenever the path holds a character other than
// ASCII letters, digits and \ : . _ - (Explorer splits an unquoted argument at commas and
// spaces, and reads '=' and ';' as separators too). Windows names can't hold a double quote.
std::string explorer_select_arguments(std::string_view path);
std::wstring explorer_select_arguments(std::wstring_view path);

// Whether a volume has a Recycle Bin, from its drive type (GetDriveTypeW's value) and whether
// SHQueryRecycleBinW answered for its root: removable, network and optical drives have none,
// and neither has a volume whose bin the shell can't query (turned off, or not made there).
bool volume_has_recycle_bin(unsigned drive_type, bool bin_query_answered);

// What a path names on disk, following links; on Windows asked through the "\\?\" form, so a
// long path or a name ending in a dot is looked up as itself (shell_paths_posix.cpp,
// shell_paths_win.cpp).
enum class PathKind { none, file, folder };
PathKind path_kind(const path_text& path);

struct ShellPath {
    ShellForm form = ShellForm::other_file;
    path_text text; // what to hand to the shell when form is plain or short_name
};

// The form the shell gets for a walked path (absolute, native form), decided on disk. POSIX
// file managers take any path as it is: always plain there.
ShellPath shell_path(const path_text& path);

// ---- Windows only (shell_paths_win.cpp) ----

// Volume serial number and 128-bit file id of what exactly this text opens (no prefix added, a
// final link not followed, no recall of a cloud file); no value when it can't be opened. The
// 64-bit file index alone can repeat on ReFS, where two names would pass for one file.
using FileIdentity = FileId;
std::optional<FileIdentity> identity_of(const path_text& exact_text);

// Whether anything exists at the path, asked through its "\\?\" form and without following a
// final link.
bool path_present(const path_text& path);

// Whether the file's volume has a Recycle Bin (volume_has_recycle_bin), asked once per volume
// root.
class RecycleBinProbe {
public:
    RecycleBinProbe();
    RecycleBinProbe(const RecycleBinProbe&) = delete;
    RecycleBinProbe& operator=(const RecycleBinProbe&) = delete;

    bool has_bin(const path_text& path);

    // The answers so far: completed, and freed by the deleter, in the platform file.
    struct State;
    struct Deleter {
        void operator()(State* state) const noexcept;
    };

private:
    std::unique_ptr<State, Deleter> state_;
};

} // namespace ostrel
