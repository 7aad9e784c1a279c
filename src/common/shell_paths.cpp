#include "common/shell_paths.h"

namespace ostrel {

ShellForm choose_shell_form(std::size_t plain_length, bool plain_is_same_file,
                            std::optional<std::size_t> short_length) {
    if (!plain_is_same_file) {
        return ShellForm::other_file;
    }
    if (plain_length <= SHELL_PATH_MAX) {
        return ShellForm::plain;
    }
    if (short_length && *short_length <= SHELL_PATH_MAX) {
        return ShellForm::short_name;
    }
    return ShellForm::too_long;
}

namespace {

template <class C> bool needs_quotes(std::basic_string_view<C> path) {
    if (path.empty()) {
        return true;
    }
    for (const C c : path) {
        const bool safe = (c >= C('a') && c <= C('z')) || (c >= C('A') && c <= C('Z')) ||
                          (c >= C('0') && c <= C('9')) || c == C('\\') || c == C(':') ||
                          c == C('.') || c == C('_') || c == C('-');
        if (!safe) {
            return true;
        }
    }
    return false;
}

template <class C> std::basic_string<C> select_arguments(std::basic_string_view<C> path) {
    std::basic_string<C> out;
    for (const char c : std::string_view("/select,")) {
        out.push_back(C(c));
    }
    if (!needs_quotes(path)) {
        out.append(path);
        return out;
    }
    out.push_back(C('"'));
    out.append(path);
    out.push_back(C('"'));
    return out;
}

} // namespace

std::string explorer_select_arguments(std::string_view path) {
    return select_arguments(path);
}

std::wstring explorer_select_arguments(std::wstring_view path) {
    return select_arguments(path);
}

bool volume_has_recycle_bin(unsigned drive_type, bool bin_query_answered) {
    // GetDriveTypeW: 2 removable, 3 fixed, 4 remote, 5 optical, 6 RAM disk; 0 and 1 unknown.
    constexpr unsigned FIXED = 3, RAMDISK = 6;
    return (drive_type == FIXED || drive_type == RAMDISK) && bin_query_answered;
}

} // namespace ostrel
