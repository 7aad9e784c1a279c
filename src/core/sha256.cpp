#include "core/sha256.h"

namespace ostrel {

std::string to_hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0f]);
    }
    return out;
}

std::string Sha256::final_hex() {
    const std::array<unsigned char, 32> bytes = final_bytes();
    return to_hex(bytes.data(), bytes.size());
}

} // namespace ostrel
