#include "core/sha256.h"

#include <openssl/evp.h>
#include <stdexcept>

namespace ostrel {

namespace {
EVP_MD_CTX* ctx(void* state) {
    return static_cast<EVP_MD_CTX*>(state);
}
} // namespace

Sha256::Sha256() {
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    if (c == nullptr || EVP_DigestInit_ex(c, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(c);
        throw std::runtime_error("SHA-256 is not available");
    }
    state_ = c;
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(ctx(state_));
}

void Sha256::update(const void* data, std::size_t size) {
    if (size > 0 && EVP_DigestUpdate(ctx(state_), data, size) != 1)
        throw std::runtime_error("SHA-256 update failed");
}

std::string Sha256::final_hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx(state_), digest, &length) != 1)
        throw std::runtime_error("SHA-256 final failed");
    return to_hex(digest, length);
}

} // namespace ostrel
