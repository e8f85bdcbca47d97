// Addresses on the sync network: the own-network rule and name cleaning. Parsing and
// printing of addresses and endpoints is the platform's (platform/address.hpp).
//
//   own network: IPv4 in 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16,
//                127.0.0.0/8; IPv6 only ::1 or ::ffff:a.b.c.d whose IPv4 part counts.
//   clean name:  control characters (U+0000-U+001F, U+007F-U+009F) dropped, then at most
//                60 characters (code points) kept.
#pragma once

#include <string>
#include <string_view>

#include "platform/address.hpp"

namespace trekmoor::sync::net {

using platform::Endpoint;
using platform::IpAddress;

bool on_own_network(const IpAddress& ip);

std::string clean_name(std::string_view name);

}  // namespace trekmoor::sync::net
