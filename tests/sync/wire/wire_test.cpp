// The channel: frames, limits, sealing, counters, parsing, expect_message, errors, hex,
// field readers and framed_mac.
#include <gtest/gtest.h>

#include <limits>

#include "crypto/crypto.hpp"
#include "sync/wire/channel.hpp"
#include "sync/wire/fields.hpp"
#include "sync/wire/hex.hpp"
#include "support/bytes.hpp"

namespace trekmoor::sync::wire {
namespace {

using test_support::bytes_from_hex;

// Writes a four-byte big-endian length, then the body. The length need not match the body, so
// tests can announce more bytes than they send: 65,537 becomes 00 01 00 01.
std::vector<std::uint8_t> frame(std::uint32_t length, const std::vector<std::uint8_t>& body = {}) {
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                                  static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Builds a frame whose announced length equals the text's size.
std::vector<std::uint8_t> frame_of(std::string_view text) {
    return frame(static_cast<std::uint32_t>(text.size()), test_support::bytes_of(text));
}

// A channel reading from the given bytes; its stream is reachable for its output.
struct MemChannel {
    // A non-owning pointer into the stream that channel owns, kept so tests can feed input and
    // inspect output after the stream moves into the channel.
    MemoryStream* stream;
    Channel channel;
    explicit MemChannel(std::vector<std::uint8_t> input = {})
        : MemChannel(std::make_unique<MemoryStream>(std::move(input))) {}
    // stream is declared before channel, so s.get() runs before std::move(s) empties s. Swapping
    // the two fields would store a null pointer.
    explicit MemChannel(std::unique_ptr<MemoryStream> s) : stream(s.get()), channel(std::move(s)) {}
};

// Two channels with keys installed as phone and PC, joined by hand: call pass() to move
// what one wrote into the other's input.
struct KeyedPair {
    MemChannel phone;
    MemChannel pc;
    // Fixed 32-byte secret and nonces let derive() recompute the very keys install_keys produces.
    std::vector<std::uint8_t> secret = std::vector<std::uint8_t>(32, 7);
    std::vector<std::uint8_t> phone_nonce = std::vector<std::uint8_t>(32, 1);
    std::vector<std::uint8_t> pc_nonce = std::vector<std::uint8_t>(32, 2);
    // Both sides get the same material in the same order. Only the last flag differs, and it picks
    // which direction each side sends in.
    KeyedPair() {
        install_keys(phone.channel, secret, phone_nonce, pc_nonce, false);
        install_keys(pc.channel, secret, phone_nonce, pc_nonce, true);
    }
    static void pass(MemChannel& from, MemChannel& to) { to.stream->append_input(from.stream->take_output()); }
};

// The keys derived independently with the crypto routines.
crypto::Key derive(const KeyedPair& pair, std::string_view label) {
    // The salt is the phone's nonce followed by the PC's, 64 bytes in all. The secret is the input
    // key material and the label is the info. The 32 output bytes are copied into a Key.
    std::vector<std::uint8_t> salt = pair.phone_nonce;
    salt.insert(salt.end(), pair.pc_nonce.begin(), pair.pc_nonce.end());
    auto okm = *crypto::hkdf(salt, pair.secret, crypto::bytes_of(label), 32);
    crypto::Key key{};
    std::copy(okm.begin(), okm.end(), key.begin());
    return key;
}

// ---- hex ----------------------------------------------------------------------------

TEST(Hex, DecodeCases) {
    struct Case {
        const char* text;
        bool ok;
        std::vector<std::uint8_t> bytes;
    };
    // The cases cover mixed case, an empty string, a non-hex digit, an odd length, a leading
    // space, a 0x prefix and a sign. Only the first three are accepted.
    const std::vector<Case> cases = {
        {"0A0b", true, {0x0a, 0x0b}},
        {"", true, {}},
        {"ffFF00", true, {0xff, 0xff, 0x00}},
        {"0g", false, {}},
        {"abc", false, {}},
        {" 0a", false, {}},
        {"0x0a", false, {}},
        {"+1", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto out = from_hex(c.text);
        ASSERT_EQ(out.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*out, c.bytes);
        } else {
            // Every refusal, whatever its cause, carries this one message.
            EXPECT_EQ(out.error(), "Not a hex string.");
        }
    }
}

TEST(Hex, EncodeLowerCase) {
    const std::vector<std::uint8_t> bytes{0xab, 0x01};
    EXPECT_EQ(to_hex(bytes), "ab01");
    EXPECT_EQ(to_hex({}), "");
    // Mixed case is accepted. The second string has 31 characters, not 32, and the third ends in a
    // non-hex character.
    EXPECT_TRUE(is_hex_of_length("0123456789abcdefABCDEF0123456789", 32));
    EXPECT_FALSE(is_hex_of_length("0123456789abcdefABCDEF012345678", 32));
    EXPECT_FALSE(is_hex_of_length("0123456789abcdefABCDEF012345678g", 32));
}

// ---- framed_mac and field readers --------------------------------------------------

TEST(FramedMac, CoversLengthPrefixedParts) {
    const auto key = test_support::bytes_of("key");
    // Each part is preceded by its length as eight big-endian bytes: 00..01 then 'a' (0x61), then
    // eight zero bytes for the empty part.
    auto covered = bytes_from_hex("00 00 00 00 00 00 00 01 61 00 00 00 00 00 00 00 00");
    EXPECT_EQ(test_support::vec(framed_mac(key, {crypto::bytes_of("a"), crypto::bytes_of("")})),
              test_support::vec(crypto::hmac_sha256(key, covered)));
    // Moving a byte between parts changes the MAC.
    EXPECT_NE(framed_mac(key, {crypto::bytes_of("ab"), crypto::bytes_of("c")}),
              framed_mac(key, {crypto::bytes_of("a"), crypto::bytes_of("bc")}));
}

TEST(Fields, RequiredStringAndCount) {
    // big holds 18446744073709551615, the largest unsigned 64-bit value.
    const Json message = Json::parse(R"({"s":"x","n":5,"neg":-3,"f":1.5,"txt":"7","big":18446744073709551615})");
    EXPECT_EQ(*read_string(message, "s"), "x");
    // A number where a string is wanted, a missing key and a message that is not an object all get
    // the same "left out" text.
    EXPECT_EQ(read_string(message, "n").error(), "The other device left out “n”.");
    EXPECT_EQ(read_string(message, "missing").error(), "The other device left out “missing”.");
    EXPECT_EQ(read_string(Json::array(), "s").error(), "The other device left out “s”.");
    EXPECT_EQ(read_count(message, "n"), 5u);
    // read_count yields 0 for negative, fractional, textual and missing values, and passes the
    // full unsigned 64-bit maximum through.
    EXPECT_EQ(read_count(message, "neg"), 0u);
    EXPECT_EQ(read_count(message, "f"), 0u);
    EXPECT_EQ(read_count(message, "txt"), 0u);
    EXPECT_EQ(read_count(message, "missing"), 0u);
    EXPECT_EQ(read_count(message, "big"), 18446744073709551615u);
    const Json hex = Json::parse(R"({"h":"0A0b","bad":"0g"})");
    EXPECT_EQ(*read_hex(hex, "h"), (std::vector<std::uint8_t>{0x0a, 0x0b}));
    // A malformed value keeps the hex decoder's message, while a missing key gets the "left out"
    // message.
    EXPECT_EQ(read_hex(hex, "bad").error(), "Not a hex string.");
    EXPECT_EQ(read_hex(hex, "none").error(), "The other device left out “none”.");
}

// ---- frames in the clear -------------------------------------------------------------

TEST(Frames, ClearRoundTripIsCompactJson) {
    MemChannel a;
    ASSERT_TRUE(send_message(a.channel, Json{{"t", "hello"}, {"v", 1}, {"list", {1, 2}}}));
    const auto& out = a.stream->output();
    // The expected text keeps the keys in the order they were given and has no spaces, so sent
    // messages are compact and in insertion order.
    const std::string text = R"({"t":"hello","v":1,"list":[1,2]})";
    // The output is exactly the four-byte header plus the text, with nothing after it.
    EXPECT_EQ(out, frame_of(text));
    MemChannel b(out);
    auto got = receive_message(b.channel);
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)["t"], "hello");
}

TEST(Frames, ClearLimitRefusesBeforeReading) {
    // Announces 65,537 bytes but sends none: refused by the limit, not by the cut-off read.
    MemChannel over(frame(65'537));
    auto r = receive_message(over.channel);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The other device sent too much at once.");

    // Exactly 65,536 bytes are read.
    std::string text = "\"" + std::string(65'534, 'x') + "\"";
    ASSERT_EQ(text.size(), 65'536u);
    MemChannel at(frame_of(text));
    auto ok = receive_message(at.channel);
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->get<std::string>().size(), 65'534u);
}

TEST(Frames, ReadFailuresAreCutOff) {
    // The inputs are nothing at all, two of the four header bytes, and a header announcing 10
    // bytes followed by only 4. Each ends in the cut-off message.
    for (const auto& input : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{0, 0},
                              frame(10, test_support::bytes_of("{\"t\""))}) {
        MemChannel c(input);
        auto r = receive_message(c.channel);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "The connection was cut off.");
    }
}

TEST(Frames, ParsingRules) {
    struct Case {
        const char* name;
        std::string text;
        bool ok;
    };
    // 128 nested arrays are the deepest accepted; one more level is refused.
    const std::string deep128 = std::string(128, '[') + std::string(128, ']');
    const std::string deep129 = std::string(129, '[') + std::string(129, ']');
    // Trailing white space is allowed but any other trailing text is refused. A bare scalar is
    // accepted, and invalid UTF-8 and comments are refused.
    const std::vector<Case> cases = {
        {"object then white space", "{\"t\":\"x\"} \t\r\n", true},
        {"object then text", "{\"t\":\"x\"} x", false},
        {"two objects", "{\"t\":\"x\"}{}", false},
        {"not JSON", "hello", false},
        {"empty body", "", false},
        {"a bare number is a value", "42", true},
        {"128 levels", deep128, true},
        {"129 levels", deep129, false},
        {"brackets inside a string do not nest", "[\"" + std::string(200, '[') + "\"]", true},
        {"invalid UTF-8", "\"\xff\"", false},
        {"comment", "{} // c", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemChannel ch(frame_of(c.text));
        auto r = receive_message(ch.channel);
        EXPECT_EQ(r.ok(), c.ok);
        if (!c.ok) {
            // Every parse refusal carries this one message.
            EXPECT_EQ(r.error(), "The other device sent a message this version can't read.");
        }
    }
    // Nesting of objects counts as well.
    std::string objects;
    // 129 objects are each opened with a key "a" and closed after the innermost 1, checked through
    // parse_message directly on the bytes.
    for (int i = 0; i < 129; ++i) objects += "{\"a\":";
    objects += "1" + std::string(129, '}');
    EXPECT_FALSE(parse_message(test_support::bytes_of(objects)));
}

TEST(Frames, TooMuchToSend) {
    MemChannel at;
    // A body of exactly kMaxSendBody goes out with its 4-byte header. One byte more is refused.
    std::string exact(kMaxSendBody, ' ');
    ASSERT_TRUE(at.channel.write_frame(crypto::bytes_of(exact)));
    EXPECT_EQ(at.stream->output().size(), kMaxSendBody + 4);
    MemChannel over;
    std::string more(kMaxSendBody + 1, ' ');
    auto r = over.channel.write_frame(crypto::bytes_of(more));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "There's too much to send in one go.");
    // The refusal comes before anything is written, so no partial frame reaches the stream.
    EXPECT_TRUE(over.stream->output().empty());
}

// ---- sealed frames ---------------------------------------------------------------------

TEST(Sealed, CounterNoncesAndDirectionKeys) {
    KeyedPair pair;
    // The phone's first two frames use counters 0 and 1 under the phone-to-PC key.
    ASSERT_TRUE(send_message(pair.phone.channel, Json{{"t", "sync"}}));
    ASSERT_TRUE(send_message(pair.phone.channel, Json{{"t", "changes"}}));
    const auto out = pair.phone.stream->output();
    const crypto::Key p2c = derive(pair, "Trekmoor sync v1 phone to PC");
    // Reads the first frame's announced length from its big-endian header, which tells where the
    // second frame begins.
    const std::uint32_t first_len = (std::uint32_t{out[0]} << 24) | (out[1] << 16) | (out[2] << 8) | out[3];
    std::vector<std::uint8_t> body1(out.begin() + 4, out.begin() + 4 + first_len);
    // The second body starts after both 4-byte headers, at 8 plus the first frame's length.
    std::vector<std::uint8_t> body2(out.begin() + 8 + first_len, out.end());
    crypto::Nonce zero{};
    crypto::Nonce one{};
    // The 12-byte nonce holds the counter in big-endian in its last eight bytes, so byte 11 is the
    // lowest one. The check below shows 0x0102030405060708 landing after four zero bytes.
    one[11] = 1;
    auto opened1 = crypto::aead_open(p2c, zero, body1);
    ASSERT_TRUE(opened1);
    EXPECT_EQ(std::string(opened1->begin(), opened1->end()), R"({"t":"sync"})");
    auto opened2 = crypto::aead_open(p2c, one, body2);
    ASSERT_TRUE(opened2);
    EXPECT_EQ(std::string(opened2->begin(), opened2->end()), R"({"t":"changes"})");
    EXPECT_EQ(nonce_for(0), zero);
    EXPECT_EQ(nonce_for(1), one);
    EXPECT_EQ(test_support::vec(nonce_for(0x0102030405060708ull)), bytes_from_hex("00000000 0102030405060708"));

    // The PC opens both in order.
    KeyedPair::pass(pair.phone, pair.pc);
    EXPECT_EQ((*receive_message(pair.pc.channel))["t"], "sync");
    EXPECT_EQ((*receive_message(pair.pc.channel))["t"], "changes");
    // And answers under the PC-to-phone key.
    ASSERT_TRUE(send_message(pair.pc.channel, Json{{"t", "base"}}));
    const crypto::Key c2p = derive(pair, "Trekmoor sync v1 PC to phone");
    const auto reply = pair.pc.stream->output();
    // The PC's first reply also opens with counter zero: each direction has its own key and its
    // own counter.
    auto opened = crypto::aead_open(c2p, zero, std::vector<std::uint8_t>(reply.begin() + 4, reply.end()));
    ASSERT_TRUE(opened);
    KeyedPair::pass(pair.pc, pair.phone);
    EXPECT_EQ((*receive_message(pair.phone.channel))["t"], "base");
}

// The bytes the phone side has written so far; the in-place test uses it to find where its large
// frames begin.
std::size_t pair_output_size(const KeyedPair& pair) { return pair.phone.stream->output().size(); }

TEST(Sealed, FramesSealedInPlaceAreTheSameFrames) {
    // Plaintexts around the sizes where reading switches to large pages, and an empty one.
    for (const std::size_t size : {std::size_t{0}, std::size_t{17}, std::size_t{(2u << 20) - 40}, std::size_t{5u << 20}}) {
        SCOPED_TRACE(size);
        std::string text = "\"" + std::string(size, 'q') + "\"";
        // A letter is placed every 4,093 bytes from index 1 so the body is not uniform. The
        // closing quote is never touched, so the text stays a JSON string.
        for (std::size_t i = 1; i + 1 < text.size(); i += 4093) text[i] = static_cast<char>('a' + i % 26);
        const std::string original = text;
        // Both pairs share keys and counters, so the copied write and the in-place write must
        // produce identical bytes.
        KeyedPair copied;
        KeyedPair in_place;
        // A first small frame, after which the receiving side takes frames of many MiB.
        for (KeyedPair* pair : {&copied, &in_place}) ASSERT_TRUE(send_message(pair->phone.channel, Json{{"t", "sync"}}));
        const std::size_t first = pair_output_size(in_place);
        for (int frame = 0; frame < 2; ++frame) {  // the second under the next counter
            ASSERT_TRUE(copied.phone.channel.write_frame(crypto::bytes_of(original)));
            text = original;
            ASSERT_TRUE(in_place.phone.channel.write_frame_in_place(
                {reinterpret_cast<std::uint8_t*>(text.data()), text.size()}));
            // write_frame_in_place encrypts the caller's buffer itself, so the text no longer
            // equals the original, even for the two-byte empty string.
            EXPECT_NE(text, original) << "sealed where it lay";
        }
        const auto bytes = in_place.phone.stream->output();
        // The outputs match byte for byte, headers and both counters included.
        EXPECT_EQ(bytes, copied.phone.stream->output());
        KeyedPair::pass(in_place.phone, in_place.pc);
        ASSERT_TRUE(receive_message(in_place.pc.channel));
        for (int frame = 0; frame < 2; ++frame) {
            // read_frame hands back the raw plaintext without parsing it.
            auto got = in_place.pc.channel.read_frame();
            ASSERT_TRUE(got) << got.error();
            EXPECT_EQ(std::string(got->begin(), got->end()), original);
        }
        // A damaged byte anywhere in the sealed body is refused.
        KeyedPair damaged;
        auto body = bytes;
        // The offset skips the first small frame and the 4-byte header of the first large frame,
        // then lands halfway into its ciphertext.
        body[first + 4 + text.size() / 2] ^= 0x01;
        damaged.pc.stream->append_input(body);
        ASSERT_TRUE(receive_message(damaged.pc.channel));
        // Opening failures report the short code "bad-key" rather than a sentence.
        EXPECT_EQ(damaged.pc.channel.read_frame().error(), "bad-key");
    }
    // Without keys the bytes go out as they are.
    MemChannel clear;
    std::string text = R"({"t":"hello"})";
    // Without keys, the buffer goes out unchanged after the header.
    ASSERT_TRUE(clear.channel.write_frame_in_place({reinterpret_cast<std::uint8_t*>(text.data()), text.size()}));
    EXPECT_EQ(clear.stream->output(), frame_of(R"({"t":"hello"})"));
}

TEST(Sealed, BadKeyCases) {
    {
        SCOPED_TRACE("body shorter than the tag");
        KeyedPair pair;
        pair.pc.stream->append_input(frame(15, std::vector<std::uint8_t>(15, 0)));
        // The 15 bytes arrive in full, so the refusal is bad-key rather than cut-off.
        auto r = receive_message(pair.pc.channel);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "bad-key");
    }
    {
        SCOPED_TRACE("sealed with the other direction's key");
        KeyedPair pair;
        ASSERT_TRUE(send_message(pair.phone.channel, Json{{"t", "sync"}}));
        // Fed back to the phone itself, whose receive key is the PC-to-phone key.
        pair.phone.stream->append_input(pair.phone.stream->take_output());
        auto r = receive_message(pair.phone.channel);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "bad-key");
    }
    {
        SCOPED_TRACE("a clear frame after keys");
        KeyedPair pair;
        // The padding takes the body well past the 15 bytes of the first case, so this refusal
        // does not rest on a short body.
        pair.pc.stream->append_input(frame_of(R"({"t":"sync","padding":"0123456789"})"));
        EXPECT_EQ(receive_message(pair.pc.channel).error(), "bad-key");
    }
    {
        SCOPED_TRACE("the counter is consumed by a failed frame");
        KeyedPair pair;
        ASSERT_TRUE(send_message(pair.phone.channel, Json{{"t", "first"}}));
        ASSERT_TRUE(send_message(pair.phone.channel, Json{{"t", "second"}}));
        auto out = pair.phone.stream->take_output();
        // Byte 10 lies past the first frame's 4-byte header, inside its ciphertext.
        out[10] ^= 0x40;  // damage the first frame's ciphertext
        pair.pc.stream->append_input(out);
        EXPECT_EQ(receive_message(pair.pc.channel).error(), "bad-key");
        // The failed frame still advances the receive counter to 1, so the second frame, sealed
        // under counter 1, opens.
        EXPECT_EQ(pair.pc.channel.receive_counter(), 1u);
        auto second = receive_message(pair.pc.channel);
        ASSERT_TRUE(second) << second.error();
        EXPECT_EQ((*second)["t"], "second");
    }
}

TEST(Sealed, ReceiveLimitRisesAfterFirstOpenedFrame) {
    KeyedPair pair;
    // Before a sealed frame opened, the clear limit holds even with keys.
    pair.pc.stream->append_input(frame(65'537));
    EXPECT_EQ(receive_message(pair.pc.channel).error(), "The other device sent too much at once.");

    KeyedPair fresh;
    ASSERT_TRUE(send_message(fresh.phone.channel, Json{{"t", "sync"}}));
    // A body of exactly 67,108,864 bytes: plaintext of that size less the tag.
    std::string big = "\"" + std::string(kSealedReceiveLimit - crypto::kTagBytes - 2, 'x') + "\"";
    ASSERT_TRUE(fresh.phone.channel.write_frame(crypto::bytes_of(big)));
    KeyedPair::pass(fresh.phone, fresh.pc);
    // Opening this small frame is what raises the receive limit.
    ASSERT_TRUE(receive_message(fresh.pc.channel));
    EXPECT_EQ(fresh.pc.channel.receive_limit(), kSealedReceiveLimit);
    auto got = receive_message(fresh.pc.channel);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->get<std::string>().size(), big.size() - 2);
    // One byte over the sealed limit is refused before any of it is read.
    fresh.pc.stream->append_input(frame(67'108'865));
    EXPECT_EQ(receive_message(fresh.pc.channel).error(), "The other device sent too much at once.");
}

TEST(Sealed, TooManyMessages) {
    KeyedPair pair;
    const std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
    // The send counter starts at one below the maximum. The first send uses it and leaves the
    // counter at the maximum, and the next send is refused.
    pair.phone.channel.set_counters_for_testing(last - 1, 0);
    EXPECT_TRUE(send_message(pair.phone.channel, Json{{"t", "x"}}));
    auto r = send_message(pair.phone.channel, Json{{"t", "x"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Too many messages.");

    KeyedPair other;
    // With the PC's receive counter at the maximum, an incoming frame is refused with the same
    // message.
    other.pc.channel.set_counters_for_testing(0, last);
    ASSERT_TRUE(send_message(other.phone.channel, Json{{"t", "x"}}));
    KeyedPair::pass(other.phone, other.pc);
    EXPECT_EQ(receive_message(other.pc.channel).error(), "Too many messages.");
}

TEST(Sealed, ReinstallingStartsCountersAgain) {
    KeyedPair pair;
    ASSERT_TRUE(send_message(pair.phone.channel, Json{{"t", "x"}}));
    EXPECT_EQ(pair.phone.channel.send_counter(), 1u);
    // Installing keys again resets the send counter to 0 and keeps the channel keyed.
    install_keys(pair.phone.channel, pair.secret, pair.phone_nonce, pair.pc_nonce, false);
    EXPECT_EQ(pair.phone.channel.send_counter(), 0u);
    EXPECT_TRUE(pair.phone.channel.has_keys());
}

// ---- expect_message and send_error -----------------------------------------------------

TEST(Expect, Cases) {
    struct Case {
        const char* name;
        std::string received;
        bool ok;
        std::string error;
    };
    // A string "why" is passed through, and any other error gets the generic stop text. Anything
    // else that is not an object with the expected string "t" is called unexpected, while
    // unparsable input keeps the parse message.
    const std::vector<Case> cases = {
        {"the expected type", R"({"t":"result","x":1})", true, ""},
        {"error with why", R"({"t":"error","why":"The PC couldn't save the sync: disk full"})", false,
         "The PC couldn't save the sync: disk full"},
        {"error without why", R"({"t":"error"})", false, "The other device stopped the sync."},
        {"error with a non-string why", R"({"t":"error","why":5})", false, "The other device stopped the sync."},
        {"another type", R"({"t":"done"})", false, "The other device answered something unexpected."},
        {"no type", R"({"x":"result"})", false, "The other device answered something unexpected."},
        {"type not a string", R"({"t":1})", false, "The other device answered something unexpected."},
        {"not an object", R"(["result"])", false, "The other device answered something unexpected."},
        {"unreadable", R"({"t":"result"}x)", false, "The other device sent a message this version can't read."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemChannel ch(frame_of(c.received));
        auto r = expect_message(ch.channel, "result");
        ASSERT_EQ(r.ok(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

TEST(SendError, SendsAndFailsWithTheSameText) {
    MemChannel ch;
    // The Failure carries the same text that went out. Extra fields follow "t" and "why" in the
    // sent frame.
    Failure f = send_error(ch.channel, "The phone sent a bad greeting.", Json{{"from", "abc"}});
    EXPECT_EQ(f.message, "The phone sent a bad greeting.");
    EXPECT_EQ(ch.stream->output(), frame_of(R"({"t":"error","why":"The phone sent a bad greeting.","from":"abc"})"));

    // A failure to send is ignored.
    struct Broken : ByteStream {
        // Both operations fail, which shows that send_error still returns its failure when nothing
        // can be sent.
        Status read_exact(std::span<std::uint8_t>) override { return end_of_stream(); }
        Status write_all(crypto::ByteView) override { return end_of_stream(); }
    };
    Channel broken(std::make_unique<Broken>());
    EXPECT_EQ(send_error(broken, "x").message, "x");
}

TEST(IoFailures, Mapping) {
    struct Case {
        std::errc error;
        const char* expected;
    };
    // Resets, aborts and broken pipes read as cut off. Timeouts and would-block read as no answer.
    const std::vector<Case> cases = {
        {std::errc::connection_reset, "The connection was cut off."},
        {std::errc::connection_aborted, "The connection was cut off."},
        {std::errc::broken_pipe, "The connection was cut off."},
        {std::errc::timed_out, "The other device stopped answering."},
        {std::errc::operation_would_block, "The other device stopped answering."},
        {std::errc::resource_unavailable_try_again, "The other device stopped answering."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(io_failure(std::make_error_code(c.error)).message, c.expected);
    }
    const auto other = std::make_error_code(std::errc::network_unreachable);
    // Any other code gets "The connection failed: " followed by the system's message.
    EXPECT_EQ(io_failure(other).message, "The connection failed: " + other.message());
    // End of stream shares the cut-off text used for a reset.
    EXPECT_EQ(end_of_stream().message, "The connection was cut off.");
}

}  // namespace
}  // namespace trekmoor::sync::wire
