#include "core/walk_rules.h"

#include <algorithm>

namespace ostrel {

namespace {

template <class C> bool equal_ignoring_ascii_case(std::basic_string_view<C> a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        C x = a[i];
        char y = b[i];
        if (x >= C('A') && x <= C('Z')) {
            x = C(x - C('A') + C('a'));
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != C(y)) {
            return false;
        }
    }
    return true;
}

template <class C> bool all_digits(std::basic_string_view<C> s) {
    if (s.empty()) {
        return false;
    }
    for (const C c : s) {
        if (c < C('0') || c > C('9')) {
            return false;
        }
    }
    return true;
}

} // namespace

template <class C> bool _is_volume_root(std::basic_string_view<C> normalised, PathStyle style) {
    if (!is_absolute<C>(normalised, style)) {
        return false;
    }
    const SplitPath<C> split = split_path<C>(normalised, style);
    return split.parts.empty();
}

template <class C>
bool _is_trash_folder(std::basic_string_view<C> name, FolderSpot spot, PathStyle style) {
    if (style == PathStyle::windows) {
        return spot.top && (equal_ignoring_ascii_case<C>(name, "$Recycle.Bin") ||
                            equal_ignoring_ascii_case<C>(name, "RECYCLER") ||
                            equal_ignoring_ascii_case<C>(name, "System Volume Information"));
    }
    constexpr std::string_view prefix = ".Trash-";
    if (spot.top && name.size() > prefix.size()) {
        bool match = true;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            match = match && name[i] == C(prefix[i]);
        }
        if (match && all_digits<C>(name.substr(prefix.size()))) {
            return true;
        }
    }
    return spot.trash_of_top && all_digits<C>(name);
}

template <class C> TrashName _trash_name(std::basic_string_view<C> name, PathStyle style) {
    if (style == PathStyle::windows) {
        return TrashName::none;
    }
    constexpr std::string_view shared = ".Trash";
    if (name.size() < shared.size() || !std::equal(shared.begin(), shared.end(), name.begin(),
                                                   [](char a, C b) { return C(a) == b; })) {
        return all_digits<C>(name) ? TrashName::of_user : TrashName::none;
    }
    if (name.size() == shared.size()) {
        return TrashName::shared;
    }
    return name[shared.size()] == C('-') && all_digits<C>(name.substr(shared.size() + 1))
               ? TrashName::of_mount
               : TrashName::none;
}

#define OSTREL_WALK_RULES(C)                                                                       \
    template bool _is_volume_root<C>(std::basic_string_view<C>, PathStyle);                        \
    template bool _is_trash_folder<C>(std::basic_string_view<C>, FolderSpot, PathStyle);           \
    template TrashName _trash_name<C>(std::basic_string_view<C>, PathStyle);
OSTREL_WALK_RULES(char)
OSTREL_WALK_RULES(wchar_t)
#undef OSTREL_WALK_RULES

} // namespace ostrel
