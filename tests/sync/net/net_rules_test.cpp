// Pure rules of discovery and connections: addresses, the own-network rule, name cleaning,
// "here" replies, answers to "where", and nudges.
#include <gtest/gtest.h>

#include "support/bytes.hpp"
#include "sync/net/address.hpp"
#include "sync/net/net.hpp"
#include "sync/pairing/pairing.hpp"
#include "sync/wire/fields.hpp"
#include "sync/wire/hex.hpp"

namespace trekmoor::sync::net {
namespace {

// A failed parse is recorded as a test failure but returns a default address, so the remaining
// cases still run.
IpAddress ip(const char* text) {
    auto parsed = IpAddress::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(IpAddress{});
}

TEST(Addresses, OwnNetworkRule) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"10.0.0.1", true},        {"10.255.255.255", true}, {"172.16.0.1", true},
        {"172.31.255.254", true},  {"172.15.0.1", false},    {"172.32.0.1", false},
        {"192.168.1.20", true},    {"192.169.1.1", false},   {"169.254.3.4", true},
        {"127.0.0.1", true},       {"127.8.9.10", true},     {"8.8.8.8", false},
        {"0.0.0.0", false},        {"255.255.255.255", false}, {"::1", true},
        {"::ffff:192.168.1.1", true}, {"::ffff:8.8.8.8", false}, {"fe80::1", false},
        {"fd00::1", false},        {"::", false},            {"2001:db8::1", false},
    };
    for (const auto& [text, own] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(on_own_network(ip(text)), own);
    }
}

TEST(Addresses, EndpointParsing) {
    struct Case {
        const char* text;
        bool ok;
        const char* canonical;
    };
    // Only literal addresses with a port from 0 to 65535 parse. IPv6 needs brackets, and bracketed
    // IPv4, host names, signs, empty ports and leading zeros are refused.
    const std::vector<Case> cases = {
        {"192.168.1.20:47815", true, "192.168.1.20:47815"},
        {"127.0.0.1:0", true, "127.0.0.1:0"},
        {"127.0.0.1:65535", true, "127.0.0.1:65535"},
        {"[::1]:80", true, "[::1]:80"},
        {"127.0.0.1:65536", false, ""},
        {"127.0.0.1", false, ""},
        {"pc", false, ""},
        {"pc:47815", false, ""},
        {"127.0.0.1:", false, ""},
        {"127.0.0.1:+5", false, ""},
        {"::1:80", false, ""},
        {"[127.0.0.1]:80", false, ""},
        {"01.2.3.4:5", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto e = Endpoint::parse(c.text);
        ASSERT_EQ(e.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(e->to_string(), c.canonical);
        }
    }
    // unmapped turns an IPv4-mapped IPv6 address into the plain IPv4 address, which prints without
    // the ::ffff: prefix.
    EXPECT_EQ(ip("::ffff:10.1.2.3").unmapped(), ip("10.1.2.3"));
    EXPECT_EQ(ip("::ffff:10.1.2.3").unmapped().to_string(), "10.1.2.3");
}

TEST(Addresses, ConnectRefusalsBeforeAnyPacket) {
    // Both connects fail on the address alone: a public address by the own-network rule, and a
    // name because it does not parse as an address.
    auto outside = connect("8.8.8.8:47815", std::chrono::seconds(1));
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error(), "Trekmoor only connects to devices on your own network.");
    auto text = connect("pc", std::chrono::seconds(1));
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), "“pc” isn't an address.");
}

TEST(Names, Cleaning) {
    const std::string seventy(70, 'a');
    // The leading tab is dropped and the remaining 70 characters are cut to 60.
    EXPECT_EQ(clean_name("\t" + seventy), std::string(60, 'a'));
    // The newline and the DEL byte are removed, while the apostrophe stays.
    EXPECT_EQ(clean_name("Asha's\nphone\x7f"), "Asha'sphone");
    EXPECT_EQ(clean_name("a\xc2\x85" "b"), "ab");            // U+0085 is a control character
    EXPECT_EQ(clean_name("Café"), "Café");
    // 60 characters, not bytes.
    std::string accents;
    // 61 é is 122 bytes and the result is 60 é, or 120 bytes, so the limit counts characters.
    for (int i = 0; i < 61; ++i) accents += "é";
    std::string sixty;
    for (int i = 0; i < 60; ++i) sixty += "é";
    EXPECT_EQ(clean_name(accents), sixty);
}

