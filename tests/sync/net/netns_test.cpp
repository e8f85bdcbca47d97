// Discovery, connection and nudge rules with addresses that loopback cannot give: inside a
// network namespace that the test creates (a veth pair whose ends both stay inside it, one
// holding 192.168.1.37/24 and the public 203.0.113.1/24, and a default route into it, so
// nothing ever leaves the namespace). The test binary runs itself inside the namespace with --inside-namespace;
// when namespaces are not permitted the test is skipped.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <set>
#include <thread>

#include "../device.hpp"
#include "sync/net/net.hpp"
#include "sync/wire/hex.hpp"

namespace trekmoor::sync {
namespace {

using testing::Device;
using testing::wait_until;

// Absolute path of the running binary, set in main, so the parent can start the same program
// inside the namespace through ip netns exec whatever its working folder is.
std::string g_self;  // this test binary

// ---- the child, inside the namespace ------------------------------------------------

int g_failures = 0;
// The child never initialises googletest, so failed checks are counted here and written to
// standard error, which the parent captures; the do-while wrapper lets the macro stand as a single
// statement, even after an unbraced if.
#define CHILD_CHECK(cond)                                                            \
    do {                                                                             \
        if (!(cond)) {                                                               \
            std::cerr << "inside the namespace: check failed: " #cond << " (line " << __LINE__ << ")\n"; \
            ++g_failures;                                                            \
        }                                                                            \
    } while (0)

// Opens an IPv4 socket of the given type bound to a local address with port 0, so the kernel picks
// a free port; the bound address is the source address the packets carry, which is how a test
// appears to come from inside or outside the local network. Returns -1 after closing the socket
// when the bind fails.
int bound_socket(int type, const char* address) {
    int fd = ::socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &a.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Builds an IPv4 destination; htons turns the host-order port into the network byte order the
// socket calls expect.
sockaddr_in to(const char* address, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &a.sin_addr);
    return a;
}

// Sends one datagram without checking the result; a failed send surfaces later as a missing reply
// or event.
void send_text(int fd, const sockaddr_in& dest, const std::string& text) {
    ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&dest), sizeof(dest));
}

// True when poll reports the socket ready within ms milliseconds; a timeout gives 0 and an error
// gives -1, both false, and ms of 0 only looks at what is already queued.
bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

// Sends the same discovery request from the public address and from the local one; only the local
// one may get an answer, and a TCP connection from the public address must be closed without
// reaching the handler.
void where_from_outside_gets_no_answer() {
    Device pc{Edition::Pc, "0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c", "Desk"};
    CHILD_CHECK(pc.sync().start_listening().ok());
    // The UDP port the listener bound is read from its state, so the test needs no fixed port.
    const auto port = *pc.sync().listener.with([](ListenerState& ls) { return ls.discovery_port; });
    int outside = bound_socket(SOCK_DGRAM, "203.0.113.1");
    int inside = bound_socket(SOCK_DGRAM, "192.168.1.37");
    CHILD_CHECK(outside >= 0 && inside >= 0);
    const std::string where = R"({"t":"where","v":1})";
    send_text(outside, to("192.168.1.37", port), where);
    send_text(inside, to("192.168.1.37", port), where);
    // The responder answers in order: once the second "where" is answered, the first has
    // been dealt with, and a reply to it would already be queued.
    CHILD_CHECK(readable(inside, 10000));
    char buffer[1024];
    ssize_t n = ::recv(inside, buffer, sizeof(buffer), 0);
    CHILD_CHECK(n > 0 && std::string(buffer, static_cast<std::size_t>(n)).find("\"t\":\"here\"") != std::string::npos);
    // With a zero timeout this only looks at the queue: any reply to the first request would
    // already be there.
    CHILD_CHECK(!readable(outside, 0));
    ::close(outside);
    ::close(inside);

    // A TCP connection from outside is closed without a handler; one from inside is handled.
    const auto tcp = *pc.sync().start_listening();
    int stranger = bound_socket(SOCK_STREAM, "203.0.113.1");
    sockaddr_in pc_address = to("192.168.1.37", tcp);
    // The kernel completes the connection before the program sees it, so connect succeeds either
    // way; the refusal shows up as the other end closing.
    CHILD_CHECK(::connect(stranger, reinterpret_cast<sockaddr*>(&pc_address), sizeof(pc_address)) == 0);
    CHILD_CHECK(readable(stranger, 10000));
    // recv gives 0 for an orderly close or -1 for a reset, and either passes; any data received
    // would fail the check.
    CHILD_CHECK(::recv(stranger, buffer, sizeof(buffer), 0) <= 0);
    ::close(stranger);
    int neighbour = bound_socket(SOCK_STREAM, "192.168.1.37");
    CHILD_CHECK(::connect(neighbour, reinterpret_cast<sockaddr*>(&pc_address), sizeof(pc_address)) == 0);
    // A char array rather than a std::string literal keeps the three leading NUL bytes; the first
    // four bytes read as a big-endian 10, the length of the ten-character JSON text after them,
    // and sizeof minus one drops the literal's closing NUL.
    const char junk[] = "\0\0\0\x0a{\"t\":\"no\"}";
    ::send(neighbour, junk, sizeof(junk) - 1, MSG_NOSIGNAL);
    // The connection from inside reaches the handler, which must report exactly one result for the
    // unknown message.
    CHILD_CHECK(wait_until([&] { return pc.handler_results().size() == 1; }));
    CHILD_CHECK(pc.handler_results() == std::vector<std::string>{"Something that isn't Trekmoor tried to connect."});
    ::close(neighbour);
}

