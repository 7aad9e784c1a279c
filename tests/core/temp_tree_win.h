// The Windows pieces of the temporary tree that the Windows-only tests share with the core
// tests (temp_tree_win.cpp).
#pragma once

#include <string>
#include <string_view>

namespace ostrel::test {

// "\\?\" in front of an absolute drive path, so that trees deeper than MAX_PATH can be made and
// removed; a path that already starts with two backslashes is given back as it is.
std::wstring extended(const std::wstring& path);

// Removes a tree of a test's own making: attributes cleared first, reparse points removed
// without being entered.
void remove_tree(const std::wstring& path);

// Makes a fresh folder `prefix`-<process>-<ticks>-<n> in the user's temporary folder and gives
// it in its long form, as the walk gives paths back (GetTempPathW may answer in 8.3 names).
std::wstring fresh_temp_folder(std::wstring_view prefix);

} // namespace ostrel::test
