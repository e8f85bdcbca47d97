// Thin, tested wrappers around libsodium for the sync subsystem: SHA-256, HMAC-SHA256,
// HKDF-SHA256 (RFC 5869, written on the HMAC), ChaCha20-Poly1305 in its IETF form
// (RFC 8439: 32-byte key, 96-bit nonce, 16-byte tag), the system's secure random source
// and a constant-time comparison. SPAKE2 lives in crypto/spake2.hpp.
//
// Every routine here is total: the only inputs that can be refused (an AEAD body that
// does not open, an HKDF output that is too long) are reported as std::nullopt / false.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trekmoor::crypto {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;
using Digest = std::array<std::uint8_t, 32>;
using Key = std::array<std::uint8_t, 32>;
using Nonce = std::array<std::uint8_t, 12>;

inline constexpr std::size_t kTagBytes = 16;

// The bytes of a text, without copying.
inline ByteView bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Digest sha256(ByteView data);

Digest hmac_sha256(ByteView key, ByteView data);

// Incremental HMAC-SHA256 for messages built from several pieces.
class HmacSha256 {
public:
    explicit HmacSha256(ByteView key);
    ~HmacSha256();
    HmacSha256(const HmacSha256&) = delete;
    HmacSha256& operator=(const HmacSha256&) = delete;
    void update(ByteView data);
    Digest finish();

private:
    alignas(16) unsigned char state_[512];
};

// HKDF-Extract: HMAC(salt, ikm); an empty salt means 32 zero bytes.
Digest hkdf_extract(ByteView salt, ByteView ikm);
// HKDF-Expand: `length` bytes (at most 255 * 32), or nullopt when longer.
std::optional<Bytes> hkdf_expand(ByteView prk, ByteView info, std::size_t length);
// Extract then expand.
std::optional<Bytes> hkdf(ByteView salt, ByteView ikm, ByteView info, std::size_t length);

// ChaCha20-Poly1305 (IETF), empty associated data unless given. Seal returns the
// ciphertext followed by the 16-byte tag; nullopt when the plaintext is too long for the
// cipher (2^38 - 64 bytes or more). Open returns the plaintext, or nullopt when the body is
// shorter than the tag or the tag does not verify.
std::optional<Bytes> aead_seal(const Key& key, const Nonce& nonce, ByteView plaintext,
                               ByteView associated = {});
std::optional<Bytes> aead_open(const Key& key, const Nonce& nonce, ByteView body,
                               ByteView associated = {});
// The largest plaintext the cipher accepts.
std::uint64_t aead_max_plaintext();

// Secure random bytes from the operating system's source.
void random_fill(std::span<std::uint8_t> out);
Bytes random_bytes(std::size_t count);
// A uniformly distributed 32-bit number.
std::uint32_t random_u32();

// True when both have the same length and the same bytes; the time taken does not
// depend on where they differ.
bool equal_constant_time(ByteView a, ByteView b);

// Overwrites memory with zeros in a way the compiler cannot drop.
void wipe(std::span<std::uint8_t> bytes);

}  // namespace trekmoor::crypto
