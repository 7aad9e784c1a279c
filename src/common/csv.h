// CSV export of duplicate groups (RFC 4180 quoting, UTF-8 with BOM, CR LF records).
#pragma once

#include "common/atomic_file.h" // write_file_atomically, which the export writes with
#include "core/types.h"

#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The field as written: bare, or in double quotes (inner quotes doubled) when it holds a comma,
// a double quote, a CR or an LF.
std::string csv_field(std::string_view field);

// The whole file: BOM, the header record, then one record per member of every group, in group
// order. Throws std::runtime_error when a path has no UTF-8 form or a time has no local form.
std::string csv_document(const std::vector<Group>& groups);

} // namespace ostrel
