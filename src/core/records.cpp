#include "core/records.h"

#include <algorithm>
#include <cstring>

namespace ostrel {

std::uint32_t FileRecords::add_folder(path_text prefix) {
    folders_.push_back(std::move(prefix));
    return static_cast<std::uint32_t>(folders_.size() - 1);
}

FileRecord& FileRecords::slot() {
    if (count_ == blocks_.size() * BLOCK) {
        blocks_.push_back(std::make_unique_for_overwrite<FileRecord[]>(BLOCK));
    }
    return (*this)[count_++];
}

void FileRecords::add(const FileRecord& record, std::basic_string_view<path_char> name) {
    if (name.size() > names_left_) {
        const std::size_t room = std::max(NAMES_BLOCK, name.size());
        names_.push_back(std::make_unique_for_overwrite<path_char[]>(room));
        names_next_ = names_.back().get();
        names_left_ = room;
    }
    path_char* const at = names_next_;
    std::copy(name.begin(), name.end(), at);
    names_next_ += name.size();
    names_left_ -= name.size();
    FileRecord& kept = slot();
    kept = record;
    kept.name = at;
    kept.name_size = static_cast<std::uint16_t>(name.size());
}

void FileRecords::truncate(std::size_t count) {
    count_ = std::min(count_, count);
    blocks_.resize((count_ + BLOCK - 1) / BLOCK);
}

path_text FileRecords::path(std::size_t i) const {
    const FileRecord& r = (*this)[i];
    const path_text& prefix = folders_[r.folder];
    path_text out;
    out.reserve(prefix.size() + r.name_size);
    out.append(prefix);
    out.append(r.name, r.name_size);
    return out;
}

FileInfo FileRecords::info(std::size_t i) const {
    const FileRecord& r = (*this)[i];
    return FileInfo{path(i), r.size, r.mtime, r.id, r.offline, r.changed};
}

std::vector<Group> groups_of(const FileRecords& records, const RecordGroups& groups) {
    return groups_of(groups, [&](std::uint32_t n) { return records.info(n); });
}

std::int64_t wasted(const FileRecords& records, const RecordGroups& groups) {
    std::int64_t sum = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const std::size_t first = groups.begin_of(g);
        sum += records[groups.members[first]].size *
               static_cast<std::int64_t>(groups.ends[g] - first - 1);
    }
    return sum;
}

} // namespace ostrel
