// What the machine offers for reading files in parallel: how many processors this process may
// run on, and whether a file lies on a disk that seeks (where parallel reads would slow it).
//
// POSIX (disk_posix.cpp): processors from sched_getaffinity. Disks: stat() of the file's folder,
// st_dev mapped to /sys/dev/block/MAJ:MIN (a partition is judged by its whole disk, a device
// mapper or RAID device by the disks under it in slaves/), whose queue/rotational says "1" for
// a spinning disk. A virtio disk always says "1" (the virtio block protocol has no way to tell
// the guest about the medium), so it is taken as not known to seek. Files whose device has no
// entry there (tmpfs, network and other virtual file systems) count as not seeking.
//
// Windows (disk_win.cpp): processors from GetProcessAffinityMask. Disks: the file's volume from
// GetVolumePathNameW and GetVolumeNameForVolumeMountPointW, opened without access rights and
// asked IOCTL_STORAGE_QUERY_PROPERTY for StorageDeviceSeekPenaltyProperty; a volume that can't
// be asked counts as not seeking.
#pragma once

#include "core/types.h"

#include <memory>

namespace ostrel {

// The number of processors this process may run on; at least 1.
unsigned _usable_processors();

// Answers for many files, asking the system once per folder and once per device.
class DiskProbe {
public:
    DiskProbe();
    ~DiskProbe();
    DiskProbe(const DiskProbe&) = delete;
    DiskProbe& operator=(const DiskProbe&) = delete;

    // True when the file's disk is known to incur a seek penalty (a spinning disk).
    bool seeks(const path_text& file);

private:
    struct Cache;
    std::unique_ptr<Cache> cache_;
};

} // namespace ostrel
