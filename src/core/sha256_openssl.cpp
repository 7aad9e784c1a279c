#include "core/sha256.h"

#include <cstring>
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

} // namespace

struct Sha256::State {
    EVP_MD_CTX* ctx = nullptr;
};

void Sha256::Deleter::operator()(State* state) const noexcept {
    EVP_MD_CTX_free(state->ctx);
    delete state;
}

Sha256::Sha256() : state_(new State) {
    state_->ctx = EVP_MD_CTX_new();
    if (state_->ctx == nullptr || EVP_DigestInit_ex(state_->ctx, sha256_method(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
}

Sha256::Sha256(const Sha256& other) : state_(new State) {
    state_->ctx = EVP_MD_CTX_new();
    if (state_->ctx == nullptr || EVP_MD_CTX_copy_ex(state_->ctx, other.state_->ctx) != 1) {
        throw std::runtime_error("SHA-256 copy failed");
    }
}

void Sha256::update(const void* data, std::size_t size) {
    if (size > 0 && EVP_DigestUpdate(state_->ctx, data, size) != 1) {
        throw std::runtime_error("SHA-256 update failed");
    }
}

std::array<unsigned char, 32> Sha256::final_bytes() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->ctx, digest, &length) != 1 || length != 32) {
        throw std::runtime_error("SHA-256 final failed");
    }
    std::array<unsigned char, 32> out;
    std::memcpy(out.data(), digest, out.size());
    return out;
}

} // namespace ostrel
