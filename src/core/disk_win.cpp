// Windows disks: the file's volume from GetVolumePathNameW and
// GetVolumeNameForVolumeMountPointW, opened without access rights and asked
// IOCTL_STORAGE_QUERY_PROPERTY for StorageDeviceSeekPenaltyProperty; a volume that can't be asked
// counts as not seeking.
#include "core/disk.h"
#include "core/native_win.h"

#include <bit>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <windows.h>
#include <winioctl.h>

namespace ostrel {

unsigned usable_processors() {
    DWORD_PTR process = 0, system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
        return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1u;
}

namespace {

// `volume` is a volume GUID path with its trailing backslash ("\\?\Volume{...}\").
bool volume_seeks(std::wstring volume) {
    if (!volume.empty() && volume.back() == L'\\') {
        volume.pop_back(); // the device itself, not its root folder
    }
    // No access rights are needed to ask for storage properties.
    const HANDLE h = ::CreateFileW(volume.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceSeekPenaltyProperty;
    query.QueryType = PropertyStandardQuery;
    DEVICE_SEEK_PENALTY_DESCRIPTOR answer{};
    DWORD got = 0;
    const BOOL asked = ::DeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query,
                                         &answer, sizeof answer, &got, nullptr);
    ::CloseHandle(h);
    return asked && got >= sizeof answer && answer.IncursSeekPenalty;
}

} // namespace

struct DiskProbe::State {
    std::unordered_map<std::wstring, bool> folders;
    std::map<std::wstring, bool> volumes;
    std::unordered_map<std::wstring, bool> remote_folders;
    std::map<std::wstring, bool> remote_volumes; // by volume root
};

void DiskProbe::Deleter::operator()(State* state) const noexcept {
    delete state;
}

DiskProbe::DiskProbe() : state_(new State) {}

namespace {

// The folder a file lies in, as the probe's answers are kept by.
std::wstring folder_of(const path_text& file) {
    const auto slash = file.find_last_of(L"\\/");
    return slash == path_text::npos ? file : file.substr(0, slash + 1);
}

// The root of the volume the folder lies on, as the system names it (often in long form).
std::optional<std::wstring> volume_root(const std::wstring& folder) {
    std::wstring root(MAX_PATH + 1, L'\0');
    if (!::GetVolumePathNameW(platform::long_path(folder).c_str(), root.data(),
                              static_cast<DWORD>(root.size()))) {
        return std::nullopt;
    }
    root.resize(wcslen(root.c_str()));
    return root;
}

// A drive's root as typed: the mount-point and drive-type queries don't take the long form.
std::wstring as_typed(std::wstring root) {
    if (root.rfind(L"\\\\?\\", 0) == 0 && root.rfind(L"\\\\?\\Volume{", 0) != 0) {
        root.erase(0, 4);
    }
    return root;
}

// A share's path says so by itself, without a question to the network.
bool network_path(const std::wstring& path) {
    const bool prefixed = path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0;
    return prefixed ? path.size() >= 8 && ::CompareStringOrdinal(path.c_str() + 4, 4, L"UNC\\", 4,
                                                                 TRUE) == CSTR_EQUAL
                    : path.rfind(L"\\\\", 0) == 0 || path.rfind(L"//", 0) == 0;
}

} // namespace

bool DiskProbe::seeks(const path_text& file) {
    const std::wstring folder = folder_of(file);
    if (const auto it = state_->folders.find(folder); it != state_->folders.end()) {
        return it->second;
    }
    bool answer = false;
    if (const std::optional<std::wstring> root = volume_root(folder)) {
        const auto [it, fresh] = state_->volumes.try_emplace(*root, false);
        // A network share is never asked.
        if (fresh && !network_path(*root)) {
            wchar_t volume[64] = {};
            if (::GetVolumeNameForVolumeMountPointW(as_typed(*root).c_str(), volume, 64)) {
                it->second = volume_seeks(volume);
            }
        }
        answer = it->second;
    }
    state_->folders.emplace(folder, answer);
    return answer;
}

bool DiskProbe::remote(const path_text& file) {
    if (network_path(file)) {
        return true;
    }
    const std::wstring folder = folder_of(file);
    if (const auto it = state_->remote_folders.find(folder); it != state_->remote_folders.end()) {
        return it->second;
    }
    bool answer = false;
    if (const std::optional<std::wstring> root = volume_root(folder)) {
        if (network_path(*root)) {
            answer = true; // a drive letter's folder reached through a share
        } else {
            const auto [it, fresh] = state_->remote_volumes.try_emplace(*root, false);
            if (fresh) {
                it->second = ::GetDriveTypeW(as_typed(*root).c_str()) == DRIVE_REMOTE;
            }
            answer = it->second;
        }
    }
    state_->remote_folders.emplace(folder, answer);
    return answer;
}

} // namespace ostrel
