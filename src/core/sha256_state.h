// A SHA-256 computation that can be copied part way through, so that the hash of a file's head
// can be finished as the head digest and also continued over the rest of the file.
//
// Linux (sha256_state_openssl.cpp): OpenSSL EVP with the SHA-256 method fetched once;
// EVP_MD_CTX_copy_ex for the copy.
// Windows (sha256_state_cng.cpp): CNG, BCryptDuplicateHash for the copy.
// A failure of the library itself throws std::runtime_error.
#pragma once

#include <cstddef>
#include <string>

namespace ostrel {

class Sha256State {
public:
    Sha256State();
    // A copy of `other`'s computation so far; both go on independently.
    Sha256State(const Sha256State& other);
    ~Sha256State();

    Sha256State& operator=(const Sha256State&) = delete;

    void update(const void* data, std::size_t size);

    // The digest of everything fed in, as 64 lower-case hexadecimal characters. Call it once.
    std::string final_hex();

private:
    void* state_ = nullptr;
};

} // namespace ostrel