// ---- "here" replies ---------------------------------------------------------------------

TEST(Here, KeptAndDropped) {
    struct Case {
        const char* name;
        std::string datagram;
        const char* sender;
        bool kept;
    };
    // A reply is kept only when t is "here", id and name are text, port is an integer from 1 to
    // 65535, and the sender passes the own-network rule.
    const std::vector<Case> cases = {
        {"good", R"({"t":"here","v":1,"id":"p1","name":"Desk","port":47815,"pairing":true})", "192.168.1.5", true},
        {"port 0", R"({"t":"here","id":"p1","name":"Desk","port":0})", "192.168.1.5", false},
        {"port 70000", R"({"t":"here","id":"p1","name":"Desk","port":70000})", "192.168.1.5", false},
        {"port as text", R"({"t":"here","id":"p1","name":"Desk","port":"47815"})", "192.168.1.5", false},
        {"port with a fraction", R"({"t":"here","id":"p1","name":"Desk","port":47815.5})", "192.168.1.5", false},
        {"port 65535", R"({"t":"here","id":"p1","name":"Desk","port":65535})", "192.168.1.5", true},
        {"id missing", R"({"t":"here","name":"Desk","port":47815})", "192.168.1.5", false},
        {"name not text", R"({"t":"here","id":"p1","name":7,"port":47815})", "192.168.1.5", false},
        {"another type", R"({"t":"where","id":"p1","name":"Desk","port":47815})", "192.168.1.5", false},
        {"not JSON", "here", "192.168.1.5", false},
        {"public sender", R"({"t":"here","id":"p1","name":"Desk","port":47815})", "8.8.4.4", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_here(crypto::bytes_of(c.datagram), ip(c.sender)).has_value(), c.kept);
    }
}

TEST(Here, FieldsOfAKeptReply) {
    // The sender is IPv4-mapped, and the kept address uses its plain IPv4 form with the announced
    // port. The tab in the name is cleaned away.
    auto pc = read_here(crypto::bytes_of(R"({"t":"here","id":"p1","name":"Desk\tTop","port":50000,"pairing":"true"})"),
                        ip("::ffff:192.168.1.5"));
    ASSERT_TRUE(pc);
    EXPECT_EQ(pc->id, "p1");
    EXPECT_EQ(pc->name, "DeskTop");
    EXPECT_EQ(pc->address, "192.168.1.5:50000");
    EXPECT_FALSE(pc->pairing);  // only the JSON value true counts
    EXPECT_EQ(to_json(*pc), Json::parse(R"({"id":"p1","name":"DeskTop","address":"192.168.1.5:50000","pairing":false})"));
}

TEST(Where, AnsweredOnlyOnTheOwnNetwork) {
    const DeviceIdentity pc{"0123456789abcdef0123456789abcdef", "Desk"};
    const auto where = crypto::bytes_of(R"({"t":"where","v":1})");
    // A public asker gets no answer at all.
    EXPECT_FALSE(answer_where(where, ip("93.184.216.34"), pc, 47815, false));
    auto answer = answer_where(where, ip("192.168.1.20"), pc, 51234, true);
    ASSERT_TRUE(answer);
    // The answer carries this device's id and name with the port and pairing flag passed in, not
    // values from the question.
    EXPECT_EQ(*answer, Json::parse(R"({"t":"here","v":1,"id":"0123456789abcdef0123456789abcdef","name":"Desk","port":51234,"pairing":true})"));
    // "v" is not read.
    EXPECT_TRUE(answer_where(crypto::bytes_of(R"({"t":"where"})"), ip("10.0.0.2"), pc, 1, false));
    // Only an object whose t is "where" is answered.
    EXPECT_FALSE(answer_where(crypto::bytes_of(R"({"t":"here"})"), ip("10.0.0.2"), pc, 1, false));
    EXPECT_FALSE(answer_where(crypto::bytes_of(R"(["where"])"), ip("10.0.0.2"), pc, 1, false));
}

// ---- nudges ----------------------------------------------------------------------------

