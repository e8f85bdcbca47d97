// IP addresses and endpoints: parsing and printing "ip:port" with the system's converters.
//
//   endpoint = ipv4 ":" port / "[" ipv6 "]" ":" port      ; port = 1*5DIGIT, 0..65535
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trekmoor::platform {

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

}  // namespace trekmoor::platform
