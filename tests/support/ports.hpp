// Ports for tests that start sync listeners of their own.
#pragma once

#include <cstdint>

namespace trekmoor::test_support {

// A port base N whose TCP port N and UDP ports N+1 and N+2 could all be bound a moment ago.
// A PC and a phone started with the same base find each other: the PC takes TCP N and UDP
// N+1, the phone UDP N+2. Throws when none is found.
std::uint16_t free_port_base();

}  // namespace trekmoor::test_support
