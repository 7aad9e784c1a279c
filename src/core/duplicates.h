#pragma once

#include "core/types.h"

#include <optional>
#include <string>

namespace ostrel {

inline constexpr std::size_t CHUNK = 1048576; // block size of whole-file reads
inline constexpr std::size_t HEAD = 65536;    // prefix hashed in the head stage

// SHA-256 of the file (or of its first `limit` bytes) as 64 lower-case hex characters; no value
// when the file can't be opened or read.
std::optional<std::string> _hash(const path_text& path,
                                 std::optional<std::int64_t> limit = std::nullopt);

// Groups of identical files, ordered by wasted bytes, largest first (stable).
std::vector<Group> find_duplicates(const std::vector<FileInfo>& files,
                                   const HashProgress& progress = {},
                                   const CancelCheck& cancel = {});

// Bytes freed if every group kept one copy.
std::int64_t wasted(const std::vector<Group>& groups);

} // namespace ostrel
