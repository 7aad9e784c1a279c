// What preview_posix.cpp and preview_win.cpp give the preview pane: one open of the file, and the
// facts about it read through that very handle, so that what the pane says and what it shows
// are of one file even when the name is replaced in between.
#pragma once

#include "core/types.h"

#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <cstdint>
#include <memory>

namespace ostrel::preview_detail {

struct Facts {
    bool known = false;   // the fields below were read
    bool regular = false; // a plain file, whose contents can be shown
    std::int64_t size = 0;
    double mtime = 0;
    std::uint64_t links = 0;
};

struct Opened {
    std::unique_ptr<QFile> file; // open for reading; null when it could not be opened
    Facts facts;                 // from the name alone when the file could not be opened
    long error = 0;              // errno or GetLastError() of the failed open
};

// Opens `path` for reading without waiting on a FIFO or a device, and looks at it. A name that
// is not a plain file comes back with its facts and no file.
Opened open_native(const path_text& path);

// open_native, after telling the test seam below.
Opened open_for_preview(const path_text& path);

// Bytes that are neither UTF-8 nor UTF-16 with a byte order mark: Latin-1 on POSIX, whose
// systems speak UTF-8 already; the ANSI code page on Windows.
QString decode_8bit(QByteArrayView bytes);

// Test seam: called on the worker's thread with each path the preview opens, before it does.
using OpenHook = void (*)(const path_text&);
void set_open_hook(OpenHook hook);

} // namespace ostrel::preview_detail
