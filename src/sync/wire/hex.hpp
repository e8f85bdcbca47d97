// Hexadecimal text on the sync wire: the helpers of core/hex.hpp, and decoding that fails
// with the wire's sentence.
#pragma once

#include <string>
#include <string_view>

#include "core/hex.hpp"
#include "core/result.hpp"
#include "crypto/crypto.hpp"

namespace trekmoor::sync::wire {

inline constexpr std::string_view kNotHex = "Not a hex string.";

using trekmoor::is_hex_of_length;
using trekmoor::to_hex;

// The bytes of hexadecimal text; anything but an even number of digits fails with kNotHex.
inline Result<crypto::Bytes> from_hex(std::string_view text) {
    auto bytes = bytes_from_hex(text);
    if (!bytes) return fail(std::string(kNotHex));
    return std::move(*bytes);
}

}  // namespace trekmoor::sync::wire
