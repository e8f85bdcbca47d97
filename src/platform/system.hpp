// Facts about this system: its cryptographic random source, environment variables, the
// device name, and text for display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace trekmoor::platform {

// Fills `out` from the system's cryptographic random source (getrandom). Never fails: a
// source that cannot be read aborts the process, as no safe value can replace it.
void random_bytes(std::span<std::uint8_t> out);

// `count` random bytes written as 2*count lower-case hexadecimal digits.
std::string random_hex(std::size_t count);

// Looks up an environment variable; nothing when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> real_env(const char* name);

// The device name shown to a paired device: COMPUTERNAME, else HOSTNAME, each trimmed of
// white space at both ends; "PC" when neither is set or the trimmed value is empty.
std::string device_name(const EnvLookup& env = real_env);

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// `bytes` as UTF-8 text for display: every ill-formed sequence becomes U+FFFD.
std::string display_text(std::string_view bytes);

}  // namespace trekmoor::platform
