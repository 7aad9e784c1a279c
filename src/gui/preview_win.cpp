#include "gui/preview_p.h"

#include <QStringDecoder>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace ostrel::preview_detail {

namespace {

// FILETIME counts 100 ns steps since 1601; the views count seconds since 1970.
double unix_seconds(const FILETIME& time) {
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return (static_cast<double>(ticks) - 116444736000000000.0) / 1e7;
}

std::int64_t size_of(DWORD high, DWORD low) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

} // namespace

Opened open_native(const path_text& path) {
    Opened out;
    // Every sharing mode: the preview must never stand in the way of another program's write,
    // rename or delete.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        out.error = static_cast<long>(GetLastError());
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
            out.facts.known = true;
            out.facts.regular = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
            out.facts.size = size_of(data.nFileSizeHigh, data.nFileSizeLow);
            out.facts.mtime = unix_seconds(data.ftLastWriteTime);
        }
        return out;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
        out.error = static_cast<long>(GetLastError());
        CloseHandle(handle);
        return out;
    }
    out.facts.known = true;
    out.facts.regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                        GetFileType(handle) == FILE_TYPE_DISK;
    out.facts.size = size_of(info.nFileSizeHigh, info.nFileSizeLow);
    out.facts.mtime = unix_seconds(info.ftLastWriteTime);
    out.facts.links = info.nNumberOfLinks;
    if (!out.facts.regular) {
        CloseHandle(handle);
        return out;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        out.error = ERROR_INVALID_HANDLE;
        return out;
    }
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        _close(fd);
        out.error = ERROR_READ_FAULT;
        return out;
    }
    out.file = std::move(file);
    return out;
}

QString decode_8bit(QByteArrayView bytes) {
    QStringDecoder decoder(QStringConverter::System);
    return decoder.decode(bytes);
}

} // namespace ostrel::preview_detail
