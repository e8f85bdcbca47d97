// UTF-8 text: checking it, and making any bytes safe to show or store as text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace trekmoor {

// Decodes one UTF-8 sequence at text[i] (i < text.size()); answers the code point and
// advances i past it, or answers -1 and advances i by one byte for an ill-formed sequence
// (overlong forms, surrogates and values beyond U+10FFFF are ill-formed).
long decode_utf8(std::string_view text, std::size_t& i);

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// The text with every byte that does not start a well-formed sequence replaced by U+FFFD
// (one replacement per such byte): nothing is lost from the length of what was there.
std::string to_valid_utf8(std::string_view text);

// The text for display: every ill-formed sequence, with the continuation bytes that follow
// it, becomes one U+FFFD.
std::string display_text(std::string_view bytes);

}  // namespace trekmoor
