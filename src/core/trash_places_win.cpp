#include "core/trash_places.h"

namespace ostrel {

// The Recycle Bin has no folder of the user's own: each drive holds its bins in its root.
std::optional<path_text> user_data_home() {
    return std::nullopt;
}

std::optional<path_text> user_trash_folder() {
    return std::nullopt;
}

} // namespace ostrel
