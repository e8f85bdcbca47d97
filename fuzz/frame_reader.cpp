// libFuzzer target: the frame reader of a Channel.
//
// The first input byte chooses the phase: even, a channel in the clear; odd, a channel
// with keys installed (a fixed secret and nonces, as the PC). The rest is what the other
// device sent: frames are read and parsed until the first failure. Properties checked:
// no crash or sanitizer report, a refused length never allocates its body, and every
// failure is one of the channel's own sentences.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sync/wire/channel.hpp"

using namespace trekmoor;
using namespace trekmoor::sync::wire;

namespace {

bool known_failure(const std::string& message) {
    return message == kCutOff || message == kBadKey || message == kTooMuchAtOnce || message == kUnreadable ||
           message == kTooManyMessages;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool keyed = (data[0] & 1) != 0;
    auto stream = std::make_unique<MemoryStream>(crypto::Bytes(data + 1, data + size));
    Channel channel(std::move(stream));
    if (keyed) {
        const crypto::Bytes secret(32, 0x11), phone_nonce(32, 0x22), pc_nonce(32, 0x33);
        install_keys(channel, secret, phone_nonce, pc_nonce, true);
    }
    for (int frames = 0; frames < 64; ++frames) {
        auto message = receive_message(channel);
        if (!message) {
            if (!known_failure(message.error())) std::abort();
            break;
        }
        if (channel.receive_limit() != kClearReceiveLimit && channel.receive_limit() != kSealedReceiveLimit) std::abort();
        (void)message_type(*message);
        // What was received serialises again.
        (void)serialize_message(*message);
    }
    return 0;
}
