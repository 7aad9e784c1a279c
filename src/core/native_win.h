// System helpers that the Windows files of every layer share: long paths, opening a file without
// following a link, and UTF-8 text of wide strings and of error codes.
#pragma once

#include "core/types.h"

#include <string>
#include <string_view>
#include <windows.h>

namespace ostrel::platform {

// The path as the wide file APIs should receive it: an absolute drive path gets the "\\?\"
// prefix and a network path "\\?\UNC\" in place of its leading "\\", so that neither MAX_PATH
// nor the Win32 name rewriting (trailing dots and spaces dropped) applies. The path is normalised
// first, since the prefix turns off the system's own handling of "." and "..". Relative paths,
// paths that already carry a prefix and device paths are passed through unchanged.
std::wstring long_path(const path_text& path);

// A file time (100 ns ticks since 1601) as Unix seconds with the fraction, as the walk records it.
double unix_seconds(const FILETIME& t);

// UTF-8 text of a wide string for messages; unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view text);

// The system's message for a Win32 error code, without the trailing line break.
std::string error_message(unsigned long code);

// The identity of the open file `h`: the volume serial number and 128-bit file id of
// GetFileInformationByHandleEx(FileIdInfo), or, where the file system refuses that (FAT, older
// systems, some network servers), the volume serial number and file index of `info`, which is
// GetFileInformationByHandle's answer for the same handle. One volume always answers one way, so
// identities of its files compare with each other.
FileId file_identity(HANDLE h, const BY_HANDLE_FILE_INFORMATION& info);

// Opens the file that the path itself names (CreateFileW on the long-path form, OPEN_EXISTING,
// every share mode, with `access` and `flags`) without following a link put in its place: it is
// opened with FILE_FLAG_OPEN_REPARSE_POINT, and only a reparse point that stands for no other
// name (cloud file, deduplicated or compressed file: tag not a name surrogate) is opened again
// without it, so that its contents read as usual. `info` gets the opened file's information.
// INVALID_HANDLE_VALUE for a link, a folder (unless `folders`), or a failure.
HANDLE open_no_link(const path_text& path, DWORD access, DWORD flags, bool folders,
                    BY_HANDLE_FILE_INFORMATION& info);

} // namespace ostrel::platform
