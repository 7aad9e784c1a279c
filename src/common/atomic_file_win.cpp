#include "common/atomic_file.h"
#include "core/native_win.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
// aclapi.h builds on the types that windows.h declares, so the order matters.
// clang-format off
#include <windows.h>
#include <aclapi.h>
// clang-format on

namespace ostrel {

namespace {

std::wstring random_suffix() {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 gen{std::random_device{}()};
    static const wchar_t digits[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
    std::uint64_t v =
        gen() ^ (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32) ^ counter++;
    std::wstring out;
    for (int i = 0; i < 10; ++i) {
        out += digits[v % 36];
        v /= 36;
    }
    return out;
}

// Antivirus scanners and the search indexer open a file that was just written, or the one it
// replaces, for a moment and often without sharing it; a step that meets such a handle fails
// with a sharing violation (or access denied, which a rename over a file held open, or marked
// for deletion, gives too). Such a step is tried again a few times over about a second before
// the save gives up. Other failures are final at once.
constexpr int RETRY_PAUSES_MS[] = {20, 40, 80, 160, 300, 400};

bool held(DWORD code) {
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

bool held_or_denied(DWORD code) {
    return held(code) || code == ERROR_ACCESS_DENIED;
}

// Runs `step` (which answers ERROR_SUCCESS or the system's error code) until it succeeds, fails
// for a reason that `passing` doesn't take for a passing one, or the pauses are spent; its last
// answer.
template <class Step> DWORD with_retries(Step step, bool (*passing)(DWORD) = held_or_denied) {
    DWORD code = step();
    for (const int pause : RETRY_PAUSES_MS) {
        if (code == ERROR_SUCCESS || !passing(code)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        code = step();
    }
    return code;
}

DWORD last_error_unless(BOOL ok) {
    return ok ? ERROR_SUCCESS : ::GetLastError();
}

bool write_all(HANDLE file, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!::WriteFile(file, p, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        p += written;
        left -= written;
    }
    return true;
}

// Symbolic links, junctions and mount points; other reparse points (cloud files, deduplicated
// or compressed files) are ordinary files.
bool name_surrogate(DWORD tag) {
    return (tag & 0x20000000) != 0;
}

// A new file of a fresh name (stem + infix + suffix). CREATE_NEW never opens what is already
// there, and a reparse point is never followed.
HANDLE create_fresh(const std::wstring& stem, const wchar_t* infix, std::wstring& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = stem + infix + random_suffix();
        HANDLE file = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) {
            return file;
        }
    }
    return INVALID_HANDLE_VALUE;
}

// Attributes that say how the user wants the file treated, carried over to its replacement.
constexpr DWORD KEPT_ATTRIBUTES =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// What the former file says about who may read it and how it is treated, given to its
// replacement before the rename: its access list and its hidden, system and not-indexed marks.
// (ReplaceFileW would do the same, but leaves a stray backup file behind under Wine.)
bool carry_over(const std::wstring& former_path, const std::wstring& fresh, DWORD attributes) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD got = with_retries([&] {
        return ::GetNamedSecurityInfoW(former_path.c_str(), SE_FILE_OBJECT,
                                       DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                                       &descriptor);
    });
    if (got == ERROR_SUCCESS) {
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        ::GetSecurityDescriptorControl(descriptor, &control, &revision);
        // Inherited entries in the list are recomputed from the folder; a protected list (one
        // that the user cut off from the folder's) stays cut off.
        const SECURITY_INFORMATION what =
            DACL_SECURITY_INFORMATION |
            ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                : UNPROTECTED_DACL_SECURITY_INFORMATION);
        const DWORD set = with_retries([&] {
            return ::SetNamedSecurityInfoW(const_cast<wchar_t*>(fresh.c_str()), SE_FILE_OBJECT,
                                           what, nullptr, nullptr, dacl, nullptr);
        });
        ::LocalFree(descriptor);
        if (set != ERROR_SUCCESS) {
            return false;
        }
    }
    return with_retries([&] {
               return last_error_unless(::SetFileAttributesW(
                   fresh.c_str(), (attributes & KEPT_ATTRIBUTES) | FILE_ATTRIBUTE_ARCHIVE));
           }) == ERROR_SUCCESS;
}

// Removes the temporary file of a save that failed, waiting out a scanner that holds it.
void remove_fresh(const std::wstring& fresh) {
    with_retries([&] { return last_error_unless(::DeleteFileW(fresh.c_str())); });
}

} // namespace

