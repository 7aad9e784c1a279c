// Folder listings, the platform piece under the walk. One listing reads one folder's entries
// with each entry's type, size, modification time and (where the platform has them) attributes,
// without following links and without opening any entry. A folder below a root is reached from
// the folder above it, held open for the purpose where the platform allows, so that a folder
// swapped for a link after it was listed is never entered. How each platform does it is said in
// listing_posix.cpp and listing_win.cpp.
#pragma once

#include "core/types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace ostrel {

enum class EntryKind {
    directory,
    regular,
    symlink,
    other,   // devices, pipes, sockets
    unknown, // the entry's metadata could not be read; the walk skips it
};

struct Entry {
    path_text name;
    EntryKind kind = EntryKind::unknown;
    std::int64_t size = 0;
    double mtime = 0.0;                      // Unix seconds with the fraction
    std::optional<std::uint32_t> attributes; // file attributes where the platform lists them
    std::optional<FileId> id;                // where the listing's metadata holds it (POSIX)
    std::uint32_t reparse_tag = 0;           // with the reparse-point attribute only, else 0
    std::int64_t changed = 0; // change time in nanoseconds where the metadata holds it (POSIX)
};

// What the walk does with an entry, decided by its Windows attributes and reparse tag alone.
enum class EntryUse {
    skip,      // a link of some kind (symbolic link, junction, mount point): never followed
    ordinary,  // a file to list or a folder to enter, reparse point or not
    not_local, // a file whose contents are not on this disk: listed, never opened; a folder
               // that exists only in remote storage: not entered, so nothing is fetched
};

// Name-surrogate tags (IsReparseTagNameSurrogate: bit 29) stand for another name and are skipped,
// as is a reparse point that reports no tag at all, since it can't be told apart from a link.
// Every other reparse point (cloud files, deduplicated, WOF-compressed, ...) is ordinary. A file
// marked FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS, FILE_ATTRIBUTE_RECALL_ON_OPEN or
// FILE_ATTRIBUTE_OFFLINE is not local; a folder only when FILE_ATTRIBUTE_RECALL_ON_OPEN marks it
// as wholly virtual (the other two say some of what it holds is elsewhere, and its entries carry
// their own marks).
EntryUse classify_entry(std::uint32_t attributes, std::uint32_t reparse_tag);

// A listed folder kept open so that its subfolders are opened from it by name; shared by those
// subfolders while they wait on the walk's stack, closed when the last of them lets go. The
// platform file completes the type and gives the hold its deleter.
struct HeldFolder;
using FolderHold = std::shared_ptr<const HeldFolder>;

// How to reach a folder to list it.
struct FolderPlace {
    path_text path;        // its full path, as the records below it are named
    FolderHold base;       // the nearest folder above it that is held open; none for a root
    std::size_t below = 0; // path.substr(below) is the way down from `base` (or, with no base,
                           // from the root part path.substr(0, below), opened by path)
    bool crossing = false; // it lies on another device than the folder it was listed in
};

// Whether the folder path names an existing folder, following links, and its identity where the
// platform gives one: a junction, a subst or mapped drive letter and the real path of one folder
// give one identity.
struct FolderFound {
    std::optional<FileId> id;
};
std::optional<FolderFound> find_folder(const path_text& path);

// The identity of the user's own trash folder, where there is one to leave alone (POSIX:
// user_trash_folder(), the folder the trash moves files to; Windows: none, its bins are found
// by name).
std::optional<FileId> user_trash_identity();

// True when the platform reported attributes for the entry and the reparse-point bit
// (FILE_ATTRIBUTE_REPARSE_POINT, 0x400) is set in them; never true on POSIX.
bool _is_reparse(const Entry& entry);

// classify_entry() for a listed entry; ordinary where the platform lists no attributes.
EntryUse entry_use(const Entry& entry);

// Makes the system show cloud placeholders as what they are (their reparse tag and attributes)
// to this process, instead of hiding them behind ordinary-looking files; nothing where the
// system has none. Called once at start-up.
void expose_placeholders() noexcept;

// Whether the path names an existing folder, following links.
bool folder_exists(const path_text& path);

// Test seams of a listing, passed in through the walk's options. Unless the walk is given more
// than one lister (WalkOptions::listers), it lists on the calling thread alone while a hook is
// set, so that a hook sees the walk's own order; with more, hooks are called on the threads
// that list too, several at once.
struct ListingHooks {
    // Called before the listing reads entry number `index` (from 0) of `folder`; a non-zero
    // answer is taken as the platform error code of a read that failed there, and the listing
    // fails as a real read would: at index 0 as a listing that can't be read at all, later with
    // WalkError. It may also change the disk (and answer 0) to stage a race at a known point of
    // the walk.
    std::function<long(const path_text& folder, std::size_t index)> fault;
    // For what a file system here can't produce (cloud placeholders, offline files, other
    // reparse points): every entry read is passed to it, and it may change the entry before the
    // walk sees it.
    std::function<void(const path_text& folder, Entry& entry)> entry;
};
using ListingFaultHook = decltype(ListingHooks::fault);
using ListingEntryHook = decltype(ListingHooks::entry);

// One open folder listing; closed when destroyed.
class Listing {
public:
    // No value when the folder can't be opened (missing, access denied, not a folder).
    static std::optional<Listing> open(const path_text& folder);
    // `passed_over`, when given, tells a folder left alone on purpose (a pseudo file system)
    // from one that could not be opened.
    static std::optional<Listing> open(const FolderPlace& place, bool* passed_over = nullptr,
                                       const ListingHooks* hooks = nullptr);

    // The next entry, or no value at the end of the listing. A listing whose very first read
    // fails ends there, as if empty: the folder is as good as one that can't be opened. Throws
    // WalkError when the listing breaks off part way.
    std::optional<Entry> next();

    // Once the listing is done: keeps the folder open for opening its subfolders from it. An
    // empty hold where that is not done (the listing is then closed as usual).
    FolderHold hold();

    // Whether the listing ended because its very first read failed.
    bool unreadable() const { return unreadable_; }

    Listing(Listing&&) noexcept = default;
    Listing& operator=(Listing&&) noexcept = default;
    ~Listing() = default;

    // The platform's open listing: completed, and closed by the deleter, in the platform file.
    struct State;
    struct Deleter {
        void operator()(State* state) const noexcept;
    };

private:
    Listing(const path_text& folder, std::unique_ptr<State, Deleter> state,
            const ListingHooks* hooks)
        : folder_(folder), state_(std::move(state)), hooks_(hooks) {}

    path_text folder_;
    std::unique_ptr<State, Deleter> state_;
    const ListingHooks* hooks_ = nullptr; // outlives the listing
    std::size_t read_ = 0;
    bool done_ = false;
    bool unreadable_ = false;
};

} // namespace ostrel