class Nudges : public ::testing::Test {
protected:
    const std::string pc_id = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
    // 32 bytes of one repeated value, shared by both rows returned from pcs.
    const std::vector<std::uint8_t> secret = std::vector<std::uint8_t>(32, 0x5a);
    const std::int64_t now = 1'767'225'600'000;  // 2026-01-01T00:00:00Z

    // Both rows share the secret but only the first has role "host", so the refused case "a
    // phone's id" shows a valid MAC alone is not enough.
    std::vector<PeerRow> pcs() const {
        PeerRow row;
        row.id = pc_id;
        row.role = "host";
        row.secret = wire::to_hex(secret);
        PeerRow phone = row;
        phone.id = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
        phone.role = "client";
        return {row, phone};
    }
    // The MAC written out by hand: HMAC over 8-byte lengths and parts.
    std::string mac_for(const std::string& from, std::int64_t at) const {
        // The time is covered as its decimal digits, so the same instant must give the same text
        // on both sides.
        const std::string digits = std::to_string(at);
        std::vector<std::uint8_t> covered;
        for (const std::string& part : {std::string("nudge"), from, digits}) {
            // Each part's length is written as 8 bytes, most significant first. For "nudge" that
            // is seven zero bytes and then 5, followed by the five letters.
            for (int i = 7; i >= 0; --i) covered.push_back(static_cast<std::uint8_t>((part.size() >> (8 * i)) & 0xff));
            covered.insert(covered.end(), part.begin(), part.end());
        }
        return wire::to_hex(crypto::hmac_sha256(secret, covered));
    }
    // at is a Json so tests can send text, fractions or out-of-range numbers in place of an
    // integer.
    std::string nudge(const std::string& from, Json at, const std::string& mac) const {
        return Json{{"t", "nudge"}, {"from", from}, {"at", at}, {"mac", mac}}.dump();
    }
    bool accepts(const std::string& datagram) const {
        // Every check uses the fixed now and the two rows from pcs.
        return accept_nudge(crypto::bytes_of(datagram), pcs(), now);
    }
};

TEST_F(Nudges, MacMatchesItsDefinition) {
    EXPECT_EQ(wire::to_hex(nudge_mac(secret, pc_id, now)), mac_for(pc_id, now));
}

TEST_F(Nudges, TimeWindow) {
    // Offsets up to 119,999 ms either side are accepted and 120,000 is not, so the window is
    // strictly under two minutes in each direction.
    for (std::int64_t offset : {0LL, 119'999LL, -119'999LL}) {
        SCOPED_TRACE(offset);
        EXPECT_TRUE(accepts(nudge(pc_id, now + offset, mac_for(pc_id, now + offset))));
    }
    for (std::int64_t offset : {120'000LL, -120'000LL, 3'600'000LL}) {
        SCOPED_TRACE(offset);
        EXPECT_FALSE(accepts(nudge(pc_id, now + offset, mac_for(pc_id, now + offset))));
    }
}

TEST_F(Nudges, RefusedShapes) {
    const std::string good_mac = mac_for(pc_id, now);
    std::string upper = good_mac;
    // The MAC is compared after decoding the hex, so upper-case digits still match.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(accepts(nudge(pc_id, now, upper)));  // hex in either case decodes
    const std::string phone_id = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
    // A nudge is refused for a MAC over another time or key, hex that doesn't decode, an unknown
    // or client id, an at that is text, fractional or beyond 64-bit signed range, the wrong type,
    // or text that isn't JSON.
    const std::vector<std::pair<const char*, std::string>> refused = {
        {"wrong mac", nudge(pc_id, now, mac_for(pc_id, now + 1))},
        {"mac not hex", nudge(pc_id, now, "zz")},
        {"mac of another key", nudge(pc_id, now, wire::to_hex(crypto::hmac_sha256(crypto::bytes_of("k"), crypto::bytes_of("x"))))},
        {"unknown PC", nudge("cccccccccccccccccccccccccccccccc", now, mac_for("cccccccccccccccccccccccccccccccc", now))},
        {"a phone's id", nudge(phone_id, now, mac_for(phone_id, now))},
        {"at as text", nudge(pc_id, std::to_string(now), good_mac)},
        {"at with a fraction", nudge(pc_id, static_cast<double>(now) + 0.5, good_mac)},
        {"huge at", R"({"t":"nudge","from":")" + pc_id + R"(","at":18446744073709551615,"mac":")" + good_mac + "\"}"},
        {"another type", R"({"t":"here","from":")" + pc_id + R"(","at":)" + std::to_string(now) + R"(,"mac":")" + good_mac + "\"}"},
        {"not JSON", "nudge"},
    };
    for (const auto& [name, datagram] : refused) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(accepts(datagram));
    }
}

}  // namespace
}  // namespace trekmoor::sync::net