// Every path is given to the system in its long form ("\\?\"), so that a portable folder
// deep below its drive's root keeps its settings where MAX_PATH would otherwise stop them.
Written write_file_atomically(const path_text& given, std::string_view bytes) {
    return write_file_atomically(given, bytes, nullptr);
}

Written write_file_atomically(const path_text& given, std::string_view bytes, long* code) {
    long ignored = 0;
    long& error = code ? *code : ignored;
    error = 0;
    if (given.empty() || given.back() == L'\\' || given.back() == L'/') {
        error = ERROR_INVALID_NAME;
        return Written::failed;
    }
    const std::wstring target = platform::long_path(given);
    WIN32_FIND_DATAW found{};
    bool replaces = false;
    DWORD former = 0;
    if (HANDLE search = ::FindFirstFileW(target.c_str(), &found); search != INVALID_HANDLE_VALUE) {
        ::FindClose(search);
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
            name_surrogate(found.dwReserved0)) {
            return Written::link;
        }
        former = found.dwFileAttributes;
        replaces = (former & FILE_ATTRIBUTE_DIRECTORY) == 0;
    }
    std::wstring temp;
    HANDLE file = create_fresh(target, L".part-", temp);
    if (file == INVALID_HANDLE_VALUE) {
        error = static_cast<long>(::GetLastError());
        return Written::failed;
    }
    bool ok = write_all(file, bytes) && ::FlushFileBuffers(file);
    if (!ok) {
        error = static_cast<long>(::GetLastError());
    }
    ok = ::CloseHandle(file) && ok;
    if (ok && replaces) {
        ok = carry_over(target, temp, former);
        if (!ok) {
            error = static_cast<long>(::GetLastError());
        }
    }
    if (ok) {
        const DWORD moved = with_retries([&] {
            return last_error_unless(::MoveFileExW(
                temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
        });
        if (moved == ERROR_SUCCESS) {
            return Written::ok;
        }
        error = static_cast<long>(moved);
    }
    remove_fresh(temp);
    return Written::failed;
}

std::optional<std::string> read_regular_file(const path_text& given, std::size_t limit) {
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const std::wstring path = platform::long_path(given);
    // A file held without sharing for a moment is waited for as a save waits for it: read as
    // missing, the settings would start from the defaults and the next save would lose them.
    HANDLE file = INVALID_HANDLE_VALUE;
    // Access denied is no hold here: it is what a folder in the file's place gives.
    with_retries(
        [&] {
            file = ::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
            return file == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
        },
        held);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    BY_HANDLE_FILE_INFORMATION first{};
    bool usable = ::GetFileType(file) == FILE_TYPE_DISK &&
                  ::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) &&
                  (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                  ::GetFileInformationByHandle(file, &first);
    if (usable && (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        const FileId first_id = platform::file_identity(file, first);
        // A link is never read through. Any other reparse point is opened again the ordinary
        // way, so that its file system filter (OneDrive's, for one) serves the contents; the
        // second handle must reach the very same file.
        ::CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
        if (!name_surrogate(tag.ReparseTag)) {
            file = ::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        }
        BY_HANDLE_FILE_INFORMATION again{};
        usable = file != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(file, &again) &&
                 platform::file_identity(file, again) == first_id;
    }
    LARGE_INTEGER size{};
    usable = usable && ::GetFileSizeEx(file, &size) && size.QuadPart >= 0 &&
             static_cast<std::uint64_t>(size.QuadPart) <= limit;
    std::optional<std::string> result;
    if (usable) {
        std::string bytes;
        bytes.reserve(static_cast<std::size_t>(size.QuadPart));
        std::string block(std::size_t{1} << 20, '\0');
        for (;;) {
            DWORD got = 0;
            if (!::ReadFile(file, block.data(), static_cast<DWORD>(block.size()), &got, nullptr)) {
                usable = false;
                break;
            }
            if (got == 0) {
                break;
            }
            // A file that grows while it is read is held to the same limit.
            if (got > limit - bytes.size()) {
                usable = false;
                break;
            }
            bytes.append(block.data(), got);
        }
        if (usable) {
            result = std::move(bytes);
        }
    }
    if (file != INVALID_HANDLE_VALUE) {
        ::CloseHandle(file);
    }
    return result;
}

bool probe_writable(const path_text& folder) {
    std::wstring probe;
    HANDLE file = create_fresh(platform::long_path(folder) + L"\\", L".w-", probe);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool ok = write_all(file, "1");
    ok = ::CloseHandle(file) && ok;
    return with_retries([&] { return last_error_unless(::DeleteFileW(probe.c_str())); }) ==
               ERROR_SUCCESS &&
           ok;
}

} // namespace ostrel
