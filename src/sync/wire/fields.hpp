// Field readers for received messages, and the part-framed MAC.
//
//   required string:  missing or not a string -> "The other device left out “NAME”."
//   count:            a non-negative JSON integer, else 0 (missing, negative, fraction, text)
//   hex field:        a required string that decodes as hex (sync/wire/hex.hpp)
//
//   framed_mac(key, parts) = HMAC-SHA256(key, *( len(part) as 8 octets big-endian || part ))
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "crypto/crypto.hpp"

namespace trekmoor::sync::wire {

std::string left_out(std::string_view field);

Result<std::string> read_string(const Json& message, std::string_view field);
std::uint64_t read_count(const Json& message, std::string_view field);
Result<crypto::Bytes> read_hex(const Json& message, std::string_view field);

crypto::Digest framed_mac(crypto::ByteView key, std::initializer_list<crypto::ByteView> parts);

}  // namespace trekmoor::sync::wire
