// What the machine offers for reading files in parallel: how many processors this process may
// run on, and whether a file lies on a disk that seeks (where parallel reads would slow it).
#pragma once

#include "core/types.h"

#include <memory>

namespace ostrel {

// The number of processors this process may run on; at least 1.
unsigned usable_processors();

// Answers for many files, asking the system once per folder and once per device.
class DiskProbe {
public:
    DiskProbe();
    DiskProbe(const DiskProbe&) = delete;
    DiskProbe& operator=(const DiskProbe&) = delete;

    // True when the file's disk is known to incur a seek penalty (a spinning disk). A disk whose
    // medium can't be told (a virtual disk, a network or memory file system) counts as not
    // seeking.
    bool seeks(const path_text& file);

    // True when the file lies on a network drive (Windows: a share's path, or a drive that
    // GetDriveTypeW calls DRIVE_REMOTE), whose server may give two files one identity: two
    // names are then never taken for one file by their identity alone. Never on POSIX, whose
    // network file systems give inode numbers of their own.
    bool remote(const path_text& file);

    // The platform's answers so far: completed, and freed by the deleter, in the platform file.
    struct State;
    struct Deleter {
        void operator()(State* state) const noexcept;
    };

private:
    std::unique_ptr<State, Deleter> state_;
};

} // namespace ostrel
