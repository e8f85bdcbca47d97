/*
 * Decides whether an IP is on the own network and cleans device names received from other devices;
 * both are pure functions with no shared state.
 */
#include "sync/net/address.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace trekmoor::sync::net {

bool on_own_network(const IpAddress& ip) {
    std::optional<std::array<std::uint8_t, 4>> four;
    if (ip.v6) {
        static const std::array<std::uint8_t, 16> loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        if (ip.bytes == loopback) return true;
        four = ip.ipv4();
        if (!four) return false;
    } else {
        four = ip.ipv4();
    }
    const auto& a = *four;
    // The mask keeps 172.16 through 172.31: 31 & 0xf0 is 16, while 32 & 0xf0 is 32 and fails.
    return a[0] == 10 || (a[0] == 172 && (a[1] & 0xf0) == 16) || (a[0] == 192 && a[1] == 168) ||
           (a[0] == 169 && a[1] == 254) || a[0] == 127;
}

std::string clean_name(std::string_view name) {
    std::string out;
    std::size_t kept = 0;
    std::size_t i = 0;
    while (i < name.size() && kept < 60) {
        const auto lead = static_cast<unsigned char>(name[i]);
        std::size_t length = 1;
        if (lead >= 0xf0) length = 4;
        else if (lead >= 0xe0) length = 3;
        else if (lead >= 0xc0) length = 2;
        // A lead byte near the end of the text is clipped to the bytes that remain, so the
        // substring never runs past the end.
        if (i + length > name.size()) length = name.size() - i;
        // Decode the code point to test for C0 and C1 control characters.
        std::uint32_t cp = lead;
        if (length == 2) cp = ((lead & 0x1fu) << 6) | (static_cast<unsigned char>(name[i + 1]) & 0x3fu);
        // Only two-byte sequences are decoded, which is where U+0080-U+009F lie; for example
        // "a\x01b" comes out as "ab".
        const bool control = cp < 0x20 || (cp >= 0x7f && cp <= 0x9f);
        if (!control) {
            out.append(name.substr(i, length));
            ++kept;
        }
        i += length;
    }
    return out;
}

}  // namespace trekmoor::sync::net
