/*
 * Parses and prints IPv4 and IPv6 addresses and "ip:port" endpoints with inet_pton and inet_ntop.
 * IpAddress keeps sixteen bytes, and IPv4 uses the first four. ipv4() and unmapped() recognize
 * IPv4-mapped IPv6 addresses. Endpoint::parse splits the host from the port, checks the port's
 * digits, and requires brackets exactly when the host is IPv6.
 */
#include "platform/address.hpp"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace trekmoor::platform {

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
    // The length cap bounds the copy made for the C API.
    if (text.empty() || text.size() > 64) return std::nullopt;
    const std::string s(text);
    IpAddress out;
    // IPv4 is tried first; for AF_INET, inet_pton fills only the first four bytes.
    if (inet_pton(AF_INET, s.c_str(), out.bytes.data()) == 1) return out;
    if (inet_pton(AF_INET6, s.c_str(), out.bytes.data()) == 1) {
        out.v6 = true;
        return out;
    }
    return std::nullopt;
}

IpAddress IpAddress::v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    IpAddress out;
    out.bytes[0] = a;
    out.bytes[1] = b;
    out.bytes[2] = c;
    out.bytes[3] = d;
    return out;
}

std::string IpAddress::to_string() const {
    char buffer[INET6_ADDRSTRLEN] = {};
    inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buffer, sizeof(buffer));
    return buffer;
}

std::optional<std::array<std::uint8_t, 4>> IpAddress::ipv4() const {
    if (!v6) return std::array<std::uint8_t, 4>{bytes[0], bytes[1], bytes[2], bytes[3]};
    for (int i = 0; i < 10; ++i) {
        if (bytes[static_cast<std::size_t>(i)] != 0) return std::nullopt;
    }
    if (bytes[10] != 0xff || bytes[11] != 0xff) return std::nullopt;
    return std::array<std::uint8_t, 4>{bytes[12], bytes[13], bytes[14], bytes[15]};
}

IpAddress IpAddress::unmapped() const {
    if (!v6) return *this;
    auto four = ipv4();
    if (!four) return *this;
    return v4((*four)[0], (*four)[1], (*four)[2], (*four)[3]);
}

std::optional<Endpoint> Endpoint::parse(std::string_view text) {
    std::string_view host;
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        auto close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return std::nullopt;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        // The last colon is used because an unbracketed host may contain colons; "::1:5" splits
        // into "::1" and "5" and is then refused as IPv6.
        auto colon = text.rfind(':');
        if (colon == std::string_view::npos) return std::nullopt;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    // Five digits at most keep the value in range for unsigned, so "65536" is parsed and then
    // refused at the 65535 check.
    if (port.empty() || port.size() > 5) return std::nullopt;
    for (char c : port) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    unsigned value = 0;
    std::from_chars(port.data(), port.data() + port.size(), value);
    if (value > 65535) return std::nullopt;
    auto ip = IpAddress::parse(host);
    if (!ip) return std::nullopt;
    // "[1.2.3.4]:5" and "::1:5" are not endpoints.
    if (text.front() == '[' && !ip->v6) return std::nullopt;
    if (text.front() != '[' && ip->v6) return std::nullopt;
    return Endpoint{*ip, static_cast<std::uint16_t>(value)};
}

std::string Endpoint::to_string() const {
    // Brackets let the printed form parse back.
    if (ip.v6) return "[" + ip.to_string() + "]:" + std::to_string(port);
    return ip.to_string() + ":" + std::to_string(port);
}

}  // namespace trekmoor::platform
