// CSV export of duplicate groups (RFC 4180 quoting, UTF-8 with BOM, CR LF records).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace ostrel {

std::string csv_field(std::string_view field);
std::string csv_document(const std::vector<Group>& groups);

} // namespace ostrel
