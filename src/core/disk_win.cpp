// The Windows side of disk.h, and the members of InputFile that hashing in parallel added to
// reading.h.
#include "core/disk.h"
#include "core/reading.h"
#include "core/win_path.h"

#include <bit>
#include <map>
#include <string>
#include <thread>
#include <unordered_map>
#include <windows.h>
#include <winioctl.h>

namespace ostrel {

unsigned _usable_processors() {
    DWORD_PTR process = 0, system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
        return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1u;
}

namespace {

HANDLE as_handle(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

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

struct DiskProbe::Cache {
    std::unordered_map<std::wstring, bool> folders;
    std::map<std::wstring, bool> volumes;
};

DiskProbe::DiskProbe() : cache_(std::make_unique<Cache>()) {}
DiskProbe::~DiskProbe() = default;

bool DiskProbe::seeks(const path_text& file) {
    const auto slash = file.find_last_of(L"\\/");
    const std::wstring folder = slash == path_text::npos ? file : file.substr(0, slash + 1);
    if (const auto it = cache_->folders.find(folder); it != cache_->folders.end()) {
        return it->second;
    }
    bool answer = false;
    std::wstring root(MAX_PATH + 1, L'\0');
    if (::GetVolumePathNameW(win_detail::long_path(folder).c_str(), root.data(),
                             static_cast<DWORD>(root.size()))) {
        root.resize(wcslen(root.c_str()));
        const auto [it, fresh] = cache_->volumes.try_emplace(root, false);
        const bool prefixed = root.rfind(L"\\\\?\\", 0) == 0;
        const bool network =
            root.rfind(L"\\\\?\\UNC\\", 0) == 0 || (!prefixed && root.rfind(L"\\\\", 0) == 0);
        if (fresh && !network) {
            // A drive root loses the long-path prefix, which the mount-point query does not
            // take; a network share is never asked.
            if (prefixed && root.rfind(L"\\\\?\\Volume{", 0) != 0) {
                root.erase(0, 4);
            }
            wchar_t volume[64] = {};
            if (::GetVolumeNameForVolumeMountPointW(root.c_str(), volume, 64)) {
                it->second = volume_seeks(volume);
            }
        }
        answer = it->second;
    }
    cache_->folders.emplace(folder, answer);
    return answer;
}

bool InputFile::seek(std::int64_t offset) {
    if (!is_open()) {
        return false;
    }
    LARGE_INTEGER to;
    to.QuadPart = offset;
    return ::SetFilePointerEx(as_handle(handle_), to, nullptr, FILE_BEGIN) != 0;
}

void InputFile::advise_sequential() noexcept {
    // The file was opened with FILE_FLAG_SEQUENTIAL_SCAN, which is the whole hint on Windows.
}

void InputFile::advise_will_need(std::int64_t) noexcept {
    // Windows has no such hint for a file handle; its cache manager reads ahead on its own.
}

std::optional<FileStamp> InputFile::stamp() const {
    BY_HANDLE_FILE_INFORMATION info;
    if (!is_open() || !::GetFileInformationByHandle(as_handle(handle_), &info)) {
        return std::nullopt;
    }
    auto join = [](DWORD high, DWORD low) {
        return (static_cast<std::uint64_t>(high) << 32) | low;
    };
    return FileStamp{info.dwVolumeSerialNumber, join(info.nFileIndexHigh, info.nFileIndexLow),
                     static_cast<std::int64_t>(join(info.nFileSizeHigh, info.nFileSizeLow)),
                     static_cast<std::int64_t>(join(info.ftLastWriteTime.dwHighDateTime,
                                                    info.ftLastWriteTime.dwLowDateTime)),
                     0};
}

} // namespace ostrel
