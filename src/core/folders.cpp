#include "core/folders.h"

namespace ostrel {

namespace {

template <class C> bool is_separator(C c, PathStyle style) {
    return c == C('/') || (style == PathStyle::windows && c == C('\\'));
}

// Both texts normalised and keyed alike. A root keeps its separator ("/", "C:\"), so it is a
// prefix of everything below it; any other folder is followed by a separator or nothing.
template <class C>
bool key_lies_in(std::basic_string_view<C> path, std::basic_string_view<C> folder,
                 PathStyle style) {
    if (folder.empty() || path.size() < folder.size() ||
        path.compare(0, folder.size(), folder) != 0) {
        return false;
    }
    if (path.size() == folder.size() || is_separator(folder.back(), style)) {
        return true;
    }
    return is_separator(path[folder.size()], style);
}

} // namespace

template <class C>
bool lies_in(std::basic_string_view<C> path, std::basic_string_view<C> folder, PathStyle style) {
    const std::basic_string<C> p = case_key<C>(normalise<C>(path, style), style);
    const std::basic_string<C> f = case_key<C>(normalise<C>(folder, style), style);
    return key_lies_in<C>(p, f, style);
}

template bool lies_in<char>(std::string_view, std::string_view, PathStyle);
template bool lies_in<wchar_t>(std::wstring_view, std::wstring_view, PathStyle);

FolderSet::FolderSet(const std::vector<path_text>& folders) {
    path_text cwd;
    for (const path_text& folder : folders) {
        if (folder.empty()) {
            continue;
        }
        path_text absolute;
        if (is_absolute<path_char>(folder, native_style)) {
            absolute = normalise<path_char>(folder, native_style);
        } else {
            if (cwd.empty()) {
                cwd = current_folder();
            }
            if (cwd.empty()) {
                continue;
            }
            absolute = make_absolute<path_char>(folder, cwd, native_style);
        }
        keys_.push_back(native_case_key(absolute));
    }
}

bool FolderSet::contains(const path_text& path) const {
    if (keys_.empty()) {
        return false;
    }
    if constexpr (native_style == PathStyle::posix) {
        // The key of a POSIX path is the path itself: no copy.
        for (const path_text& key : keys_) {
            if (key_lies_in<path_char>(path, key, native_style)) {
                return true;
            }
        }
        return false;
    } else {
        const path_text key_of_path = native_case_key(path);
        for (const path_text& key : keys_) {
            if (key_lies_in<path_char>(key_of_path, key, native_style)) {
                return true;
            }
        }
        return false;
    }
}

} // namespace ostrel
