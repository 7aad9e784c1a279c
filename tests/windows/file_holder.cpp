// Holds a file open for a while without sharing it, as an antivirus scanner or the search
// indexer does with a file that was just written:
//
//   file_holder <file> <milliseconds> <event>
//
// opens the file with share mode 0, sets the named event once it holds it, keeps it for the
// given time and closes it. Exit status 0, or 3 when the file can't be opened.
#include <cwchar>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        return 2;
    }
    const HANDLE file = ::CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 3;
    }
    if (const HANDLE ready = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3])) {
        ::SetEvent(ready);
        ::CloseHandle(ready);
    }
    ::Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    ::CloseHandle(file);
    return 0;
}
