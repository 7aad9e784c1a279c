// Text rules for paths. They depend only on the path style, never on the disk, so the Windows
// rules are exercised by the tests on every platform.
#pragma once

#include "core/types.h"

#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

enum class PathStyle { posix, windows };

#ifdef _WIN32
inline constexpr PathStyle native_style = PathStyle::windows;
#else
inline constexpr PathStyle native_style = PathStyle::posix;
#endif

// Lexical normalisation: separators in the style's form, runs of separators collapsed (except
// the leading pair of a Windows network path), "." dropped, ".." removing the segment before it
// without climbing above the root, trailing separator dropped except right after a root.
// Letter case is kept. Nothing is looked up on disk.
template <class C> std::basic_string<C> normalise(std::basic_string_view<C> path, PathStyle style);

// Whether the path is absolute in the style (on Windows: a drive with a separator, or a UNC path).
template <class C> bool is_absolute(std::basic_string_view<C> path, PathStyle style);

// The path made absolute against `cwd` (itself absolute), then normalised.
template <class C>
std::basic_string<C> make_absolute(std::basic_string_view<C> path, std::basic_string_view<C> cwd,
                                   PathStyle style);

// The key that decides whether two walked paths are the same file: on Windows forward slashes
// turned into backslashes and the text lower-cased; elsewhere the path unchanged.
template <class C> std::basic_string<C> case_key(std::basic_string_view<C> path, PathStyle style);

// Root (drive, share or "/") and the components after it, of a normalised path.
template <class C> struct SplitPath {
    std::basic_string<C> root;
    std::vector<std::basic_string<C>> parts;
};
template <class C> SplitPath<C> split_path(std::basic_string_view<C> normalised, PathStyle style);

// The style's separator: '/' or '\'.
template <class C> constexpr C separator(PathStyle style) {
    return style == PathStyle::windows ? C('\\') : C('/');
}

// `name` appended to `folder` with one separator between them (none added when `folder` already
// ends with one, as a root does): "C:\" and "a.txt" give "C:\a.txt", "/" and "a" give "/a".
template <class C>
std::basic_string<C> join_path(std::basic_string_view<C> folder, std::basic_string_view<C> name,
                               PathStyle style);

// Length in Unicode code points. char is taken as UTF-8, each byte that does not begin a valid
// sequence counting as one; char16_t as UTF-16, an unpaired surrogate counting as one; wchar_t
// as UTF-16 or UTF-32 according to its width.
std::size_t code_points(std::string_view text);
std::size_t code_points(std::u16string_view text);
std::size_t code_points(std::wstring_view text);

// The current working folder, absolute, in native form.
path_text current_folder();

// case_key() for walked paths in the native style: on Windows '/' made '\' and the text
// lower-cased over all of Unicode, independently of the user's locale, an unpaired surrogate
// coming through unchanged; elsewhere the path unchanged. The pure case_key() lowers ASCII
// letters only.
path_text native_case_key(const path_text& path);

} // namespace ostrel
