#include "core/keep.h"
#include "core/listing.h"
#include "core/walk_rules.h"
#include "core/win_path.h"

#include <windows.h>

namespace ostrel {

namespace listing_detail {

struct NativeListing {
    HANDLE find = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW data{};
    bool pending = true; // data holds the entry from FindFirstFileExW, not yet handed out
    path_text folder;
};

namespace {

// FILETIME counts 100 ns ticks since 1601-01-01; the Unix epoch is this many ticks later.
constexpr std::int64_t epoch_ticks = 116444736000000000LL;
constexpr std::int64_t ticks_per_second = 10000000LL;

double unix_seconds(const FILETIME& t) {
    const std::int64_t ticks = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    const std::int64_t since = ticks - epoch_ticks;
    // Whole seconds and the fraction apart, so a tick count near 2^55 keeps its last digits.
    std::int64_t whole = since / ticks_per_second;
    std::int64_t rest = since % ticks_per_second;
    if (rest < 0) {
        rest += ticks_per_second;
        --whole;
    }
    return static_cast<double>(whole) + static_cast<double>(rest) / 1e7;
}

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
    entry.mtime = unix_seconds(d.ftLastWriteTime);
}

} // namespace

NativeListing* native_open(const FolderPlace& place, bool&) {
    // Folders below a root are opened by path: junctions and links inside a root are never
    // listed as folders, so the path holds no link the walk met.
    const path_text& folder = place.path;
    std::wstring pattern = win_detail::long_path(folder);
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') {
        pattern.push_back(L'\\');
    }
    pattern.push_back(L'*');
    auto* listing = new NativeListing;
    listing->find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &listing->data,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (listing->find == INVALID_HANDLE_VALUE) {
        delete listing;
        return nullptr;
    }
    listing->folder = folder;
    return listing;
}

// The first read is FindFirstFileExW itself, in native_open: a folder that can't be read at all
// is one that can't be opened.
Next native_next(NativeListing& listing, Entry& entry) {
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

NativeHold* native_hold(NativeListing*) noexcept {
    return nullptr;
}

void native_release(const NativeHold*) noexcept {}

void native_close(NativeListing* listing) noexcept {
    if (listing == nullptr) {
        return;
    }
    ::FindClose(listing->find);
    delete listing;
}

void listing_failure(const path_text& folder, long code) {
    throw WalkError("cannot read the listing of folder '" + win_detail::to_utf8(folder) +
                    "': " + win_detail::error_message(static_cast<unsigned long>(code)));
}

} // namespace listing_detail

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
    const HANDLE h = ::CreateFileW(win_detail::long_path(path).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return folder_exists(path) ? std::optional<FolderFound>(FolderFound{}) : std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool got = ::GetFileInformationByHandle(h, &info) != 0;
    ::CloseHandle(h);
    if (!got) {
        return folder_exists(path) ? std::optional<FolderFound>(FolderFound{}) : std::nullopt;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return std::nullopt;
    }
    return FolderFound{
        FileId{info.dwVolumeSerialNumber,
               (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow}};
}

bool _through_link(const path_text&) {
    return false;
}

bool _is_top(const path_text& root, const std::optional<FileId>&) {
    return _is_volume_root<wchar_t>(root, PathStyle::windows);
}

std::optional<FileId> user_trash_identity() {
    return std::nullopt; // the bins are found by name and place
}

std::optional<OnDisk> _on_disk(const path_text& path) {
    BY_HANDLE_FILE_INFORMATION info;
    const HANDLE h = win_detail::open_no_link(path, FILE_READ_ATTRIBUTES,
                                              FILE_FLAG_BACKUP_SEMANTICS, true, &info);
    OnDisk d;
    if (h == INVALID_HANDLE_VALUE) {
        // A link in the file's place is something, but no regular file.
        const DWORD attributes = ::GetFileAttributesW(win_detail::long_path(path).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            return std::nullopt;
        }
        return d;
    }
    ::CloseHandle(h);
    d.regular = (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
    d.id = FileId{info.dwVolumeSerialNumber,
                  (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    d.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                       info.nFileSizeLow);
    d.mtime = listing_detail::unix_seconds(info.ftLastWriteTime);
    return d;
}

bool _gone(const path_text& path) {
    if (::GetFileAttributesW(win_detail::long_path(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    const DWORD code = ::GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

bool folder_exists(const path_text& path) {
    const DWORD attributes = ::GetFileAttributesW(win_detail::long_path(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace ostrel
