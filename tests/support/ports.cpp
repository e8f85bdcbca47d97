/*
 * Finds a port base for tests with sync listeners. It picks random bases and tries to bind TCP on
 * the base and UDP on the next two ports, then closes all three sockets. So the ports were free
 * only at that moment.
 */
#include "support/ports.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <stdexcept>
#include <vector>

namespace trekmoor::test_support {

std::uint16_t free_port_base() {
    // Seeded by the process id, so that tests running side by side try different ports.
    static std::mt19937 random(static_cast<unsigned>(::getpid()));
    for (int attempt = 0; attempt < 200; ++attempt) {
        // random() % 40000 is 0..39999, so bases run from 20000 to 59999 and base + 2 stays within
        // 16 bits.
        const auto base = static_cast<std::uint16_t>(20000 + random() % 40000);
        bool free = true;
        std::vector<int> fds;
        for (int i = 0; i < 3 && free; ++i) {
            const int fd = ::socket(AF_INET, (i == 0 ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                free = false;
                break;
            }
            fds.push_back(fd);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<std::uint16_t>(base + i));
            a.sin_addr.s_addr = htonl(INADDR_ANY);
            // A failed bind clears free, which ends the inner loop; the sockets opened so far are
            // still closed below.
            free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        }
        for (int fd : fds) ::close(fd);
        if (free) return base;
    }
    // Reached only after 200 bases each had at least one port taken or a socket that could not be
    // made.
    throw std::runtime_error("no free port base");
}

}  // namespace trekmoor::test_support
