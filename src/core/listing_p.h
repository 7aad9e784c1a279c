// What listing_posix.cpp and listing_win.cpp give the listing and the walk.
#pragma once

#include "core/listing.h"
#include "core/types.h"

#include <memory>
#include <optional>

namespace ostrel::platform {

using ListingState = std::unique_ptr<Listing::State, Listing::Deleter>;

// No state when the folder can't be opened for any reason; `passed_over` is then set when it was
// not even tried because it is a pseudo file system.
ListingState open_listing(const FolderPlace& place, bool& passed_over);

enum class Next { entry, end, unreadable };

// Fills `entry` with the next entry ("." and ".." never appear) and answers entry; end at the
// end; unreadable when the very first read of the listing fails (the folder opened but can't be
// listed, as /proc/1/map_files). Throws WalkError (through listing_failure) when a later read
// breaks off.
Next next_entry(Listing::State& listing, Entry& entry);

// Takes the listing over and keeps its folder open, or answers an empty hold (and leaves the
// listing alone) where the platform opens folders by path anyway or enough folders are held
// already.
FolderHold hold_listing(ListingState& listing);

// The error thrown when the listing of `folder` breaks off with the platform's error `code`.
[[noreturn]] void listing_failure(const path_text& folder, long code);

// Whether the absolute, normalised root path passes through a link on its way. The trash moves
// nothing through a link, so a folder reached both directly and through a link is walked under
// its direct path. Windows doesn't ask: false.
bool through_link(const path_text& root);

// Whether a root folder is the top of a volume or mount: on POSIX "/" or at_mount_top(); on
// Windows a drive's or share's root folder.
bool is_top(const path_text& root, const std::optional<FileId>& id);

// Whether the folder, reached as its listing reaches it, is the top of a mount as the trash
// tells one (platform::is_mount_top: a bind mount is a top of its own, though it lies on the
// device of the folder it is mounted in). False where it can't be reached, and on Windows,
// whose bins are told by the volume's root.
bool at_mount_top(const FolderPlace& folder);

// Whether the folder `name` in `folder` has the shape of a trash: it holds folders named "files"
// and "info", neither a link. On Windows never.
bool trash_shaped(const FolderPlace& folder, const path_text& name);

} // namespace ostrel::platform
