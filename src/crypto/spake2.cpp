/*
 * Carries out the SPAKE2 exchange laid down in spake2.hpp, using libsodium's Ed25519 group
 * operations. The fixed points M and N are derived from their seed labels on first use and kept in
 * function-local statics. The password scalar w is a length-prefixed SHA-512 of the label and
 * password, reduced mod L. A Spake2 object computes its message in the constructor from a fresh
 * random scalar and w, and keeps the scalar, w and the password until it is destroyed. finish()
 * checks the other side's message, removes that side's blind, multiplies by its own scalar and
 * hashes the transcript into the key.
 */
#include "crypto/spake2.hpp"

#include <sodium.h>

#include <cstring>

namespace trekmoor::crypto {

namespace {

using Point = std::array<std::uint8_t, 32>;
using Scalar = std::array<std::uint8_t, 32>;

constexpr std::string_view kSeedM = "Trekmoor SPAKE2 v1 point M";
constexpr std::string_view kSeedN = "Trekmoor SPAKE2 v1 point N";
constexpr std::string_view kPasswordLabel = "Trekmoor SPAKE2 v1 password";
constexpr std::string_view kKeyLabel = "Trekmoor SPAKE2 v1 key";

// Eight bytes, big-endian, filled from the last byte backwards: a length of 14 gives seven zero
// bytes followed by 0x0E.
std::array<std::uint8_t, 8> length_prefix(std::size_t n) {
    std::array<std::uint8_t, 8> out{};
    for (int i = 7; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n & 0xff);
        n >>= 8;
    }
    return out;
}

Point to_point(std::string_view seed) {
    // Makes sure libsodium is initialised before the curve map runs; the point may be needed
    // before any other routine has done so.
    if (sodium_init() < 0) std::abort();
    Digest uniform = sha256(bytes_of(seed));
    Point p{};
    crypto_core_ed25519_from_uniform(p.data(), uniform.data());
    return p;
}

const Point& point_m() {
    // Computed on first use and reused afterwards, so both sides of one process share the same M.
    static const Point p = to_point(kSeedM);
    return p;
}

const Point& point_n() {
    static const Point p = to_point(kSeedN);
    return p;
}

Scalar password_scalar(std::string_view password) {
    crypto_hash_sha512_state st;
    crypto_hash_sha512_init(&st);
    // Each part is its length prefix followed by its bytes, so no two different label and password
    // splits hash to the same input.
    auto part = [&](std::string_view text) {
        auto len = length_prefix(text.size());
        crypto_hash_sha512_update(&st, len.data(), len.size());
        crypto_hash_sha512_update(&st, reinterpret_cast<const unsigned char*>(text.data()),
                                  text.size());
    };
    part(kPasswordLabel);
    part(password);
    std::array<std::uint8_t, 64> wide{};
    crypto_hash_sha512_final(&st, wide.data());
    Scalar w{};
    // The 64-byte hash is reduced modulo L. Starting from twice the scalar's width keeps the
    // result close to uniform.
    crypto_core_ed25519_scalar_reduce(w.data(), wide.data());
    // Both the wide hash and the hash state come from the password, so both are zeroed.
    sodium_memzero(wide.data(), wide.size());
    sodium_memzero(&st, sizeof(st));
    return w;
}

}  // namespace

std::array<std::uint8_t, 32> spake2_point_m() { return point_m(); }
std::array<std::uint8_t, 32> spake2_point_n() { return point_n(); }

