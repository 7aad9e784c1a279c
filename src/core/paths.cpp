#include "core/paths.h"

#include "core/utf8.h"

#include <algorithm>

namespace ostrel {

namespace {

template <class C> bool is_sep(C c, PathStyle style) {
    return c == C('/') || (style == PathStyle::windows && c == C('\\'));
}

template <class C> bool is_ascii_letter(C c) {
    return (c >= C('a') && c <= C('z')) || (c >= C('A') && c <= C('Z'));
}

template <class C> C ascii_lower(C c) {
    return (c >= C('A') && c <= C('Z')) ? C(c - C('A') + C('a')) : c;
}

// The leading part of a path that the normal form keeps whole, and what follows it.
template <class C> struct Anchor {
    std::basic_string<C> root;      // "", "/", "\", "C:", "C:\" or "\\server\share\"
    bool absolute = false;          // "/" on POSIX; "C:\" or a network path on Windows
    bool rooted = false;            // ".." can't climb above the root
    std::basic_string_view<C> rest; // everything after the root
};

template <class C> Anchor<C> parse_anchor(std::basic_string_view<C> path, PathStyle style) {
    Anchor<C> a;
    const C sep = separator<C>(style);
    std::size_t i = 0;
    if (style == PathStyle::posix) {
        if (!path.empty() && path[0] == C('/')) {
            a.root.assign(1, sep);
            a.absolute = a.rooted = true;
            while (i < path.size() && path[i] == C('/')) {
                ++i;
            }
        }
        a.rest = path.substr(i);
        return a;
    }
    const auto n = path.size();
    if (n > 2 && is_sep(path[0], style) && is_sep(path[1], style) && !is_sep(path[2], style)) {
        // Network path: \\server\share. It needs a server name; a bare pair, or a third leading
        // separator, makes it an ordinary rooted path instead, as Windows itself reads it.
        i = 2;
        std::size_t j = i;
        while (j < n && !is_sep(path[j], style)) {
            ++j;
        }
        a.root.assign(2, sep);
        a.root.append(path.substr(i, j - i));
        a.root.push_back(sep);
        while (j < n && is_sep(path[j], style)) {
            ++j;
        }
        std::size_t k = j;
        while (k < n && !is_sep(path[k], style)) {
            ++k;
        }
        if (k > j) {
            a.root.append(path.substr(j, k - j));
            a.root.push_back(sep);
        }
        a.absolute = a.rooted = true;
        a.rest = path.substr(k);
        return a;
    }
    if (n >= 2 && is_ascii_letter(path[0]) && path[1] == C(':')) {
        a.root.assign(path.substr(0, 2));
        i = 2;
        if (n > 2 && is_sep(path[2], style)) {
            a.root.push_back(sep);
            a.absolute = a.rooted = true;
        }
        a.rest = path.substr(i);
        return a;
    }
    if (n >= 1 && is_sep(path[0], style)) {
        a.root.assign(1, sep);
        a.rooted = true;
    }
    a.rest = path;
    return a;
}

template <class C>
std::vector<std::basic_string_view<C>> components(std::basic_string_view<C> rest, PathStyle style) {
    std::vector<std::basic_string_view<C>> out;
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && is_sep(rest[i], style)) {
            ++i;
        }
        std::size_t j = i;
        while (j < rest.size() && !is_sep(rest[j], style)) {
            ++j;
        }
        if (j > i) {
            out.push_back(rest.substr(i, j - i));
        }
        i = j;
    }
    return out;
}

template <class C> bool is_dot(std::basic_string_view<C> s) {
    return s.size() == 1 && s[0] == C('.');
}

template <class C> bool is_dot_dot(std::basic_string_view<C> s) {
    return s.size() == 2 && s[0] == C('.') && s[1] == C('.');
}

} // namespace

template <class C> std::basic_string<C> normalise(std::basic_string_view<C> path, PathStyle style) {
    const Anchor<C> a = parse_anchor(path, style);
    std::vector<std::basic_string_view<C>> kept;
    for (auto part : components(a.rest, style)) {
        if (is_dot(part)) {
            continue;
        }
        if (is_dot_dot(part)) {
            if (!kept.empty() && !is_dot_dot(kept.back())) {
                kept.pop_back();
            } else if (!a.rooted) {
                kept.push_back(part); // a relative path keeps the climb it can't resolve
            }
            continue;
        }
        kept.push_back(part);
    }
    std::basic_string<C> out = a.root;
    // A relative first part that looks like a drive ("C:") would turn the result absolute (or
    // into another drive) on the next pass; a leading ".\" keeps it relative and stable.
    if (style == PathStyle::windows && out.empty() && !kept.empty() && kept.front().size() >= 2 &&
        is_ascii_letter(kept.front()[0]) && kept.front()[1] == C(':')) {
        out.push_back(C('.'));
        out.push_back(separator<C>(style));
    }
    for (std::size_t k = 0; k < kept.size(); ++k) {
        if (k > 0) {
            out.push_back(separator<C>(style));
        }
        out.append(kept[k]);
    }
    if (out.empty()) {
        out.assign(1, C('.'));
    }
    return out;
}

