// SHA-256, the platform piece under duplicate detection. A computation can be copied part way
// through, so that the hash of a file's head can be finished as the head digest and also
// continued over the rest of the file.
//
// Linux (sha256_openssl.cpp): OpenSSL libcrypto EVP (EVP_MD_CTX_new, EVP_DigestInit_ex with the
// SHA-256 method fetched once, EVP_DigestUpdate, EVP_DigestFinal_ex; EVP_MD_CTX_copy_ex for the
// copy).
//
// Windows (sha256_cng.cpp) must use CNG: BCryptOpenAlgorithmProvider(BCRYPT_SHA256_ALGORITHM)
// (the provider may be opened once and kept), BCryptCreateHash in the constructor,
// BCryptDuplicateHash for the copy, BCryptHashData in update() (in pieces of at most ULONG_MAX
// bytes), BCryptFinishHash in final_hex(), BCryptDestroyHash in the destructor. Keep the
// platform's state behind `state_`. A failure of the library itself throws std::runtime_error.
#pragma once

#include <cstddef>
#include <string>

namespace ostrel {

class Sha256 {
public:
    Sha256();
    // A copy of `other`'s computation so far; both go on independently.
    Sha256(const Sha256& other);
    ~Sha256();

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
