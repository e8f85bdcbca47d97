// SPAKE2 over the Ed25519 group (prime-order subgroup of edwards25519, order L), built on
// libsodium's group operations. Used by pairing: the phone is side A, the PC side B, the
// password is the six-digit code.
//
// Construction (both device programs must follow it byte for byte):
//
//   label(s)        = the ASCII bytes of s
//   lp(x)           = len(x) as 8-byte big-endian || x              (length-prefixed part)
//   H256(x)         = SHA-256(x);  H512(x) = SHA-512(x)
//   to_point(seed)  = crypto_core_ed25519_from_uniform(H256(label(seed)))
//                     (Elligator 2 then cofactor clearing: a point of the main subgroup
//                      whose discrete logarithm nobody knows)
//   M               = to_point("Trekmoor SPAKE2 v1 point M")
//   N               = to_point("Trekmoor SPAKE2 v1 point N")
//   w               = H512(lp("Trekmoor SPAKE2 v1 password") || lp(password)) mod L
//   side A:  x  = random scalar in [1, L)
//            T  = x*G + w*M            msgA = 0x41 || T   (33 bytes)
//   side B:  y  = random scalar in [1, L)
//            S  = y*G + w*N            msgB = 0x42 || S   (33 bytes)
//   finish on A with msgB:  Z = x * (S - w*N)
//   finish on B with msgA:  Z = y * (T - w*M)
//   K = H256( lp("Trekmoor SPAKE2 v1 key") || lp(idA) || lp(idB) || lp(msgA) || lp(msgB)
//             || lp(Z) || lp(password) )                         (32 bytes)
//
//   idA = "Trekmoor phone" (14 bytes), idB = "Trekmoor PC" (11 bytes): the roles' identities.
//
// Finishing refuses the other side's message when it is not exactly 33 bytes, when its
// first byte is not the other side's byte (A expects 0x42, B expects 0x41), when the 32
// bytes are not the canonical encoding of a point of the main subgroup, when the point is
// the identity or of small order, or when Z comes out as the identity. Both sides then
// hold the same K exactly when they used the same password.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/crypto.hpp"

namespace trekmoor::crypto {

inline constexpr std::string_view kSpakeIdPhone = "Trekmoor phone";
inline constexpr std::string_view kSpakeIdPc = "Trekmoor PC";
static_assert(kSpakeIdPhone.size() == 14 && kSpakeIdPc.size() == 11);

inline constexpr std::uint8_t kSpakeSideA = 0x41;
inline constexpr std::uint8_t kSpakeSideB = 0x42;
inline constexpr std::size_t kSpakeMessageBytes = 33;

using SpakeMessage = std::array<std::uint8_t, kSpakeMessageBytes>;

enum class SpakeSide { A, B };

class Spake2 {
public:
    // Starts one side with a fresh random scalar. `password` is used as given (the code's
    // ASCII digits); `id_a` and `id_b` are the two identities.
    Spake2(SpakeSide side, std::string_view password, std::string_view id_a = kSpakeIdPhone,
           std::string_view id_b = kSpakeIdPc);
    ~Spake2();
    Spake2(const Spake2&) = delete;
    Spake2& operator=(const Spake2&) = delete;

    // This side's 33-byte message.
    const SpakeMessage& message() const { return message_; }

    // Finishes with the other side's message: the shared key K, or nullopt when the
    // message is refused (see the construction above).
    std::optional<Key> finish(ByteView other) const;

private:
    SpakeSide side_;
    std::string password_;
    std::string id_a_;
    std::string id_b_;
    std::array<std::uint8_t, 32> scalar_{};
    std::array<std::uint8_t, 32> w_{};
    SpakeMessage message_{};
};

// The fixed points, exposed for tests: both must be valid main-subgroup points and differ.
std::array<std::uint8_t, 32> spake2_point_m();
std::array<std::uint8_t, 32> spake2_point_n();

}  // namespace trekmoor::crypto