// Both sockets send the same nudge, signed with the stored secret; exactly one nudge event may
// follow, so a nudge accepted from the public address would show as a count of two.
void nudges_from_outside_are_ignored() {
    Device phone{Edition::Phone, "0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a", "Phone"};
    const std::string pc_id = "0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c";
    // Thirty-two bytes, stored in the row below as 64 hex characters through wire::to_hex.
    const std::vector<std::uint8_t> secret(32, 0x42);
    // Stores the PC as the phone's paired host, holding the same secret the nudge below is signed
    // with.
    phone.execute("INSERT INTO sync_peer (id, owner, name, role, secret, address, paired_at) "
                  "VALUES (?1, ?2, 'Desk', 'host', ?3, '192.168.1.37:47815', '2026-01-01T00:00:00.000Z')",
                  Json::array({pc_id, phone.id(), wire::to_hex(secret)}));
    CHILD_CHECK(phone.sync().start_nudge_listener().ok());
    const std::uint16_t port = *phone.sync().nudge_port_bound();
    // The nudge is stamped with the phone's own clock, so its time is current from the phone's
    // point of view.
    const std::int64_t at = phone.sync().clock_ms();
    const std::string nudge = Json{{"t", "nudge"}, {"from", pc_id}, {"at", at},
                                   {"mac", wire::to_hex(net::nudge_mac(secret, pc_id, at))}}.dump();
    int outside = bound_socket(SOCK_DGRAM, "203.0.113.1");
    int inside = bound_socket(SOCK_DGRAM, "192.168.1.37");
    send_text(outside, to("192.168.1.37", port), nudge);
    send_text(inside, to("192.168.1.37", port), nudge);
    CHILD_CHECK(wait_until([&] { return phone.event_count("nudge") >= 1; }));
    // The wait above returns at the first event; this exact count then catches a second one.
    CHILD_CHECK(phone.event_count("nudge") == 1);
    ::close(outside);
    ::close(inside);
}

void search_goes_to_both_broadcast_addresses() {
    // A stand-in PC that records where each "where" was addressed.
    int fd = bound_socket(SOCK_DGRAM, "0.0.0.0");
    int one = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof(one));
    sockaddr_in local{};
    socklen_t length = sizeof(local);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    Device phone{Edition::Phone, "0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a", "Phone"};
    phone.sync().ports.discovery = ntohs(local.sin_port);
    // find_pcs runs on its own thread so this thread can receive its requests at the same time;
    // join below waits for it to return.
    std::thread search([&] { (void)net::find_pcs(phone.sync()); });
    std::set<std::string> destinations;
    // Collects destinations until two distinct ones are seen or five seconds pass with nothing
    // arriving; repeated datagrams to one address add only once to the set.
    while (destinations.size() < 2 && readable(fd, 5000)) {
        char data[512];
        char control[256];
        iovec io{data, sizeof(data)};
        msghdr m{};
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof(control);
        if (::recvmsg(fd, &m, 0) <= 0) break;
        // Walks every control message; only the IP_PKTINFO one carries the destination address.
        for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                auto* info = reinterpret_cast<in_pktinfo*>(CMSG_DATA(c));
                char text[INET_ADDRSTRLEN];
                ::inet_ntop(AF_INET, &info->ipi_addr, text, sizeof(text));
                destinations.insert(text);
            }
        }
    }
    search.join();
    ::close(fd);
    CHILD_CHECK((destinations == std::set<std::string>{"255.255.255.255", "192.168.1.255"}));
    // The parent also looks for this line in the captured output.
    for (const auto& d : destinations) std::cerr << "inside the namespace: \"where\" sent to " << d << "\n";
}

