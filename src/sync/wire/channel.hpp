// The message channel of one sync or pairing connection: framing, sealing, messages.
//
// Wire format (both directions, both phases):
//
//   stream   = *frame
//   frame    = length body
//   length   = 4OCTET                 ; N, unsigned 32-bit big-endian
//   body     = N OCTET                ; clear phase:  the UTF-8 JSON text of one message
//                                     ; sealed phase: ChaCha20-Poly1305(JSON) || 16-byte tag
//   message  = JSON object with a string member "t" naming its type (key order free)
//   error    = {"t":"error","why":sentence[,"from":device id]}
//
// Sealed phase (after install_keys, for good):
//   nonce(c) = 4 zero octets || c as 8 octets big-endian, c = this direction's counter
//              (0 for the first sealed frame each way); empty associated data
//   salt     = phone hello nonce (32) || PC hello nonce (32)
//   PRK      = HKDF-Extract(salt, pairing secret (32 bytes))
//   key(p2c) = HKDF-Expand(PRK, "Trekmoor sync v1 phone to PC", 32)
//   key(c2p) = HKDF-Expand(PRK, "Trekmoor sync v1 PC to phone", 32)
//   PC: sends with key(c2p), receives with key(p2c); the phone the other way round.
//
// Limits: a received N above the receive limit is refused before the body is read; the
// limit is 65,536 until a sealed frame has opened, then 67,108,864. A body longer than
// 67,108,864 bytes is never sent. Received JSON may nest at most 128 levels and only JSON
// white space may follow the value. A counter at 2^64 - 1 refuses further frames.
//
// A Channel belongs to one thread at a time and is not reused after a failure.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "crypto/crypto.hpp"
#include "sync/wire/stream.hpp"

namespace trekmoor::sync::wire {

inline constexpr std::uint64_t kClearReceiveLimit = 65'536;
inline constexpr std::uint64_t kSealedReceiveLimit = 67'108'864;
inline constexpr std::uint64_t kMaxSendBody = 67'108'864;
inline constexpr std::size_t kMaxNesting = 128;

inline constexpr std::string_view kLabelPhoneToPc = "Trekmoor sync v1 phone to PC";
inline constexpr std::string_view kLabelPcToPhone = "Trekmoor sync v1 PC to phone";
static_assert(kLabelPhoneToPc.size() == 28 && kLabelPcToPhone.size() == 28);

inline constexpr std::string_view kBadKey = "bad-key";
inline constexpr std::string_view kTooMuchAtOnce = "The other device sent too much at once.";
inline constexpr std::string_view kTooMuchToSend = "There's too much to send in one go.";
inline constexpr std::string_view kTooManyMessages = "Too many messages.";
inline constexpr std::string_view kEncryptFailed = "Encrypting a message failed.";
inline constexpr std::string_view kUnreadable = "The other device sent a message this version can't read.";
inline constexpr std::string_view kStoppedTheSync = "The other device stopped the sync.";
inline constexpr std::string_view kUnexpected = "The other device answered something unexpected.";

// The nonce for counter value c.
crypto::Nonce nonce_for(std::uint64_t counter);

class Channel {
public:
    explicit Channel(std::unique_ptr<ByteStream> stream);
    ~Channel();
    Channel(Channel&&) noexcept;
    Channel& operator=(Channel&&) = delete;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    ByteStream& stream() { return *stream_; }

    // One frame: the plaintext is sealed when keys are installed. Failures are sentences.
    Status write_frame(crypto::ByteView plaintext);
    // write_frame for bytes the caller gives up: they are sealed where they are (and hold
    // the sealed text afterwards), so a message of many MiB is not copied.
    Status write_frame_in_place(std::span<std::uint8_t> plaintext);
    // One frame, opened when keys are installed; "bad-key" when it does not open. A large
    // frame is opened where it was read.
    Result<crypto::Bytes> read_frame();

    // Fills both slots (wiping old keys), counters at 0.
    void install(const crypto::Key& send_key, const crypto::Key& receive_key);
    bool has_keys() const { return send_.has_value(); }
    std::uint64_t receive_limit() const { return receive_limit_; }
    std::uint64_t send_counter() const { return send_ ? send_->counter : 0; }
    std::uint64_t receive_counter() const { return receive_ ? receive_->counter : 0; }
    // Tests only: moves the counters (e.g. to 2^64 - 1).
    void set_counters_for_testing(std::uint64_t send, std::uint64_t receive);

private:
    struct Slot {
        crypto::Key key{};
        std::uint64_t counter = 0;
    };
    void wipe_keys();

    std::unique_ptr<ByteStream> stream_;
    std::optional<Slot> send_;
    std::optional<Slot> receive_;
    std::uint64_t receive_limit_ = kClearReceiveLimit;
};

// Compact JSON text of a message (invalid UTF-8 in strings is replaced, never thrown).
std::string serialize_message(const Json& message);
// Parses one JSON value: at most 128 levels of nesting, only white space after it.
// Fails with kUnreadable.
Result<Json> parse_message(crypto::ByteView bytes);

Status send_message(Channel& channel, const Json& message);
Result<Json> receive_message(Channel& channel);
// receive_message, then: an object whose "t" is `type` is returned; an "error" fails with
// its "why" (or kStoppedTheSync without a string "why"); anything else fails with
// kUnexpected. Receive failures pass on unchanged.
Result<Json> expect_message(Channel& channel, std::string_view type);
// Sends {"t":"error","why":text} plus the members of `extra` (an object), ignoring a
// failure to send, and answers the failure `text` so callers can `return send_error(...)`.
Failure send_error(Channel& channel, std::string text, const Json& extra = Json::object());

// Derives and installs both keys (see the grammar above). The secret is the 32-byte
// pairing secret; the nonces are the two hello nonces.
void install_keys(Channel& channel, crypto::ByteView secret, crypto::ByteView phone_nonce,
                  crypto::ByteView pc_nonce, bool this_side_is_pc);

// The message type: the string "t" of an object, or nullopt for anything else.
std::optional<std::string> message_type(const Json& value);

}  // namespace trekmoor::sync::wire
