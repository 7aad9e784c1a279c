#include "common/theme.h"

namespace ostrel {

namespace {

void fill_accent(std::string& sheet) {
    for (std::size_t at = sheet.find(ACCENT_MARK); at != std::string::npos;
         at = sheet.find(ACCENT_MARK, at + ACCENT.size())) {
        sheet.replace(at, ACCENT_MARK.size(), ACCENT);
    }
}

} // namespace

std::string stylesheet(std::string_view theme) {
    std::string_view block = theme == "light" ? LIGHT : DARK;
    std::string sheet;
    sheet.reserve(_COMMON.size() + block.size() + 64);
    sheet.append(_COMMON);
    sheet.append(block);
    fill_accent(sheet);
    return sheet;
}

std::string window_sheet(std::string_view theme) {
    std::string sheet = stylesheet(theme);
    sheet.append(FINISH_COMMON);
    sheet.append(theme == "light" ? FINISH_LIGHT : FINISH_DARK);
    fill_accent(sheet);
    return sheet;
}

} // namespace ostrel
