/*
 * Decodes UTF-8 one code point at a time in decode_utf8, and builds the checker and both repairing
 * routines on it. is_valid_utf8 skips whole eight-byte runs of ASCII before falling back to
 * decoding. to_valid_utf8 returns a plain copy when the check passes; otherwise it puts one U+FFFD
 * in place of each byte that starts no well-formed sequence. display_text also swallows the
 * continuation bytes that follow a broken lead, so each broken sequence gives one replacement.
 */
#include "core/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace trekmoor {

long decode_utf8(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t len = 0;
    long cp = 0;
    long min = 0;
    // 0xC0 and 0xC1 are left out because they can only start overlong two-byte forms, and 0xF5 and
    // above can only give values past U+10FFFF, so they fall to the ill-formed branch.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return -1;
    }
    // A sequence cut off by the end of the text is ill-formed: F0 9F as the last two bytes needs
    // four but finds two.
    if (i + len > text.size()) {
        ++i;
        return -1;
    }
    for (std::size_t k = 1; k < len; ++k) {
        unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return -1;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // The range check catches what the lead byte cannot: E0 80 80 decodes to 0, below the 0x800
    // minimum, so it is an overlong form; ED A0 80 decodes to 0xD800, a surrogate.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return -1;
    }
    i += len;
    return cp;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    // Plain ASCII, eight bytes at a time, then one code point at a time.
    while (i < text.size()) {
        if (i + 8 <= text.size()) {
            std::uint64_t word;
            // memcpy reads the eight bytes without any alignment requirement; the mask then tests
            // the top bit of every byte at once.
            std::memcpy(&word, text.data() + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        if (decode_utf8(text, i) < 0) return false;
    }
    return true;
}

std::string to_valid_utf8(std::string_view text) {
    // Valid text, the usual case, is copied unchanged without decoding it a second time.
    if (is_valid_utf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size();) {
        std::size_t start = i;
        // On failure decode_utf8 moves on by only one byte, so F0 9F 92 at the end of the text
        // gives three replacements here, one for each byte.
        if (decode_utf8(text, i) < 0) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(text.substr(start, i - start));
        }
    }
    return out;
}

std::string display_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t start = i;
        if (decode_utf8(bytes, i) >= 0) {
            out.append(bytes.substr(start, i - start));
            continue;
        }
        out += "\xEF\xBF\xBD";
        // The continuation bytes that belonged to the broken sequence go with it.
        while (i < bytes.size() && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80) ++i;
    }
    return out;
}

}  // namespace trekmoor
