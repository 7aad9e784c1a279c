#include "core/sha256.h"

#include <openssl/evp.h>
#include <stdexcept>

namespace ostrel {

namespace {

// Fetched once: an implicit fetch on every EVP_DigestInit_ex takes a lock inside OpenSSL, which
// the hashing threads would otherwise contend for.
const EVP_MD* sha256_method() {
    static const EVP_MD* md = [] {
        const EVP_MD* m = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        return m != nullptr ? m : EVP_sha256();
    }();
    return md;
}

EVP_MD_CTX* ctx(void* state) {
    return static_cast<EVP_MD_CTX*>(state);
}

} // namespace

Sha256::Sha256() {
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    if (c == nullptr || EVP_DigestInit_ex(c, sha256_method(), nullptr) != 1) {
        EVP_MD_CTX_free(c);
        throw std::runtime_error("SHA-256 is not available");
    }
    state_ = c;
}

Sha256::Sha256(const Sha256& other) {
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    if (c == nullptr || EVP_MD_CTX_copy_ex(c, ctx(other.state_)) != 1) {
        EVP_MD_CTX_free(c);
        throw std::runtime_error("SHA-256 copy failed");
    }
    state_ = c;
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(ctx(state_));
}

void Sha256::update(const void* data, std::size_t size) {
    if (size > 0 && EVP_DigestUpdate(ctx(state_), data, size) != 1) {
        throw std::runtime_error("SHA-256 update failed");
    }
}

std::string Sha256::final_hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx(state_), digest, &length) != 1) {
        throw std::runtime_error("SHA-256 final failed");
    }
    return to_hex(digest, length);
}

} // namespace ostrel
