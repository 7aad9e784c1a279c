// Folders the walk leaves alone by their name and place. Pure text rules, so that the rules of
// both systems are exercised by the tests on every platform.
#pragma once

#include "core/paths.h"

#include <string_view>

namespace ostrel {

// Whether a normalised absolute path is a volume's root folder: "/" in POSIX style; a drive's
// root ("C:\") or a network share's ("\\server\share\") in Windows style.
template <class C> bool _is_volume_root(std::basic_string_view<C> normalised, PathStyle style);

// Where a listed folder stands, as far as the trash rules care.
struct FolderSpot {
    bool top = false;          // the top of a volume or mount
    bool trash_of_top = false; // ".Trash" directly in such a top (POSIX)
};

// Whether the folder `name`, listed in a folder at `spot`, holds what was thrown away, so that
// its copies must not pair with live files: in Windows style "$Recycle.Bin", "RECYCLER" and
// "System Volume Information" (any letter case) in a volume's root; in POSIX style
// ".Trash-<uid>" in a mount's top and "<uid>" in the ".Trash" of one (uid: decimal digits).
template <class C>
bool _is_trash_folder(std::basic_string_view<C> name, FolderSpot spot, PathStyle style);

// The POSIX trash names, by the name alone; where the folder stands decides whether it is a
// trash. Windows style has none: its bins are told by name and place at once.
enum class TrashName {
    none,
    of_mount, // ".Trash-<uid>": a trash in a mount's top
    shared,   // ".Trash": in a mount's top, it holds the users' trashes "<uid>"
    of_user,  // "<uid>": a trash in the ".Trash" of a mount's top
};
template <class C> TrashName _trash_name(std::basic_string_view<C> name, PathStyle style);

} // namespace ostrel
