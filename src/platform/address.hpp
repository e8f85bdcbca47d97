// Addresses on the sync network: parsing "ip:port", the own-network rule, name cleaning.
//
//   endpoint = ipv4 ":" port / "[" ipv6 "]" ":" port      ; port = 1*5DIGIT, 0..65535
//   own network: IPv4 in 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16,
//                127.0.0.0/8; IPv6 only ::1 or ::ffff:a.b.c.d whose IPv4 part counts.
//   clean name:  control characters (U+0000-U+001F, U+007F-U+009F) dropped, then at most
//                60 characters (code points) kept.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trekmoor::sync::net {

struct IpAddress {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};  // IPv4 uses the first 4

    static std::optional<IpAddress> parse(std::string_view text);
    static IpAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
    std::string to_string() const;
    // The IPv4 address itself, or the IPv4 part of an IPv4-mapped IPv6 address.
    std::optional<std::array<std::uint8_t, 4>> ipv4() const;
    // An IPv4-mapped IPv6 address turned into plain IPv4; anything else unchanged.
    IpAddress unmapped() const;
    bool operator==(const IpAddress&) const = default;
};

struct Endpoint {
    IpAddress ip;
    std::uint16_t port = 0;

    static std::optional<Endpoint> parse(std::string_view text);
    std::string to_string() const;  // "1.2.3.4:5" or "[::1]:5"
    bool operator==(const Endpoint&) const = default;
};

bool on_own_network(const IpAddress& ip);

std::string clean_name(std::string_view name);

}  // namespace trekmoor::sync::net
