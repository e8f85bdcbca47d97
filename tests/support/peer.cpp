/*
 * Plays one end of a sync connection's greeting by hand. greet_pc, as the phone, sends this
 * device's hello and reads the PC's reply. answer_phone, as the PC, replies to a hello already
 * read. Both then install the channel keys from the shared secret and both nonces.
 */
#include "support/peer.hpp"

#include "sync/wire/fields.hpp"
#include "sync/wire/hex.hpp"

namespace trekmoor::test_support {

namespace wire = sync::wire;

Json HandPeer::hello(std::int64_t version) const {
    return Json{{"t", "hello"}, {"v", version}, {"from", id}, {"nonce", wire::to_hex(nonce)}};
}

Result<Json> HandPeer::greet_pc(wire::Channel& channel) const {
    if (auto sent = wire::send_message(channel, hello()); !sent) return sent.failure();
    auto reply = wire::receive_message(channel);
    if (!reply) return reply.failure();
    // A reply without a readable hex nonce ends the greeting before any key is installed.
    auto pc_nonce = wire::read_hex(*reply, "nonce");
    if (!pc_nonce) return pc_nonce.failure();
    // The phone's nonce goes first in both install_keys calls; the last argument is false here as
    // the phone and true in answer_phone as the PC.
    wire::install_keys(channel, secret, nonce, *pc_nonce, false);
    return *reply;
}

Status HandPeer::answer_phone(wire::Channel& channel, const Json& phone_hello) const {
    auto phone_nonce = wire::read_hex(phone_hello, "nonce");
    if (!phone_nonce) return phone_nonce.failure();
    // The answer goes out before install_keys, as the phone's hello did in greet_pc.
    if (auto sent = wire::send_message(channel, hello()); !sent) return sent;
    wire::install_keys(channel, secret, *phone_nonce, nonce, true);
    return ok_status();
}

}  // namespace trekmoor::test_support