Spake2::Spake2(SpakeSide side, std::string_view password, std::string_view id_a,
               std::string_view id_b)
    : side_(side), password_(password), id_a_(id_a), id_b_(id_b) {
    if (sodium_init() < 0) std::abort();
    w_ = password_scalar(password_);
    // The new scalar, x on side A and y on side B, is kept in scalar_ until the destructor zeroes
    // it.
    crypto_core_ed25519_scalar_random(scalar_.data());
    // Side A blinds with M and side B with N. finish() removes the opposite one.
    const Point& mine = side_ == SpakeSide::A ? point_m() : point_n();
    Point base{}, blind{}, sum{};
    // A password whose scalar is zero modulo L would make w*M the identity; the hash
    // makes that impossible in practice, and a failure leaves an all-zero message that
    // the other side refuses as not a point.
    if (crypto_scalarmult_ed25519_base_noclamp(base.data(), scalar_.data()) == 0 &&
        crypto_scalarmult_ed25519_noclamp(blind.data(), w_.data(), mine.data()) == 0 &&
        crypto_core_ed25519_add(sum.data(), base.data(), blind.data()) == 0) {
        // The side byte is written only when all three group operations succeed, so a zero first
        // byte marks a message that was never built.
        message_[0] = side_ == SpakeSide::A ? kSpakeSideA : kSpakeSideB;
        std::memcpy(message_.data() + 1, sum.data(), sum.size());
    }
    // base is x*G, which would give away the scalar to anyone who knew w.
    sodium_memzero(base.data(), base.size());
}

Spake2::~Spake2() {
    sodium_memzero(scalar_.data(), scalar_.size());
    sodium_memzero(w_.data(), w_.size());
    // The destructor zeroes the stored password's buffer along with the two scalars.
    sodium_memzero(password_.data(), password_.size());
}

std::optional<Key> Spake2::finish(ByteView other) const {
    // This side's own message failed in the constructor, so no key can be made.
    if (message_[0] == 0) return std::nullopt;
    if (other.size() != kSpakeMessageBytes) return std::nullopt;
    const std::uint8_t expected_side = side_ == SpakeSide::A ? kSpakeSideB : kSpakeSideA;
    if (other[0] != expected_side) return std::nullopt;
    Point theirs{};
    std::memcpy(theirs.data(), other.data() + 1, theirs.size());
    // Canonical, on the curve, in the main subgroup and not of small order (so not the
    // identity either).
    if (crypto_core_ed25519_is_valid_point(theirs.data()) != 1) return std::nullopt;
    // The other side blinded its point with the opposite fixed point: N when this is A, M when
    // this is B.
    const Point& their_blind_base = side_ == SpakeSide::A ? point_n() : point_m();
    Point blind{}, unblinded{}, shared{};
    if (crypto_scalarmult_ed25519_noclamp(blind.data(), w_.data(), their_blind_base.data()) != 0)
        return std::nullopt;
    // Subtracting w times that point leaves the other side's y*G (or x*G) only when both used the
    // same password.
    if (crypto_core_ed25519_sub(unblinded.data(), theirs.data(), blind.data()) != 0)
        return std::nullopt;
    // Refuses an identity or small-order input and an identity result.
    if (crypto_scalarmult_ed25519_noclamp(shared.data(), scalar_.data(), unblinded.data()) != 0)
        return std::nullopt;

    const SpakeMessage* msg_a = nullptr;
    const SpakeMessage* msg_b = nullptr;
    // The span's length was checked as 33 above, so it fits exactly into a fixed message for the
    // transcript.
    SpakeMessage other_copy{};
    std::memcpy(other_copy.data(), other.data(), other_copy.size());
    // The transcript always lists A's message before B's, whichever side runs this, so both sides
    // hash the same bytes.
    if (side_ == SpakeSide::A) {
        msg_a = &message_;
        msg_b = &other_copy;
    } else {
        msg_a = &other_copy;
        msg_b = &message_;
    }
    crypto_hash_sha256_state st;
    crypto_hash_sha256_init(&st);
    auto part = [&](ByteView bytes) {
        auto len = length_prefix(bytes.size());
        crypto_hash_sha256_update(&st, len.data(), len.size());
        crypto_hash_sha256_update(&st, bytes.data(), bytes.size());
    };
    part(bytes_of(kKeyLabel));
    part(bytes_of(id_a_));
    part(bytes_of(id_b_));
    part(*msg_a);
    part(*msg_b);
    part(shared);
    // The password goes in last, after Z, as the construction lays out.
    part(bytes_of(password_));
    Key k{};
    crypto_hash_sha256_final(&st, k.data());
    // The hash state and the intermediate points depend on the secrets, so they are zeroed; the
    // key alone is returned.
    sodium_memzero(&st, sizeof(st));
    sodium_memzero(shared.data(), shared.size());
    sodium_memzero(unblinded.data(), unblinded.size());
    return k;
}

}  // namespace trekmoor::crypto
