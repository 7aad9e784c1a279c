// POSIX disks: stat() of the file's folder, st_dev mapped to /sys/dev/block/MAJ:MIN (a partition
// is judged by its whole disk, a device mapper or RAID device by the disks under it in slaves/),
// whose queue/rotational says "1" for a spinning disk. A virtio disk always says "1" (the virtio
// block protocol has no way to tell the guest about the medium), so it is taken as not known to
// seek. Files whose device has no entry there (tmpfs, network and other virtual file systems)
// count as not seeking.
#include "core/disk.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <unordered_map>

namespace ostrel {

namespace fs = std::filesystem;

unsigned usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) {
            return static_cast<unsigned>(n);
        }
    }
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1u;
}

namespace {

bool read_flag(const fs::path& file) {
    std::ifstream in(file);
    char c = 0;
    return in.get(c) && c == '1';
}

// `block` is a resolved /sys/devices/.../block/NAME folder of a whole device.
bool spins(const fs::path& block, int depth) {
    std::error_code ec;
    if (depth > 8) {
        return false;
    }
    // Stacked devices (device mapper, RAID) seek when a disk under them does.
    const fs::path slaves = block / "slaves";
    if (fs::is_directory(slaves, ec)) {
        bool any = false, spinning = false;
        for (const auto& e : fs::directory_iterator(slaves, ec)) {
            any = true;
            const fs::path under = fs::canonical(e.path(), ec);
            if (!ec &&
                spins(fs::exists(under / "partition") ? under.parent_path() : under, depth + 1)) {
                spinning = true;
            }
        }
        if (any) {
            return spinning;
        }
    }
    if (block.native().find("/virtio") != std::string::npos) {
        return false;
    }
    return read_flag(block / "queue" / "rotational");
}

bool device_spins(dev_t device) {
    std::error_code ec;
    const fs::path entry =
        "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    fs::path block = fs::canonical(entry, ec);
    if (ec) {
        return false;
    }
    if (fs::exists(block / "partition", ec)) {
        block = block.parent_path();
    }
    return spins(block, 0);
}

} // namespace

struct DiskProbe::State {
    std::unordered_map<path_text, bool> folders;
    std::map<dev_t, bool> devices;
};

void DiskProbe::Deleter::operator()(State* state) const noexcept {
    delete state;
}

DiskProbe::DiskProbe() : state_(new State) {}

bool DiskProbe::seeks(const path_text& file) {
    const auto slash = file.rfind('/');
    const path_text folder = slash == path_text::npos ? path_text(".")
                             : slash == 0             ? path_text("/")
                                                      : file.substr(0, slash);
    if (const auto it = state_->folders.find(folder); it != state_->folders.end()) {
        return it->second;
    }
    struct stat st {};
    bool answer = false;
    if (::stat(folder.c_str(), &st) == 0) {
        const auto [it, fresh] = state_->devices.try_emplace(st.st_dev, false);
        if (fresh) {
            it->second = device_spins(st.st_dev);
        }
        answer = it->second;
    }
    state_->folders.emplace(folder, answer);
    return answer;
}

bool DiskProbe::remote(const path_text&) {
    return false;
}

} // namespace ostrel
