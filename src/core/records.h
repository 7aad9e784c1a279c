// The walk's records as the core keeps them by the million: each folder's path once, each file
// a fixed record of its folder's number, its name and its metadata, in blocks that never move,
// so that no record is copied as the list grows and a name can be pointed at. A file's path is
// made only where a caller asks for it, which is where the file is opened or shown.
#pragma once

#include "core/types.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel {

struct FileRecord {
    std::int64_t size = 0;
    double mtime = 0.0;
    MaybeFileId id;           // as FileInfo::id
    std::int64_t changed = 0; // as FileInfo::changed
    const path_char* name = nullptr;
    std::uint32_t folder = 0; // the number of its folder's path, which the name follows
    std::uint16_t name_size = 0;
    bool offline = false; // as FileInfo::offline
};

class FileRecords {
public:
    // The longest name one record holds.
    static constexpr std::size_t MAX_NAME = 0xffff;

    FileRecords() = default;
    FileRecords(FileRecords&&) noexcept = default;
    FileRecords& operator=(FileRecords&&) noexcept = default;

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const FileRecord& operator[](std::size_t i) const { return blocks_[i / BLOCK][i % BLOCK]; }
    FileRecord& operator[](std::size_t i) { return blocks_[i / BLOCK][i % BLOCK]; }

    // A folder's text as its files' paths begin: the folder's path and the separator after it.
    // Its number, for the records that follow.
    std::uint32_t add_folder(path_text prefix);
    const path_text& folder(std::uint32_t number) const { return folders_[number]; }
    std::size_t folders() const { return folders_.size(); }

    // Appends a record whose name is copied into the records' own store (at most MAX_NAME).
    void add(const FileRecord& record, std::basic_string_view<path_char> name);
    // The records after the first `count` are let go.
    void truncate(std::size_t count);

    path_text path(std::size_t i) const;
    FileInfo info(std::size_t i) const;

private:
    static constexpr std::size_t BLOCK = 4096;            // records per block
    static constexpr std::size_t NAMES_BLOCK = 64 * 1024; // characters per block of names

    FileRecord& slot();

    std::vector<std::unique_ptr<FileRecord[]>> blocks_;
    std::size_t count_ = 0;
    std::vector<path_text> folders_;
    std::vector<std::unique_ptr<path_char[]>> names_;
    path_char* names_next_ = nullptr; // where the last block of names has room
    std::size_t names_left_ = 0;      // and how much
};

// Duplicate groups as the numbers of their members' records, group after group, in the order
// find_duplicates() gives them.
struct RecordGroups {
    std::vector<std::uint32_t> members;
    std::vector<std::size_t> ends; // one past each group's last member, in `members`
    // The members whose contents were read from a file of another identity than their record
    // holds, or of none, as (place in `members`, the identity read), in ascending order: a
    // record's identity is what the walk saw, a member's what the search read.
    std::vector<std::pair<std::size_t, MaybeFileId>> read_ids;

    std::size_t size() const { return ends.size(); }
    std::size_t begin_of(std::size_t group) const { return group == 0 ? 0 : ends[group - 1]; }
};

// The groups as find_duplicates() gives them: each member the FileInfo that `member` makes of
// its record number, with the identity that was read.
template <class MakeMember>
std::vector<Group> groups_of(const RecordGroups& groups, MakeMember member) {
    std::vector<Group> out;
    out.reserve(groups.size());
    auto read_id = groups.read_ids.begin();
    for (std::size_t g = 0; g < groups.size(); ++g) {
        Group& group = out.emplace_back();
        group.reserve(groups.ends[g] - groups.begin_of(g));
        for (std::size_t m = groups.begin_of(g); m < groups.ends[g]; ++m) {
            group.push_back(member(groups.members[m]));
            if (read_id != groups.read_ids.end() && read_id->first == m) {
                group.back().id = read_id->second;
                ++read_id;
            }
        }
    }
    return out;
}
std::vector<Group> groups_of(const FileRecords& records, const RecordGroups& groups);

// Bytes freed if every group kept one copy.
std::int64_t wasted(const FileRecords& records, const RecordGroups& groups);

} // namespace ostrel
