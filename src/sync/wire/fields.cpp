/*
 * Reads named fields from received JSON messages and computes an HMAC over separately
 * length-prefixed parts. read_string reports a missing field with a sentence naming it, read_hex
 * builds on read_string, and read_count never fails: it falls back to 0.
 */
#include "sync/wire/fields.hpp"

#include "sync/wire/hex.hpp"

namespace trekmoor::sync::wire {

std::string left_out(std::string_view field) {
    return "The other device left out “" + std::string(field) + "”.";
}

Result<std::string> read_string(const Json& message, std::string_view field) {
    if (message.is_object()) {
        auto it = message.find(field);
        if (it != message.end() && it->is_string()) return it->get<std::string>();
    }
    return fail(left_out(field));
}

std::uint64_t read_count(const Json& message, std::string_view field) {
    if (!message.is_object()) return 0;
    auto it = message.find(field);
    if (it == message.end()) return 0;
    // An unsigned number is returned as it is. A negative integer, a fraction, text or a missing
    // field all give 0.
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer()) {
        std::int64_t v = it->get<std::int64_t>();
        return v < 0 ? 0 : static_cast<std::uint64_t>(v);
    }
    return 0;
}

Result<crypto::Bytes> read_hex(const Json& message, std::string_view field) {
    auto text = read_string(message, field);
    if (!text) return text.failure();
    // A hex decoding failure from from_hex is passed on unchanged.
    return from_hex(*text);
}

crypto::Digest framed_mac(crypto::ByteView key, std::initializer_list<crypto::ByteView> parts) {
    crypto::HmacSha256 mac(key);
    for (crypto::ByteView part : parts) {
        std::uint8_t length[8];
        std::uint64_t n = part.size();
        // Each part is prefixed with its size as 8 big-endian bytes, so the parts "ab","c" and
        // "a","bc" give different MACs. For example, a 5-byte part is preceded by 00 00 00 00 00
        // 00 00 05.
        for (int i = 7; i >= 0; --i) {
            length[i] = static_cast<std::uint8_t>(n & 0xff);
            n >>= 8;
        }
        mac.update({length, 8});
        mac.update(part);
    }
    return mac.finish();
}

}  // namespace trekmoor::sync::wire