namespace trekmoor::sync::pairing {
namespace {

TEST(PairingRules, CodesFromDraws) {
    // Draws are reduced modulo 1,000,000 and zero-padded to six digits, so 99,999 gives "099999".
    EXPECT_EQ(code_from_draw(0), "000000");
    EXPECT_EQ(code_from_draw(99'999), "099999");
    EXPECT_EQ(code_from_draw(1'000'000), "000000");
    // Draws from 4,294,000,000 up are refused. That leaves 0 to 4,293,999,999, which is exactly
    // 4,294 full runs of a million, so each code comes from the same number of draws.
    EXPECT_EQ(code_from_draw(4'293'999'999u), "999999");
    EXPECT_FALSE(code_from_draw(4'294'000'000u));
    EXPECT_FALSE(code_from_draw(4'294'967'295u));
}

TEST(PairingRules, TypedCodes) {
    struct Case {
        const char* typed;
        const char* digits;  // nullptr: refused
    };
    // All whitespace is dropped, including the no-break and ideographic spaces. What remains must
    // be exactly six ASCII digits, so other scripts' digits and full-width digits are refused.
    const std::vector<Case> cases = {
        {"123456", "123456"},
        {"123 456", "123456"},
        {" 12 34 56\n", "123456"},
        {"123\u00a0456", "123456"},   // no-break space
        {"123\u3000456", "123456"},   // ideographic space
        {"123-456", nullptr},
        {"12345", nullptr},
        {"1234567", nullptr},
        {"", nullptr},
        {"12345a", nullptr},
        {"\u0661\u0662\u0663\u0664\u0665\u0666", nullptr},  // Arabic-Indic digits
        {"１２３４５６", nullptr},                          // full-width digits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto r = normalize_code(c.typed);
        if (c.digits) {
            ASSERT_TRUE(r);
            EXPECT_EQ(*r, c.digits);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), "Type the 6 numbers shown on the PC.");
        }
    }
}

TEST(PairingRules, VersionSentences) {
    // The first flag puts the PC first in the opening sentence, and the second names the PC as the
    // device to update.
    EXPECT_EQ(version_sentence(true, true),
              "The PC and the phone have different versions of Trekmoor. Update Trekmoor on the PC, then they'll sync.");
    EXPECT_EQ(version_sentence(true, false),
              "The PC and the phone have different versions of Trekmoor. Update Trekmoor on the phone, then they'll sync.");
    EXPECT_EQ(version_sentence(false, true),
              "The phone and the PC have different versions of Trekmoor. Update Trekmoor on the PC, then they'll sync.");
}

TEST(PairingRules, SecretAndProofs) {
    crypto::Key k{};
    k[0] = 9;
    const auto info = crypto::bytes_of("Trekmoor pairing secret v1");
    // The pairing secret is HKDF with an empty salt, this info text and a 32-byte output.
    auto expected = *crypto::hkdf({}, k, info, 32);
    EXPECT_EQ(test_support::vec(pairing_secret(k)), expected);
    const std::vector<std::uint8_t> a(33, 0x41), b(33, 0x42);
    // A proof is a framed MAC over the role label, the two 33-byte values and the two strings, in
    // that order.
    EXPECT_EQ(proof(k, "phone", a, b, "p", "c"),
              wire::framed_mac(k, {crypto::bytes_of("phone"), a, b, crypto::bytes_of("p"), crypto::bytes_of("c")}));
    // Changing only the role label changes the proof, so a proof made for one side does not match
    // the other.
    EXPECT_NE(proof(k, "phone", a, b, "p", "c"), proof(k, "PC", a, b, "p", "c"));
}

}  // namespace
}  // namespace trekmoor::sync::pairing
