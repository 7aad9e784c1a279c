// Folder listings, the platform piece under the walk. One listing reads one folder's entries
// with each entry's type, size, modification time and (where the platform has them) attributes,
// without following links and without opening any entry.
//
// POSIX (listing_posix.cpp): a root is open()ed by its path with O_DIRECTORY, following links (a
// path longer than the system allows is opened piecewise with openat); every folder below it is
// opened from the folder above it, kept open for the purpose, by name with
// openat(parent, name, O_DIRECTORY | O_NOFOLLOW), so that a folder swapped for a link after it was
// listed is never entered. Then fdopendir, and per entry one readdir and one
// fstatat(dirfd, name, AT_SYMLINK_NOFOLLOW), which also gives the entry's identity. No
// attributes. A folder on another device than the one it was listed in is checked with fstatfs,
// and a pseudo file system (proc, sysfs, ...) counts as a folder that can't be opened.
//
// Windows (listing_win.cpp) must:
// - open with FindFirstFileExW(path + L"\\*", FindExInfoBasic, &data, FindExSearchNameMatch,
//   nullptr, FIND_FIRST_EX_LARGE_FETCH), the path given the long-path prefix (L"\\\\?\\" before
//   a drive path, L"\\\\?\\UNC\\" in place of the leading "\\\\" of a network path) so that
//   folders deeper than MAX_PATH are listed; INVALID_HANDLE_VALUE means the folder can't be
//   opened (native_open answers nullptr). The first entry comes from that call; FindNextFileW
//   gives the rest; FindNextFileW failing with ERROR_NO_MORE_FILES is the end, any other error
//   is a listing that broke off (throw WalkError). FindClose in native_close.
// - skip "." and ".."; take every field from WIN32_FIND_DATAW, never a further call per entry:
//   name = cFileName; attributes = dwFileAttributes; reparse_tag = dwReserved0 when the reparse
//   bit is set (0 otherwise); kind = symlink when the reparse bit is set and the tag is
//   IO_REPARSE_TAG_SYMLINK, else directory when FILE_ATTRIBUTE_DIRECTORY is set, else regular
//   (the walk then sorts reparse points out through classify_entry);
//   size = nFileSizeHigh:nFileSizeLow; mtime = ftLastWriteTime as Unix seconds with the
//   fraction: (ticks - 116444736000000000) / 1e7.
// - folder_exists: GetFileAttributesW != INVALID_FILE_ATTRIBUTES with FILE_ATTRIBUTE_DIRECTORY
//   set (a junction or link to a folder as root counts as a folder).
// - listing_failure: a WalkError whose text names the folder (converted to UTF-8) and gives the
//   system's message for the error code.
#pragma once

#include "core/types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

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

namespace listing_detail {
struct NativeListing; // defined by the platform file
struct NativeHold;    // a folder kept open after its listing (POSIX: its DIR*)
} // namespace listing_detail

// A listed folder kept open so that its subfolders are opened from it by name; shared by those
// subfolders while they wait on the walk's stack, closed when the last of them lets go.
using FolderHold = std::shared_ptr<const listing_detail::NativeHold>;

// How to reach a folder to list it.
struct FolderPlace {
    path_text path;        // its full path, as the records below it are named
    FolderHold base;       // the nearest folder above it that is held open; none for a root
    std::size_t below = 0; // path.substr(below) is the way down from `base` (or, with no base,
                           // from the root part path.substr(0, below), opened by path)
    bool crossing = false; // it lies on another device than the folder it was listed in
};

// Whether the folder path names an existing folder, following links, and its identity where the
// platform gives one. POSIX: stat(). Windows: CreateFileW with FILE_FLAG_BACKUP_SEMANTICS and
// GetFileInformationByHandle (volume serial number and file index), so that a junction, a subst
// or mapped drive letter and the real path of one folder give one identity.
struct FolderFound {
    std::optional<FileId> id;
};
std::optional<FolderFound> find_folder(const path_text& path);

// Whether the absolute, normalised root path passes through a link on its way (POSIX: realpath
// differs from it; Windows: not asked, false). The trash moves nothing through a link, so a folder
// reached both directly and through a link is walked under its direct path.
bool _through_link(const path_text& root);

// Whether a root folder is the top of a volume or mount (POSIX: "/" or on another device than
// its parent; Windows: a drive's or share's root folder).
bool _is_top(const path_text& root, const std::optional<FileId>& id);

// The identity of the user's own trash folder, where there is one to leave alone (POSIX:
// $XDG_DATA_HOME/Trash, by default ~/.local/share/Trash; Windows: none, its bins are found by
// name).
std::optional<FileId> user_trash_identity();

// True when the platform reported attributes for the entry and the reparse-point bit
// (FILE_ATTRIBUTE_REPARSE_POINT, 0x400) is set in them; never true on POSIX.
bool _is_reparse(const Entry& entry);

// classify_entry() for a listed entry; ordinary where the platform lists no attributes.
EntryUse entry_use(const Entry& entry);

// Makes the system show cloud placeholders as what they are (their reparse tag and attributes)
// to this process, instead of hiding them behind ordinary-looking files. Windows: ntdll's
// RtlSetProcessPlaceholderCompatibilityMode(PHCM_EXPOSE_PLACEHOLDERS), looked up at run time
// since older systems lack it; nothing elsewhere. Called once at start-up.
void expose_placeholders() noexcept;

// Whether the path names an existing folder, following links.
bool folder_exists(const path_text& path);

namespace listing_detail {

// nullptr when the folder can't be opened for any reason; `passed_over` is then set when it was
// not even tried because it is a pseudo file system.
NativeListing* native_open(const FolderPlace& place, bool& passed_over);
enum class Next { entry, end, unreadable };
// Fills `entry` with the next entry ("." and ".." never appear) and answers entry; end at the
// end; unreadable when the very first read of the listing fails (the folder opened but can't be
// listed, as /proc/1/map_files). Throws WalkError (through listing_failure) when a later read
// breaks off.
Next native_next(NativeListing& listing, Entry& entry);
void native_close(NativeListing* listing) noexcept;
// Takes the listing over and keeps its folder open, or answers nullptr (and leaves the listing
// alone) where the platform opens folders by path anyway or enough folders are held already.
NativeHold* native_hold(NativeListing* listing) noexcept;
void native_release(const NativeHold* hold) noexcept;
// The error thrown when the listing of `folder` breaks off with the platform's error `code`.
[[noreturn]] void listing_failure(const path_text& folder, long code);
} // namespace listing_detail

// Test seams of a listing, passed in through the walk's options.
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

private:
    struct Closer {
        void operator()(listing_detail::NativeListing* l) const noexcept {
            listing_detail::native_close(l);
        }
    };
    Listing(const path_text& folder, listing_detail::NativeListing* native,
            const ListingHooks* hooks)
        : folder_(folder), native_(native), hooks_(hooks) {}

    path_text folder_;
    std::unique_ptr<listing_detail::NativeListing, Closer> native_;
    const ListingHooks* hooks_ = nullptr; // outlives the listing
    std::size_t read_ = 0;
    bool done_ = false;
    bool unreadable_ = false;
};

} // namespace ostrel