template <class C> bool is_absolute(std::basic_string_view<C> path, PathStyle style) {
    return parse_anchor(path, style).absolute;
}

template <class C>
std::basic_string<C> make_absolute(std::basic_string_view<C> path, std::basic_string_view<C> cwd,
                                   PathStyle style) {
    const Anchor<C> a = parse_anchor(path, style);
    if (a.absolute) {
        return normalise(path, style);
    }
    std::basic_string<C> joined;
    if (style == PathStyle::windows && a.rooted) {
        // "\x" is rooted on the working folder's drive or share.
        joined = parse_anchor(cwd, style).root;
        joined.append(a.rest);
    } else if (style == PathStyle::windows && !a.root.empty()) {
        // "D:x" is relative to the working folder only when that folder is on drive D.
        const Anchor<C> c = parse_anchor(cwd, style);
        const bool same_drive = c.root.size() >= 2 && c.root[1] == C(':') &&
                                ascii_lower(c.root[0]) == ascii_lower(a.root[0]);
        if (same_drive) {
            joined.assign(cwd);
        } else {
            joined = a.root;
        }
        joined.push_back(separator<C>(style));
        joined.append(a.rest);
    } else {
        joined.assign(cwd);
        joined.push_back(separator<C>(style));
        joined.append(path);
    }
    return normalise(std::basic_string_view<C>(joined), style);
}

template <class C> std::basic_string<C> case_key(std::basic_string_view<C> path, PathStyle style) {
    std::basic_string<C> out(path);
    if (style == PathStyle::windows) {
        for (C& c : out) {
            c = (c == C('/')) ? C('\\') : ascii_lower(c);
        }
    }
    return out;
}

template <class C> SplitPath<C> split_path(std::basic_string_view<C> normalised, PathStyle style) {
    Anchor<C> a = parse_anchor(normalised, style);
    SplitPath<C> out;
    out.root = std::move(a.root);
    for (auto part : components(a.rest, style)) {
        out.parts.emplace_back(part);
    }
    return out;
}

template <class C>
std::basic_string<C> join_path(std::basic_string_view<C> folder, std::basic_string_view<C> name,
                               PathStyle style) {
    std::basic_string<C> out;
    out.reserve(folder.size() + 1 + name.size());
    out.append(folder);
    if (!out.empty() && !is_sep(out.back(), style)) {
        out.push_back(separator<C>(style));
    }
    out.append(name);
    return out;
}

std::size_t code_points(std::string_view text) {
    std::size_t count = 0;
    char32_t code = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        // A byte that starts no valid sequence counts as one character of its own.
        i += std::max<std::size_t>(utf8_sequence(text, i, code), 1);
    }
    return count;
}

std::size_t code_points(std::u16string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i, ++count) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            ++i;
        }
    }
    return count;
}

std::size_t code_points(std::wstring_view text) {
    if constexpr (sizeof(wchar_t) == 2) {
        std::u16string units(text.begin(), text.end());
        return code_points(std::u16string_view(units));
    } else {
        return text.size();
    }
}

#define OSTREL_PATHS_FOR(C)                                                                        \
    template std::basic_string<C> normalise<C>(std::basic_string_view<C>, PathStyle);              \
    template bool is_absolute<C>(std::basic_string_view<C>, PathStyle);                            \
    template std::basic_string<C> make_absolute<C>(std::basic_string_view<C>,                      \
                                                   std::basic_string_view<C>, PathStyle);          \
    template std::basic_string<C> case_key<C>(std::basic_string_view<C>, PathStyle);               \
    template SplitPath<C> split_path<C>(std::basic_string_view<C>, PathStyle);                     \
    template std::basic_string<C> join_path<C>(std::basic_string_view<C>,                          \
                                               std::basic_string_view<C>, PathStyle);

OSTREL_PATHS_FOR(char)
OSTREL_PATHS_FOR(wchar_t)

#undef OSTREL_PATHS_FOR

} // namespace ostrel
