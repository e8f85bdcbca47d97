/*
 * Wraps libsodium's hashing, MAC, AEAD and random primitives, with ready() run before libsodium is
 * first used, either directly or through the HmacSha256 constructor. ready() initialises the
 * library once and aborts the process if that fails. HmacSha256 keeps libsodium's state in its own
 * fixed buffer and zeroes it on destruction. The one-shot hmac_sha256 and both HKDF steps are
 * built on that class, and HKDF wipes its intermediate key and last block before returning. The
 * AEAD pair sizes each output from the tag length, then trims it to the count libsodium reports.
 */
#include "crypto/crypto.hpp"

#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace trekmoor::crypto {

namespace {

// libsodium must be initialised once before use; sodium_init is idempotent and
// thread-safe, and only fails when the system has no random source at all.
void ready() {
    // A function-local static is initialised exactly once, even when several threads call ready()
    // together.
    static const bool ok = [] { return sodium_init() >= 0; }();
    // Nothing can be answered safely without a random source, so the process stops instead of
    // going on with an uninitialised library.
    if (!ok) std::abort();
}

}  // namespace

Digest sha256(ByteView data) {
    ready();
    Digest out{};
    crypto_hash_sha256(out.data(), data.data(), data.size());
    return out;
}

Digest hmac_sha256(ByteView key, ByteView data) {
    HmacSha256 mac(key);
    mac.update(data);
    return mac.finish();
}

HmacSha256::HmacSha256(ByteView key) {
    // Fails the build if libsodium's state outgrows the buffer; the buffer is also declared
    // 16-byte aligned.
    static_assert(sizeof(crypto_auth_hmacsha256_state) <= sizeof(state_));
    ready();
    crypto_auth_hmacsha256_init(reinterpret_cast<crypto_auth_hmacsha256_state*>(state_),
                                key.data(), key.size());
}

// The state holds the key's inner and outer pads, so it is cleared before the memory is given
// back.
HmacSha256::~HmacSha256() { sodium_memzero(state_, sizeof(state_)); }

void HmacSha256::update(ByteView data) {
    crypto_auth_hmacsha256_update(reinterpret_cast<crypto_auth_hmacsha256_state*>(state_),
                                  data.data(), data.size());
}

Digest HmacSha256::finish() {
    Digest out{};
    crypto_auth_hmacsha256_final(reinterpret_cast<crypto_auth_hmacsha256_state*>(state_),
                                 out.data());
    return out;
}

Digest hkdf_extract(ByteView salt, ByteView ikm) {
    // HMAC pads its key with zeros to the block size, so an empty salt is the same key as
    // 32 zero bytes, as RFC 5869 asks.
    return hmac_sha256(salt, ikm);
}

std::optional<Bytes> hkdf_expand(ByteView prk, ByteView info, std::size_t length) {
    // The block counter is a single byte, so at most 255 blocks of 32 bytes, 8160 bytes, can be
    // made.
    if (length > 255 * 32) return std::nullopt;
    Bytes out;
    out.reserve(length);
    Digest previous{};
    std::size_t previous_size = 0;
    // T(0) is empty (previous_size starts at 0) and the counter starts at 1. For length 40 this
    // runs twice: block 1 gives 32 bytes and block 2 gives its first 8.
    for (std::uint8_t i = 1; out.size() < length; ++i) {
        HmacSha256 mac(prk);
        mac.update({previous.data(), previous_size});
        mac.update(info);
        mac.update({&i, 1});
        previous = mac.finish();
        previous_size = previous.size();
        std::size_t take = std::min<std::size_t>(previous.size(), length - out.size());
        out.insert(out.end(), previous.begin(), previous.begin() + static_cast<std::ptrdiff_t>(take));
    }
    // The last block is key material, so it is zeroed before the function returns.
    wipe(previous);
    return out;
}

std::optional<Bytes> hkdf(ByteView salt, ByteView ikm, ByteView info, std::size_t length) {
    Digest prk = hkdf_extract(salt, ikm);
    auto out = hkdf_expand(prk, info, length);
    // The pseudorandom key is zeroed whether or not the expansion succeeded.
    wipe(prk);
    return out;
}

std::uint64_t aead_max_plaintext() {
    return crypto_aead_chacha20poly1305_ietf_MESSAGEBYTES_MAX;
}

std::optional<Bytes> aead_seal(const Key& key, const Nonce& nonce, ByteView plaintext,
                               ByteView associated) {
    ready();
    if (plaintext.size() > crypto_aead_chacha20poly1305_ietf_MESSAGEBYTES_MAX) return std::nullopt;
    // Room for the ciphertext, which is as long as the plaintext, plus the 16-byte tag.
    Bytes out(plaintext.size() + kTagBytes);
    unsigned long long written = 0;
    int rc = crypto_aead_chacha20poly1305_ietf_encrypt(
        out.data(), &written, plaintext.data(), plaintext.size(),
        associated.empty() ? nullptr : associated.data(), associated.size(), nullptr,
        nonce.data(), key.data());
    if (rc != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::optional<Bytes> aead_open(const Key& key, const Nonce& nonce, ByteView body,
                               ByteView associated) {
    ready();
    // A body shorter than the tag cannot hold one, and the output size below would underflow.
    if (body.size() < kTagBytes) return std::nullopt;
    Bytes out(body.size() - kTagBytes);
    unsigned long long written = 0;
    int rc = crypto_aead_chacha20poly1305_ietf_decrypt(
        out.data(), &written, nullptr, body.data(), body.size(),
        associated.empty() ? nullptr : associated.data(), associated.size(), nonce.data(),
        key.data());
    // libsodium writes no plaintext when the tag does not verify, and the empty buffer is
    // discarded here.
    if (rc != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(written));
    return out;
}

void random_fill(std::span<std::uint8_t> out) {
    ready();
    randombytes_buf(out.data(), out.size());
}

Bytes random_bytes(std::size_t count) {
    Bytes out(count);
    random_fill(out);
    return out;
}

std::uint32_t random_u32() {
    ready();
    return randombytes_random();
}

bool equal_constant_time(ByteView a, ByteView b) {
    ready();
    // Only the bytes are compared in constant time; a length mismatch returns at once.
    if (a.size() != b.size()) return false;
    // Two empty views are equal, and sodium_memcmp is never reached with a zero length.
    if (a.empty()) return true;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

void wipe(std::span<std::uint8_t> bytes) {
    // An empty span skips the call, so a null data pointer never reaches sodium_memzero.
    if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
}

}  // namespace trekmoor::crypto
