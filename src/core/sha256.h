// SHA-256, the platform piece under duplicate detection.
//
// Linux (sha256_openssl.cpp): OpenSSL libcrypto EVP (EVP_MD_CTX_new, EVP_DigestInit_ex with
// EVP_sha256, EVP_DigestUpdate, EVP_DigestFinal_ex).
//
// Windows (sha256_cng.cpp) must use CNG: BCryptOpenAlgorithmProvider(BCRYPT_SHA256_ALGORITHM)
// (the provider may be opened once and kept), BCryptCreateHash in the constructor,
// BCryptHashData in update() (in pieces of at most ULONG_MAX bytes), BCryptFinishHash in
// final_hex(), BCryptDestroyHash in the destructor. Keep the platform's state behind `state_`.
// A failure of the library itself throws std::runtime_error.
#pragma once

#include <cstddef>
#include <string>

namespace ostrel {

class Sha256 {
public:
    Sha256();
    ~Sha256();

    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, std::size_t size);

    // The digest of everything fed in, as 64 lower-case hexadecimal characters. Call it once.
    std::string final_hex();

private:
    void* state_ = nullptr;
};

// Lower-case hexadecimal text of a digest's bytes.
std::string to_hex(const unsigned char* bytes, std::size_t size);

} // namespace ostrel
