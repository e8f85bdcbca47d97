/*
 * Turns a byte stream into a channel of length-prefixed frames that are sealed with
 * ChaCha20-Poly1305 once keys are installed, and carries JSON messages in those frames.
 * install_keys derives both direction keys from the pairing secret and the two hello nonces, then
 * installs them. From then on write_frame, write_frame_in_place and read_frame each take the next
 * value of their own direction's counter as the nonce. send_message, receive_message and
 * expect_message are the message layer: JSON text in, JSON value out, with "error" messages turned
 * into failures.
 */
#include "sync/wire/channel.hpp"

#include <sodium.h>

#include <limits>

#include "platform/system.hpp"

namespace trekmoor::sync::wire {

namespace {

constexpr std::uint64_t kLastCounter = std::numeric_limits<std::uint64_t>::max();

}  // namespace

// Bytes 0 to 3 stay zero and bytes 4 to 11 hold the counter, most significant first. For example,
// counter 0x0102 gives nonce[10] = 0x01 and nonce[11] = 0x02.
crypto::Nonce nonce_for(std::uint64_t counter) {
    crypto::Nonce nonce{};
    for (int i = 11; i >= 4; --i) {
        nonce[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(counter & 0xff);
        counter >>= 8;
    }
    return nonce;
}

Channel::Channel(std::unique_ptr<ByteStream> stream) : stream_(std::move(stream)) {}

Channel::~Channel() { wipe_keys(); }

// The keys are copied into the new channel and then wiped in the moved-from one, so only one
// object holds them.
Channel::Channel(Channel&& other) noexcept
    : stream_(std::move(other.stream_)),
      send_(other.send_),
      receive_(other.receive_),
      receive_limit_(other.receive_limit_) {
    other.wipe_keys();
}

void Channel::wipe_keys() {
    if (send_) crypto::wipe(send_->key);
    if (receive_) crypto::wipe(receive_->key);
    send_.reset();
    receive_.reset();
}

void Channel::install(const crypto::Key& send_key, const crypto::Key& receive_key) {
    wipe_keys();
    send_ = Slot{send_key, 0};
    receive_ = Slot{receive_key, 0};
}

void Channel::set_counters_for_testing(std::uint64_t send, std::uint64_t receive) {
    if (send_) send_->counter = send;
    if (receive_) receive_->counter = receive;
}

Status Channel::write_frame(crypto::ByteView plaintext) {
    crypto::Bytes sealed;
    crypto::ByteView body = plaintext;
    if (send_) {
        // The counter is checked before it is incremented, so 2^64 - 1 is never used as a nonce
        // and that counter value cannot wrap back to 0.
        if (send_->counter == kLastCounter) return fail(std::string(kTooManyMessages));
        const std::uint64_t c = send_->counter++;
        auto out = crypto::aead_seal(send_->key, nonce_for(c), plaintext);
        if (!out) return fail(std::string(kEncryptFailed));
        sealed = std::move(*out);
        body = sealed;
    }
    // The sealed size is checked, not the plaintext size, because the 16-byte tag counts towards
    // the body limit.
    if (body.size() > kMaxSendBody) return fail(std::string(kTooMuchToSend));
    // The length is written big-endian. For example, a 300-byte body gives the prefix 00 00 01 2C.
    const auto n = static_cast<std::uint32_t>(body.size());
    std::uint8_t length[4] = {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                              static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    TRY_STATUS(stream_->write_all({length, 4}));
    return stream_->write_all(body);
}

Status Channel::write_frame_in_place(std::span<std::uint8_t> plaintext) {
    if (!send_) return write_frame(plaintext);
    if (send_->counter == kLastCounter) return fail(std::string(kTooManyMessages));
    const std::uint64_t c = send_->counter++;
    // The same sealed body as write_frame's: the ciphertext, then the tag.
    if (plaintext.size() > crypto_aead_chacha20poly1305_ietf_MESSAGEBYTES_MAX) return fail(std::string(kEncryptFailed));
    if (plaintext.size() + crypto::kTagBytes > kMaxSendBody) return fail(std::string(kTooMuchToSend));
    const crypto::Nonce nonce = nonce_for(c);
    std::uint8_t tag[crypto::kTagBytes];
    unsigned long long tag_size = 0;
    // Encrypts over the caller's buffer and puts the tag in a separate array. The wire still
    // carries the ciphertext and then the tag, the same layout that read_frame expects.
    if (crypto_aead_chacha20poly1305_ietf_encrypt_detached(plaintext.data(), tag, &tag_size, plaintext.data(),
                                                           plaintext.size(), nullptr, 0, nullptr, nonce.data(),
                                                           send_->key.data()) != 0 ||
        tag_size != crypto::kTagBytes)
        return fail(std::string(kEncryptFailed));
    // The prefix counts the tag as well, so the reader sees plaintext size + 16.
    const auto n = static_cast<std::uint32_t>(plaintext.size() + crypto::kTagBytes);
    std::uint8_t length[4] = {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                              static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    TRY_STATUS(stream_->write_all({length, 4}));
    TRY_STATUS(stream_->write_all(plaintext));
    return stream_->write_all({tag, crypto::kTagBytes});
}

Result<crypto::Bytes> Channel::read_frame() {
    std::uint8_t length[4];
    TRY_STATUS(stream_->read_exact({length, 4}));
    // The length is assembled in 64 bits so the shifts cannot overflow. It is checked against the
    // limit before any memory is reserved for the body.
    const std::uint64_t n = (std::uint64_t{length[0]} << 24) | (std::uint64_t{length[1]} << 16) |
                            (std::uint64_t{length[2]} << 8) | std::uint64_t{length[3]};
    if (n > receive_limit_) return fail(std::string(kTooMuchAtOnce));
    crypto::Bytes body;
    body.reserve(static_cast<std::size_t>(n));
    platform::advise_large_pages(body.data(), static_cast<std::size_t>(n));
    body.resize(static_cast<std::size_t>(n));
    TRY_STATUS(stream_->read_exact(body));
    if (!receive_) return body;
    if (receive_->counter == kLastCounter) return fail(std::string(kTooManyMessages));
    // The counter advances even if the frame then fails to open. The channel is not reused after a
    // failure, so the two sides never continue out of step.
    const std::uint64_t c = receive_->counter++;
    // Opened where it lies: the plaintext takes the place of the ciphertext, the tag is cut.
    if (body.size() < crypto::kTagBytes) return fail(std::string(kBadKey));
    const std::size_t m = body.size() - crypto::kTagBytes;
    const crypto::Nonce nonce = nonce_for(c);
    if (crypto_aead_chacha20poly1305_ietf_decrypt_detached(body.data(), nullptr, body.data(), m, body.data() + m,
                                                           nullptr, 0, nonce.data(), receive_->key.data()) != 0)
        return fail(std::string(kBadKey));
    body.resize(m);
    // The receive limit rises from 65,536 to 67,108,864 only after a sealed frame has opened.
    // Until then, an unauthenticated peer can only make this side reserve 64 KiB.
    receive_limit_ = kSealedReceiveLimit;
    return body;
}

std::string serialize_message(const Json& message) {
    // The -1 indent gives compact output. The replace handler substitutes invalid UTF-8 instead of
    // throwing.
    return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<Json> parse_message(crypto::ByteView bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The nesting depth is measured on the raw text before parsing, so a deeply nested value is
    // refused without being built.
    if (json_nesting_depth(text, kMaxNesting) > kMaxNesting) return fail(std::string(kUnreadable));
    try {
        // Parsing without exceptions marks bad input as discarded. The catch covers anything
        // thrown anyway.
        Json value = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
        if (value.is_discarded()) return fail(std::string(kUnreadable));
        return value;
    } catch (const std::exception&) {
        return fail(std::string(kUnreadable));
    }
}

Status send_message(Channel& channel, const Json& message) {
    const std::string text = serialize_message(message);
    return channel.write_frame(crypto::bytes_of(text));
}

Result<Json> receive_message(Channel& channel) {
    auto body = channel.read_frame();
    if (!body) return body.failure();
    return parse_message(*body);
}

std::optional<std::string> message_type(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    auto it = value.find("t");
    if (it == value.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

Result<Json> expect_message(Channel& channel, std::string_view type) {
    auto message = receive_message(channel);
    if (!message) return message;
    auto t = message_type(*message);
    if (t && *t == type) return message;
    if (t && *t == "error") {
        auto why = message->find("why");
        // The peer's own "why" sentence becomes this side's failure.
        if (why != message->end() && why->is_string()) return fail(why->get<std::string>());
        return fail(std::string(kStoppedTheSync));
    }
    return fail(std::string(kUnexpected));
}

Failure send_error(Channel& channel, std::string text, const Json& extra) {
    Json message = Json::object();
    message["t"] = "error";
    message["why"] = text;
    if (extra.is_object()) {
        for (auto it = extra.begin(); it != extra.end(); ++it) message[it.key()] = it.value();
    }
    (void)send_message(channel, message);
    return fail(std::move(text));
}

void install_keys(Channel& channel, crypto::ByteView secret, crypto::ByteView phone_nonce,
                  crypto::ByteView pc_nonce, bool this_side_is_pc) {
    // The salt is the phone nonce followed by the PC nonce, in that fixed order. That way both
    // sides derive the same two keys whichever side is running.
    crypto::Bytes salt(phone_nonce.begin(), phone_nonce.end());
    salt.insert(salt.end(), pc_nonce.begin(), pc_nonce.end());
    crypto::Digest prk = crypto::hkdf_extract(salt, secret);
    auto p2c = crypto::hkdf_expand(prk, crypto::bytes_of(kLabelPhoneToPc), 32);
    auto c2p = crypto::hkdf_expand(prk, crypto::bytes_of(kLabelPcToPhone), 32);
    crypto::wipe(prk);
    crypto::Key phone_to_pc{};
    crypto::Key pc_to_phone{};
    std::copy(p2c->begin(), p2c->end(), phone_to_pc.begin());
    std::copy(c2p->begin(), c2p->end(), pc_to_phone.begin());
    crypto::wipe(*p2c);
    crypto::wipe(*c2p);
    // The PC seals with the PC-to-phone key and opens with the phone-to-PC key. The phone does the
    // opposite, so each side's send key is the other side's receive key.
    if (this_side_is_pc) {
        channel.install(pc_to_phone, phone_to_pc);
    } else {
        channel.install(phone_to_pc, pc_to_phone);
    }
    crypto::wipe(phone_to_pc);
    crypto::wipe(pc_to_phone);
}

}  // namespace trekmoor::sync::wire
