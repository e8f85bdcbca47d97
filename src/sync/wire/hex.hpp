// Lower-case hexadecimal text for bytes on the sync wire.
//
//   encode:  two digits per byte from "0123456789abcdef"
//   decode:  hex   = *( HEXDIG HEXDIG )          ; even length, "" is no bytes
//            HEXDIG = %x30-39 / %x41-46 / %x61-66  ; digits, A-F, a-f
//   anything else fails with "Not a hex string."
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "crypto/crypto.hpp"

namespace trekmoor::sync::wire {

inline constexpr std::string_view kNotHex = "Not a hex string.";

std::string to_hex(crypto::ByteView bytes);
Result<crypto::Bytes> from_hex(std::string_view text);
// True for 32 hex digits in any letter case (a device id as the other side sent it).
bool is_hex_of_length(std::string_view text, std::size_t digits);

}  // namespace trekmoor::sync::wire
