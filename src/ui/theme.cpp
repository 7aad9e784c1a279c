#include "ui/theme.h"

namespace ostrel {

std::string stylesheet(std::string_view theme) {
    std::string_view block = theme == "light" ? LIGHT : DARK;
    std::string sheet;
    sheet.reserve(_COMMON.size() + block.size() + 64);
    sheet.append(_COMMON);
    sheet.append(block);
    for (std::size_t at = sheet.find(ACCENT_MARK); at != std::string::npos;
         at = sheet.find(ACCENT_MARK, at + ACCENT.size())) {
        sheet.replace(at, ACCENT_MARK.size(), ACCENT);
    }
    return sheet;
}

} // namespace ostrel
