#include "common/shell_paths.h"
#include "core/native_win.h"

#include <map>
// shellapi.h builds on the types that windows.h declares, so the order matters.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

namespace ostrel {

namespace {

// The text without the "\\?\" or "\\?\UNC\" that long_path() and the system put in front.
std::wstring without_prefix(const std::wstring& text) {
    if (text.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        return L"\\\\" + text.substr(8);
    }
    if (text.rfind(L"\\\\?\\", 0) == 0) {
        return text.substr(4);
    }
    return text;
}

// The short spelling of the path, from its "\\?\" form so that length is no obstacle.
std::optional<std::wstring> short_spelling(const path_text& path) {
    const std::wstring full = platform::long_path(path);
    const DWORD needed = ::GetShortPathNameW(full.c_str(), nullptr, 0);
    if (needed == 0) {
        return std::nullopt;
    }
    std::wstring out(needed, L'\0');
    const DWORD got = ::GetShortPathNameW(full.c_str(), out.data(), needed);
    if (got == 0 || got >= needed) {
        return std::nullopt;
    }
    out.resize(got);
    return without_prefix(out);
}

} // namespace

std::optional<FileIdentity> identity_of(const path_text& exact_text) {
    // No access is asked for, only attributes; a final link is opened itself, and a file whose
    // contents are in the cloud is not fetched.
    const HANDLE h = ::CreateFileW(
        exact_text.c_str(), FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_OPEN_NO_RECALL,
        nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info;
    // A device (what "nul.txt" opens on older systems) is no file on a disk.
    const BOOL ok = ::GetFileType(h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info);
    std::optional<FileIdentity> identity;
    if (ok) {
        identity = platform::file_identity(h, info);
    }
    ::CloseHandle(h);
    return identity;
}

bool path_present(const path_text& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (::GetFileAttributesExW(platform::long_path(path).c_str(), GetFileExInfoStandard, &data)) {
        return true;
    }
    const DWORD code = ::GetLastError();
    // Only "not there" counts as gone; a refusal to answer leaves the file presumed in place.
    return code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND;
}

PathKind path_kind(const path_text& path) {
    const DWORD attributes = ::GetFileAttributesW(platform::long_path(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return PathKind::none;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::folder : PathKind::file;
}

ShellPath shell_path(const path_text& path) {
    const std::wstring full = platform::long_path(path);
    const std::wstring plain = without_prefix(full);
    const std::optional<FileIdentity> real = identity_of(full);
    const std::optional<FileIdentity> named = identity_of(plain);
    const bool same = real && named && *real == *named;
    std::optional<std::wstring> shorter;
    std::optional<std::size_t> short_length;
    if (same && plain.size() > SHELL_PATH_MAX) {
        shorter = short_spelling(path);
        if (shorter && identity_of(*shorter) == real) {
            short_length = shorter->size();
        }
    }
    ShellPath out;
    out.form = choose_shell_form(plain.size(), same, short_length);
    if (out.form == ShellForm::plain) {
        out.text = plain;
    } else if (out.form == ShellForm::short_name) {
        out.text = *shorter;
    }
    return out;
}

struct RecycleBinProbe::State {
    std::map<std::wstring, bool> roots;
};

void RecycleBinProbe::Deleter::operator()(State* state) const noexcept {
    delete state;
}

RecycleBinProbe::RecycleBinProbe() : state_(new State) {}

bool RecycleBinProbe::has_bin(const path_text& path) {
    std::wstring root(32768, L'\0');
    if (!::GetVolumePathNameW(platform::long_path(path).c_str(), root.data(),
                              static_cast<DWORD>(root.size()))) {
        return false; // a volume that can't be named can't be shown to hold a bin
    }
    root.resize(wcslen(root.c_str()));
    root = without_prefix(root);
    if (root.empty() || root.back() != L'\\') {
        root.push_back(L'\\');
    }
    const auto [it, fresh] = state_->roots.try_emplace(root, false);
    if (fresh) {
        const UINT type = ::GetDriveTypeW(root.c_str());
        // A drive whose type already rules a bin out is not asked (a network share could keep
        // the window waiting).
        bool answered = false;
        if (volume_has_recycle_bin(type, true)) {
            SHQUERYRBINFO info{};
            info.cbSize = sizeof info;
            answered = SUCCEEDED(::SHQueryRecycleBinW(root.c_str(), &info));
        }
        it->second = volume_has_recycle_bin(type, answered);
    }
    return it->second;
}

} // namespace ostrel
