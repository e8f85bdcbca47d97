// Lower-case hexadecimal text for bytes: identifiers, keys, digests and the sync wire.
//
//   encode:  two digits per byte from "0123456789abcdef"
//   decode:  hex   = *( HEXDIG HEXDIG )          ; even length, "" is no bytes
//            HEXDIG = %x30-39 / %x41-46 / %x61-66  ; digits, A-F, a-f
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trekmoor {

std::string to_hex(std::span<const std::uint8_t> bytes);

// The value of one hexadecimal digit in either case; -1 for any other character.
int hex_digit_value(char c);

// The bytes of hexadecimal text of even length; nothing for anything else.
std::optional<std::vector<std::uint8_t>> bytes_from_hex(std::string_view text);

// True for exactly `digits` hexadecimal digits in either case.
bool is_hex_of_length(std::string_view text, std::size_t digits);

}  // namespace trekmoor
