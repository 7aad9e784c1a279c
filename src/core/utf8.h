// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. Path text on POSIX is
// bytes, and what counts as a character must agree everywhere it is looked at.
#pragma once

#include <cstddef>
#include <string_view>

namespace ostrel {

// Length of the valid sequence that starts at text[i] (i < text.size()), with its code point in
// `code`; 0 when the byte there starts no valid sequence.
inline std::size_t utf8_sequence(std::string_view text, std::size_t i, char32_t& code) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            low = 0xA0;
        } else if (lead == 0xED) {
            high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        return 0;
    }
    if (text.size() - i < length || at(1) < low || at(1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if ((at(k) & 0xC0) != 0x80) {
            return 0;
        }
    }
    code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        code = (code << 6) | (at(k) & 0x3F);
    }
    return length;
}

inline bool valid_utf8(std::string_view text) {
    char32_t code = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8_sequence(text, i, code);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

} // namespace ostrel
