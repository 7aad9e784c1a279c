// Windows listings: FindFirstFileExW (basic information, large fetch) on the long-path form of
// the folder, then FindNextFileW. Every field of an entry comes from its WIN32_FIND_DATAW, so a
// listing costs no call per entry; the walk sorts reparse points out by their tag. Folders are
// opened by path, so no folder is held open.
#include "core/listing.h"
#include "core/listing_p.h"
#include "core/native_win.h"
#include "core/walk_rules.h"

#include <windows.h>

namespace ostrel {

struct Listing::State {
    HANDLE find = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW data{};
    bool pending = true; // data holds the entry from FindFirstFileExW, not yet handed out
    path_text folder;
};

void Listing::Deleter::operator()(State* state) const noexcept {
    ::FindClose(state->find);
    delete state;
}

struct HeldFolder {};

namespace platform {

namespace {

bool is_dot_or_dotdot(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

void fill(const WIN32_FIND_DATAW& d, Entry& entry) {
    entry.name.assign(d.cFileName);
    entry.attributes = d.dwFileAttributes;
    const bool reparse = (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // dwReserved0 holds the reparse tag only when the attribute is set.
    entry.reparse_tag = reparse ? d.dwReserved0 : 0;
    if (reparse && d.dwReserved0 == IO_REPARSE_TAG_SYMLINK) {
        entry.kind = EntryKind::symlink;
    } else if ((d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        entry.kind = EntryKind::directory;
    } else {
        entry.kind = EntryKind::regular;
    }
    entry.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(d.nFileSizeHigh) << 32) |
                                           d.nFileSizeLow);
    entry.mtime = platform::unix_seconds(d.ftLastWriteTime);
}

} // namespace

ListingState open_listing(const FolderPlace& place, bool&) {
    // Folders below a root are opened by path: junctions and links inside a root are never
    // listed as folders, so the path holds no link the walk met.
    const path_text& folder = place.path;
    std::wstring pattern = platform::long_path(folder);
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') {
        pattern.push_back(L'\\');
    }
    pattern.push_back(L'*');
    auto listing = std::make_unique<Listing::State>();
    listing->find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &listing->data,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (listing->find == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    listing->folder = folder;
    return ListingState(listing.release());
}

// The first read is FindFirstFileExW itself, in open_listing: a folder that can't be read at all
// is one that can't be opened.
Next next_entry(Listing::State& listing, Entry& entry) {
    for (;;) {
        if (listing.pending) {
            listing.pending = false;
        } else if (!::FindNextFileW(listing.find, &listing.data)) {
            const DWORD code = ::GetLastError();
            if (code == ERROR_NO_MORE_FILES) {
                return Next::end;
            }
            listing_failure(listing.folder, static_cast<long>(code));
        }
        if (is_dot_or_dotdot(listing.data.cFileName)) {
            continue;
        }
        fill(listing.data, entry);
        return Next::entry;
    }
}

FolderHold hold_listing(ListingState&) {
    return {};
}

void listing_failure(const path_text& folder, long code) {
    throw WalkError("cannot read the listing of folder '" + platform::to_utf8(folder) +
                    "': " + platform::error_message(static_cast<unsigned long>(code)));
}

bool through_link(const path_text&) {
    return false;
}

bool is_top(const path_text& root, const std::optional<FileId>&) {
    return _is_volume_root<wchar_t>(root, PathStyle::windows);
}

bool at_mount_top(const FolderPlace&) {
    return false;
}

bool trash_shaped(const FolderPlace&, const path_text&) {
    return false;
}

} // namespace platform

void expose_placeholders() noexcept {
    // PHCM_EXPOSE_PLACEHOLDERS; the function exists from Windows 10 1803 on.
    constexpr char PHCM_EXPOSE_PLACEHOLDERS = 2;
    using SetMode = char(NTAPI*)(char);
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) {
        return;
    }
    const auto set = reinterpret_cast<SetMode>(reinterpret_cast<void*>(
        ::GetProcAddress(ntdll, "RtlSetProcessPlaceholderCompatibilityMode")));
    if (set != nullptr) {
        set(PHCM_EXPOSE_PLACEHOLDERS);
    }
}

std::optional<FolderFound> find_folder(const path_text& path) {
    // Opening the folder itself follows a junction, a link, a subst or mapped drive letter to the
    // folder they lead to, whose volume and file index are then the same as the real path's.
    const HANDLE h = ::CreateFileW(platform::long_path(path).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return folder_exists(path) ? std::optional<FolderFound>(FolderFound{}) : std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool got = ::GetFileInformationByHandle(h, &info) != 0;
    const FileId id = got ? platform::file_identity(h, info) : FileId{};
    ::CloseHandle(h);
    if (!got) {
        return folder_exists(path) ? std::optional<FolderFound>(FolderFound{}) : std::nullopt;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return std::nullopt;
    }
    return FolderFound{id};
}

std::optional<FileId> user_trash_identity() {
    return std::nullopt; // the bins are found by name and place
}

bool folder_exists(const path_text& path) {
    const DWORD attributes = ::GetFileAttributesW(platform::long_path(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace ostrel
