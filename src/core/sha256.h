// SHA-256, the platform piece under duplicate detection: OpenSSL's libcrypto on Linux, CNG on
// Windows. A computation can be copied part way through, so that the hash of a file's head can
// be finished as the head digest and also continued over the rest of the file. A failure of the
// library itself throws std::runtime_error.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>

namespace ostrel {

class Sha256 {
public:
    Sha256();
    // A copy of `other`'s computation so far; both go on independently.
    Sha256(const Sha256& other);

    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, std::size_t size);

    // The digest of everything fed in, its 32 bytes. Call it, or final_hex, once.
    std::array<unsigned char, 32> final_bytes();
    // The same as 64 lower-case hexadecimal characters.
    std::string final_hex();

    // The platform's computation: completed, and freed by the deleter, in the platform file.
    struct State;
    struct Deleter {
        void operator()(State* state) const noexcept;
    };

private:
    std::unique_ptr<State, Deleter> state_;
};

// Lower-case hexadecimal text of a digest's bytes.
std::string to_hex(const unsigned char* bytes, std::size_t size);

} // namespace ostrel
