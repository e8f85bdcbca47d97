// libFuzzer target: the message parser, the field readers, expect_message's decision and
// the datagram readers ("here", "where", "nudge").
//
// Properties checked besides the sanitizers: the parser never accepts nesting deeper than
// 128 levels; a required string either is the member's text or the "left out" sentence;
// hex decoding and encoding round-trip.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sync/net/address.hpp"
#include "sync/net/net.hpp"
#include "sync/wire/channel.hpp"
#include "sync/wire/fields.hpp"
#include "sync/wire/hex.hpp"
#include "json_depth.hpp"

using namespace trekmoor;
using fuzzing::depth_of;
using namespace trekmoor::sync;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const crypto::ByteView bytes(data, size);
    auto parsed = wire::parse_message(bytes);
    if (parsed) {
        if (depth_of(*parsed) > wire::kMaxNesting) std::abort();
        const Json& message = *parsed;
        for (const char* field : {"t", "why", "from", "name", "pake", "mac", "nonce", "token", "digest"}) {
            auto text = wire::read_string(message, field);
            if (text) {
                if (message[field].get<std::string>() != *text) std::abort();
                auto decoded = wire::from_hex(*text);
                if (decoded && wire::from_hex(wire::to_hex(*decoded)).value() != *decoded) std::abort();
            } else if (text.error() != wire::left_out(field)) {
                std::abort();
            }
            (void)wire::read_hex(message, field);
        }
        for (const char* field : {"v", "schema", "port", "at", "now"}) (void)wire::read_count(message, field);
        (void)wire::message_type(message);
    }

    // expect_message on the same bytes as one clear frame.
    crypto::Bytes framed(4 + size);
    framed[0] = static_cast<std::uint8_t>(size >> 24);
    framed[1] = static_cast<std::uint8_t>(size >> 16);
    framed[2] = static_cast<std::uint8_t>(size >> 8);
    framed[3] = static_cast<std::uint8_t>(size);
    std::copy(data, data + size, framed.begin() + 4);
    wire::Channel channel(std::make_unique<wire::MemoryStream>(std::move(framed)));
    (void)wire::expect_message(channel, "result");

    // Datagram readers.
    const auto lan = *net::IpAddress::parse("192.168.1.20");
    (void)net::read_here(bytes, lan);
    (void)net::answer_where(bytes, lan, DeviceIdentity{"00000000000000000000000000000000", "PC"}, 47815, true);
    PeerRow pc;
    pc.id = "0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c";
    pc.role = "host";
    pc.secret = std::string(64, 'a');
    if (net::accept_nudge(bytes, {pc}, 1'767'225'600'000)) {
        // Accepting needs the MAC: a fuzzer finding one would be a forgery.
        std::abort();
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)net::Endpoint::parse(text);
    (void)net::clean_name(text);
    return 0;
}
