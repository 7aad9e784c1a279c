// clang-format off
#include <windows.h>
#include <bcrypt.h> // needs the types that windows.h declares
// clang-format on

#include "core/sha256.h"

#include <climits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace ostrel {

namespace {

bool ok(NTSTATUS status) {
    return status >= 0;
}

// The provider is opened once per process and shared; CNG allows hashes to be created from one
// provider handle on any thread. BCRYPT_HASH_REUSABLE_FLAG is not needed: every hash is finished
// once.
BCRYPT_ALG_HANDLE provider() {
    static const BCRYPT_ALG_HANDLE handle = [] {
        BCRYPT_ALG_HANDLE h = nullptr;
        if (!ok(::BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
            throw std::runtime_error("SHA-256 is not available");
        }
        return h;
    }();
    return handle;
}

ULONG property(const wchar_t* name) {
    ULONG value = 0;
    ULONG got = 0;
    if (!ok(::BCryptGetProperty(provider(), name, reinterpret_cast<PUCHAR>(&value), sizeof value,
                                &got, 0))) {
        throw std::runtime_error("SHA-256 is not available");
    }
    return value;
}

} // namespace

struct Sha256::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    std::vector<UCHAR> object; // the hash object's memory, which must outlive the handle
    ULONG digest_size = 0;

    State() : object(property(BCRYPT_OBJECT_LENGTH)), digest_size(property(BCRYPT_HASH_LENGTH)) {}
    ~State() {
        if (hash != nullptr) {
            ::BCryptDestroyHash(hash);
        }
    }
};

void Sha256::Deleter::operator()(State* state) const noexcept {
    delete state;
}

Sha256::Sha256() : state_(new State) {
    State& s = *state_;
    if (!ok(::BCryptCreateHash(provider(), &s.hash, s.object.data(),
                               static_cast<ULONG>(s.object.size()), nullptr, 0, 0))) {
        throw std::runtime_error("SHA-256 is not available");
    }
}

Sha256::Sha256(const Sha256& other) : state_(new State) {
    State& s = *state_;
    if (!ok(::BCryptDuplicateHash(other.state_->hash, &s.hash, s.object.data(),
                                  static_cast<ULONG>(s.object.size()), 0))) {
        throw std::runtime_error("SHA-256 copy failed");
    }
}

void Sha256::update(const void* data, std::size_t size) {
    auto* bytes = static_cast<const UCHAR*>(data);
    while (size > 0) {
        const ULONG piece = size > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(size);
        if (!ok(::BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes), piece, 0))) {
            throw std::runtime_error("SHA-256 update failed");
        }
        bytes += piece;
        size -= piece;
    }
}

std::array<unsigned char, 32> Sha256::final_bytes() {
    State& s = *state_;
    std::array<unsigned char, 32> out;
    if (s.digest_size != out.size() ||
        !ok(::BCryptFinishHash(s.hash, out.data(), static_cast<ULONG>(out.size()), 0))) {
        throw std::runtime_error("SHA-256 final failed");
    }
    return out;
}

} // namespace ostrel
