// The real move-to-trash operation handed to recycle().
#pragma once

#include <optional>
#include <string>

#include "core/types.h"

namespace ostrel {

std::optional<std::string> move_to_trash(const path_text& path);

} // namespace ostrel
