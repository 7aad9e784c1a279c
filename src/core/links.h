// Hard links inside duplicate groups: names of one file, which moving frees no space for.
#pragma once

#include "core/types.h"

#include <cstdint>
#include <vector>

namespace ostrel {

// For each member (in group order), whether another member of the group is the same file: both
// carry one identity, read when the file was opened for hashing. A member without an identity
// is a file of its own.
std::vector<bool> hard_linked(const Group& group);

// The bytes that moving all but one copy of every group would really free: per group, the size
// times the number of distinct files less one. Never more than wasted(); equal to it when no
// group holds a hard link.
std::int64_t reclaimable(const std::vector<Group>& groups);

} // namespace ostrel