// Entry point of the child; its exit status, 0 only when no CHILD_CHECK failed, decides whether
// the parent's test passes.
int run_inside_namespace() {
    where_from_outside_gets_no_answer();
    nudges_from_outside_are_ignored();
    search_goes_to_both_broadcast_addresses();
    return g_failures == 0 ? 0 : 1;
}

// ---- the parent ------------------------------------------------------------------------

int shell(const std::string& command) {
    // Output is discarded; the raw status from std::system is returned and is only compared with
    // zero, which it equals just when the command ran and exited with 0.
    const int rc = std::system((command + " >/dev/null 2>&1").c_str());
    return rc;
}

// Creates a network namespace for the life of the object and deletes it on destruction; ready() is
// true only when every setup step succeeded.
class Namespace {
public:
    // The process id in the name keeps runs in parallel from using the same namespace.
    Namespace() : name_("trekmoor-sync-" + std::to_string(::getpid())) {
        if (shell("ip netns add " + name_) != 0) return;
        // Set as soon as the namespace exists, so the destructor removes it even when a later step
        // fails.
        created_ = true;
        // Each step below runs inside the namespace through ip -n, and the && chain stops at the
        // first step that fails; the default route gives every destination a way out of d0.
        const std::string in = "ip -n " + name_ + " ";
        // A veth pair with both ends inside the namespace; d1 has no address, so what is
        // sent out of d0 ends there.
        ready_ = shell(in + "link set lo up") == 0 && shell(in + "link add d0 type veth peer name d1") == 0 &&
                 shell(in + "addr add 192.168.1.37/24 dev d0") == 0 &&
                 shell(in + "addr add 203.0.113.1/24 dev d0") == 0 && shell(in + "link set d0 up") == 0 &&
                 shell(in + "link set d1 up") == 0 && shell(in + "route add default dev d0") == 0;
    }
    ~Namespace() {
        if (created_) shell("ip netns del " + name_);
    }
    bool ready() const { return ready_; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    // True once ip netns add succeeded; only then does the destructor delete the namespace.
    bool created_ = false;
    bool ready_ = false;
};

// Runs in the parent: builds the namespace, reruns this binary inside it, and passes only when the
// child exits with 0 and reports a send to the subnet broadcast.
TEST(NetworkNamespace, OwnNetworkRulesAndBroadcastTargets) {
    Namespace ns;
    if (!ns.ready()) GTEST_SKIP() << "network namespaces are not permitted here";
    // 2>&1 merges the child's error output, where CHILD_CHECK and the send report write, into the
    // pipe.
    const std::string command = "ip netns exec " + ns.name() + " " + g_self + " --inside-namespace 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof(buffer), pipe)) output += buffer;
    // pclose returns the child's wait status, which is 0 only for a normal exit with code 0.
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("sent to 192.168.1.255"), std::string::npos) << output;
}

}  // namespace
}  // namespace trekmoor::sync

int main(int argc, char** argv) {
    char path[4096] = {};
    // readlink adds no terminating NUL, so only the n bytes it reports are used; when it fails,
    // argv[0] is used instead.
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    trekmoor::sync::g_self = n > 0 ? std::string(path, static_cast<std::size_t>(n)) : argv[0];
    // The flag is checked before InitGoogleTest, so the child runs the namespace checks directly
    // and never runs the googletest suite, which would create yet another namespace.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--inside-namespace") return trekmoor::sync::run_inside_namespace();
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
