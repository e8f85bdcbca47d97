// The crypto wrappers against published test vectors, and SPAKE2 agreement and refusals.
#include <gtest/gtest.h>
#include <sodium.h>

#include "crypto/crypto.hpp"
#include "crypto/spake2.hpp"
#include "support/bytes.hpp"

namespace trekmoor::crypto {
namespace {

using test_support::bytes_from_hex;
using test_support::run;
using test_support::vec;

// Covers both a short input and the zero-length input.
TEST(Sha256, KnownDigests) {
    EXPECT_EQ(vec(sha256(bytes_of("abc"))),
              bytes_from_hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(vec(sha256(bytes_of(""))),
              bytes_from_hex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

TEST(HmacSha256, Rfc4231Cases) {
    // Test case 2: a short key.
    EXPECT_EQ(vec(hmac_sha256(bytes_of("Jefe"), bytes_of("what do ya want for nothing?"))),
              bytes_from_hex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
    // Test case 1: 20 bytes of 0x0b over "Hi There".
    EXPECT_EQ(vec(hmac_sha256(std::vector<std::uint8_t>(20, 0x0b), bytes_of("Hi There"))),
              bytes_from_hex("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"));
    // Incremental use gives the same value as one call.
    HmacSha256 mac(bytes_of("Jefe"));
    mac.update(bytes_of("what do ya "));
    mac.update(bytes_of("want for nothing?"));
    // Two update calls followed by finish must equal the one-shot tag for the joined message.
    EXPECT_EQ(vec(mac.finish()),
              bytes_from_hex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
}

// One key-derivation vector: input keying material, salt, info, output length in bytes, and the
// expected pseudorandom key and output as hex.
struct HkdfCase {
    const char* name;
    std::vector<std::uint8_t> ikm, salt, info;
    std::size_t length;
    const char* prk;
    const char* okm;
};

// Each case checks extract and expand on their own and then the combined hkdf, so a failure shows
// which stage went wrong. The third case passes empty salt and info.
TEST(Hkdf, Rfc5869Vectors) {
    const std::vector<HkdfCase> cases = {
        {"basic", std::vector<std::uint8_t>(22, 0x0b), run(0x00, 0x0c), run(0xf0, 0xf9), 42,
         "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {"longer inputs", run(0x00, 0x4f), run(0x60, 0xaf), run(0xb0, 0xff), 82,
         "06a6b88c5853361a06104c9ceb35b45cef760014904671014a193f40c15fc244",
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c"
         "59045a99cac7827271cb41c65e590e09da3275600c2f09b8367793a9aca3db71"
         "cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {"empty salt and info", std::vector<std::uint8_t>(22, 0x0b), {}, {}, 42,
         "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Digest prk = hkdf_extract(c.salt, c.ikm);
        EXPECT_EQ(vec(prk), bytes_from_hex(c.prk));
        auto okm = hkdf_expand(prk, c.info, c.length);
        // ASSERT stops the case before *okm is read when expand returned no value.
        ASSERT_TRUE(okm);
        EXPECT_EQ(*okm, bytes_from_hex(c.okm));
        EXPECT_EQ(*hkdf(c.salt, c.ikm, c.info, c.length), bytes_from_hex(c.okm));
    }
}

// Expand can give at most 255 blocks of 32 bytes, that is 8160 bytes. 8161 gives no value, and 0
// gives a present but empty output.
TEST(Hkdf, LengthLimit) {
    Digest prk{};
    EXPECT_TRUE(hkdf_expand(prk, {}, 255 * 32));
    EXPECT_FALSE(hkdf_expand(prk, {}, 255 * 32 + 1));
    EXPECT_EQ(hkdf_expand(prk, {}, 0)->size(), 0u);
}

TEST(Aead, Rfc8439Example) {
    const std::string text =
        "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, "
        "sunscreen would be it.";
    // Key and Nonce are fixed-size arrays, so the byte vectors are copied into them element by
    // element.
    Key key{};
    auto key_bytes = run(0x80, 0x9f);
    std::copy(key_bytes.begin(), key_bytes.end(), key.begin());
    Nonce nonce{};
    auto nonce_bytes = bytes_from_hex("07000000 4041424344454647");
    std::copy(nonce_bytes.begin(), nonce_bytes.end(), nonce.begin());
    auto aad = bytes_from_hex("50515253c0c1c2c3c4c5c6c7");
    // aead_seal returns one vector holding the ciphertext followed by the tag, which is why the
    // expected hex runs straight on into the tag bytes.
    auto sealed = aead_seal(key, nonce, bytes_of(text), aad);
    ASSERT_TRUE(sealed);
    auto expected = bytes_from_hex(
        "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d6"
        "3dbea45e8ca9671282fafb69da92728b1a71de0a9e060b2905d6a5b67ecd3b36"
        "92ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
        "3ff4def08e4b7a9de576d26586cec64b6116"
        "1ae10b594f09e26a7e902ecbd0600691");
    EXPECT_EQ(*sealed, expected);
    auto opened = aead_open(key, nonce, *sealed, aad);
    ASSERT_TRUE(opened);
    EXPECT_EQ(std::string(opened->begin(), opened->end()), text);
}

// A sealed body is the plaintext length plus kTagBytes. Opening fails after one flipped bit, under
// a nonce that differs in its last byte, and on a body cut to 15 bytes.
TEST(Aead, RefusesTamperingAndShortBodies) {
    Key key{};
    key[0] = 1;
    Nonce nonce{};
    auto sealed = *aead_seal(key, nonce, bytes_of("hello"));
    EXPECT_EQ(sealed.size(), 5u + kTagBytes);
    auto flipped = sealed;
    flipped[2] ^= 0x01;
    EXPECT_FALSE(aead_open(key, nonce, flipped));
    Nonce other_nonce{};
    other_nonce[11] = 1;
    EXPECT_FALSE(aead_open(key, other_nonce, sealed));
    EXPECT_FALSE(aead_open(key, nonce, ByteView(sealed.data(), 15)));
    // An empty plaintext seals to the tag alone, and opens.
    auto empty = *aead_seal(key, nonce, {});
    EXPECT_EQ(empty.size(), kTagBytes);
    EXPECT_TRUE(aead_open(key, nonce, empty));
}

// Inputs of unequal length compare unequal, and two empty inputs compare equal.
TEST(ConstantTime, Comparison) {
    EXPECT_TRUE(equal_constant_time(bytes_of("abc"), bytes_of("abc")));
    EXPECT_FALSE(equal_constant_time(bytes_of("abc"), bytes_of("abd")));
    EXPECT_FALSE(equal_constant_time(bytes_of("abc"), bytes_of("ab")));
    EXPECT_TRUE(equal_constant_time({}, {}));
}

TEST(Random, FillsAndVaries) {
    auto a = random_bytes(32);
    auto b = random_bytes(32);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);  // 2^-256 chance of a false failure
}

// ---- SPAKE2 ------------------------------------------------------------------------

TEST(Spake2, FixedPointsAreSoundAndDistinct) {
    // Checks the two fixed points on their 32-byte encodings: each must decode to a valid curve
    // point, and the two must differ.
    auto m = spake2_point_m();
    auto n = spake2_point_n();
    EXPECT_EQ(crypto_core_ed25519_is_valid_point(m.data()), 1);
    EXPECT_EQ(crypto_core_ed25519_is_valid_point(n.data()), 1);
    EXPECT_NE(m, n);
}

// A message is 33 bytes: a side byte, 0x41 for A or 0x42 for B, then the point. Each side finishes
// with the other's message, and both must derive the same key.
TEST(Spake2, SamePasswordAgrees) {
    for (const char* code : {"000000", "123456", "999999"}) {
        SCOPED_TRACE(code);
        Spake2 phone(SpakeSide::A, code);
        Spake2 pc(SpakeSide::B, code);
        EXPECT_EQ(phone.message().size(), 33u);
        EXPECT_EQ(phone.message()[0], 0x41);
        EXPECT_EQ(pc.message()[0], 0x42);
        auto k_phone = phone.finish(pc.message());
        auto k_pc = pc.finish(phone.message());
        ASSERT_TRUE(k_phone);
        ASSERT_TRUE(k_pc);
        EXPECT_EQ(*k_phone, *k_pc);
    }
}

// Two A-side runs with the same password must send different messages, so the message never
// depends on the password alone.
TEST(Spake2, FreshScalarsEachRun) {
    Spake2 first(SpakeSide::A, "123456");
    Spake2 second(SpakeSide::A, "123456");
    EXPECT_NE(first.message(), second.message());
}

// finish doesn't detect a wrong password. Both sides still get a key, and only the mismatch
// between the keys shows it.
TEST(Spake2, WrongPasswordDisagrees) {
    Spake2 phone(SpakeSide::A, "123456");
    Spake2 pc(SpakeSide::B, "123457");
    auto k_phone = phone.finish(pc.message());
    auto k_pc = pc.finish(phone.message());
    ASSERT_TRUE(k_phone);
    ASSERT_TRUE(k_pc);
    EXPECT_NE(*k_phone, *k_pc);
}

// The identity strings feed the derived key: one letter changed in the first identity is enough to
// make the keys differ.
TEST(Spake2, DifferentIdentitiesDisagree) {
    Spake2 phone(SpakeSide::A, "123456", "Trekmoor phone", "Trekmoor PC");
    Spake2 pc(SpakeSide::B, "123456", "Trekmoor phonf", "Trekmoor PC");
    EXPECT_NE(*phone.finish(pc.message()), *pc.finish(phone.message()));
}

// Each malformed message makes finish return no value. The good message afterwards still succeeds,
// so a refusal leaves the phone able to finish.
TEST(Spake2, RefusesMalformedMessages) {
    Spake2 phone(SpakeSide::A, "123456");
    Spake2 pc(SpakeSide::B, "123456");
    const SpakeMessage good = pc.message();

    auto with_point = [](std::uint8_t side, const std::vector<std::uint8_t>& point) {
        std::vector<std::uint8_t> m{side};
        m.insert(m.end(), point.begin(), point.end());
        return m;
    };
    std::vector<std::uint8_t> identity(32, 0);
    identity[0] = 1;  // (0, 1), the neutral element
    // y = 2 has no x on the curve.
    std::vector<std::uint8_t> not_on_curve(32, 0);
    not_on_curve[0] = 2;
    // The point of order 2, (0, -1).
    auto order_two = bytes_from_hex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
    // y = p (non-canonical encoding of y = 0).
    auto non_canonical = bytes_from_hex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
    // A valid point outside the main subgroup: the sum of a main-subgroup point and the
    // order-2 point.
    std::vector<std::uint8_t> mixed(32);
    {
        std::array<std::uint8_t, 32> base = spake2_point_m();
        ASSERT_EQ(crypto_core_ed25519_add(mixed.data(), base.data(), order_two.data()), 0);
    }

    // The length must be exactly 33, and the side byte must be the peer's: an A side accepts only
    // 0x42.
    std::vector<std::uint8_t> short_message(good.begin(), good.end() - 1);
    std::vector<std::uint8_t> long_message(good.begin(), good.end());
    long_message.push_back(0);
    std::vector<std::uint8_t> own_side(good.begin(), good.end());
    own_side[0] = 0x41;

    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> refused = {
        {"32 bytes", short_message},
        {"34 bytes", long_message},
        {"empty", {}},
        {"side byte of its own side", own_side},
        {"side byte 0x43", with_point(0x43, std::vector<std::uint8_t>(good.begin() + 1, good.end()))},
        {"identity point", with_point(0x42, identity)},
        {"not on the curve", with_point(0x42, not_on_curve)},
        {"small order", with_point(0x42, order_two)},
        {"non-canonical", with_point(0x42, non_canonical)},
        {"outside the main subgroup", with_point(0x42, mixed)},
    };
    for (const auto& [name, message] : refused) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(phone.finish(message));
    }
    EXPECT_TRUE(phone.finish(good));
    // Side B refuses a message with B's own byte.
    std::vector<std::uint8_t> phone_as_b(phone.message().begin(), phone.message().end());
    phone_as_b[0] = 0x42;
    EXPECT_FALSE(pc.finish(phone_as_b));
    EXPECT_TRUE(pc.finish(phone.message()));
}

}  // namespace
}  // namespace trekmoor::crypto
