// A device played by hand on one end of a sync connection: the greeting that opens every
// connection ("hello" both ways, then the channel's keys from the pairing's secret), so that
// a test can then send what a real device never would and see what the other side does.
#pragma once

#include <cstdint>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "crypto/crypto.hpp"
#include "sync/wire/channel.hpp"

namespace trekmoor::test_support {

struct HandPeer {
    std::string id;                                  // this device's id, sent as "from"
    crypto::Bytes secret;                            // the pairing's shared secret
    crypto::Bytes nonce = crypto::random_bytes(32);  // this side's nonce

    // This device's "hello" at protocol version `version`.
    Json hello(std::int64_t version = 1) const;

    // As the phone: sends "hello", reads the PC's and installs the channel keys. Answers the
    // PC's "hello".
    Result<Json> greet_pc(sync::wire::Channel& channel) const;

    // As the PC, once the phone's "hello" was read: answers with this "hello" and installs
    // the channel keys.
    Status answer_phone(sync::wire::Channel& channel, const Json& phone_hello) const;
};

}  // namespace trekmoor::test_support
