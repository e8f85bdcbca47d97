// Sync states talking over loopback inside one process: discovery, pairing on both sides,
// the PC's connection handling and its limits, nudges, and the phone's way to its PC.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/resource.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "crypto/spake2.hpp"
#include "device.hpp"
#include "sync/commands.hpp"
#include "sync/net/net.hpp"
#include "sync/net/socket.hpp"
#include "sync/pairing/pairing.hpp"
#include "sync/wire/channel.hpp"
#include "sync/wire/fields.hpp"
#include "sync/wire/hex.hpp"

namespace trekmoor::sync {
namespace {

using testing::Device;
using testing::wait_until;
using namespace std::chrono_literals;

// Each id is 32 hex characters. The greeting checks reject ids of 31 or 33 characters and ids that
// are not hex.
const std::string kPcId = "0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c";
const std::string kPc2Id = "0d0d0d0d0d0d0d0d0d0d0d0d0d0d0d0d";
const std::string kPhoneId = "0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a";
const std::string kPhone2Id = "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b";

std::uint16_t discovery_port(Device& pc) {
    // Reads the port the PC actually bound for discovery, under the listener's lock. The
    // dereference assumes the lock is usable.
    return *pc.sync().listener.with([](ListenerState& ls) { return ls.discovery_port; });
}

std::string address_of(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

// A raw TCP client that speaks whatever the test wants.
struct RawClient {
    // Stays -1 until the socket is made. The destructor closes only a descriptor that is at least
    // 0.
    int fd = -1;
    explicit RawClient(std::uint16_t port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failed connect is recorded in connected instead of failing the test here, so each test
        // asserts it where it matters.
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
        // A 10 s receive timeout keeps closed_by_peer from hanging. On timeout recv returns -1
        // with a non-reset errno, which counts as not closed.
        timeval tv{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    }
    ~RawClient() {
        if (fd >= 0) ::close(fd);
    }
    void send_bytes(const std::vector<std::uint8_t>& bytes) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE. Anything
        // short of the full length fails the test.
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    // True when the other end closed (read returns 0 or reset) before any byte arrived.
    bool closed_by_peer() {
        std::uint8_t b;
        // Reads a single byte. Any data arriving first means the peer did not just close.
        ssize_t n = ::recv(fd, &b, 1, 0);
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }
    bool connected = false;
};

// Builds a 4-byte big-endian length prefix followed by body. n is independent of body, so a test
// can announce a length that does not match what it sends. Example: frame(12, "{\"t\":\"sync\"}")
// gives 00 00 00 0C and then the 12 body bytes.
std::vector<std::uint8_t> frame(std::uint32_t n, std::string_view body = {}) {
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                                  static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    for (char c : body) out.push_back(static_cast<std::uint8_t>(c));
    return out;
}

// Each test gets a fresh PC and phone, each with its own folder, store and sync state.
class Loopback : public ::testing::Test {
protected:
    Device pc{Edition::Pc, kPcId, "Desk PC"};
    Device phone{Edition::Phone, kPhoneId, "Asha's phone"};

    std::uint16_t listen() {
        // Returns 0 after a non-fatal failure if listening could not start.
        auto port = pc.sync().start_listening();
        EXPECT_TRUE(port) << (port ? "" : port.error());
        return port ? *port : 0;
    }
    // Points the phone's search at the PC on loopback.
    void aim(Device& at_phone, Device& at_pc) {
        // Limits the phone's search to loopback and sends it to the PC's real discovery port, not
        // the configured zero.
        at_phone.sync().discovery_targets = {"127.0.0.1"};
        at_phone.sync().ports.discovery = discovery_port(at_pc);
    }
    std::string open_code() {
        auto r = pairing::start_pairing(pc.sync());
        EXPECT_TRUE(r) << (r ? "" : r.error());
        // Yields an empty code on failure, after recording it.
        return r ? (*r)["code"].get<std::string>() : "";
    }
    Result<std::string> pair(Device& with_phone, std::uint16_t port, const std::string& code) {
        return pairing::pair_with_pc(with_phone.sync(), address_of(port), code);
    }
    static std::string wrong(const std::string& code) {
        std::string w = code;
        // Changes only the sixth character, wrapping '9' to '0'. "123456" becomes "123457", and
        // "123459" becomes "123450". The result is always six characters and always differs from
        // code.
        w[5] = w[5] == '9' ? '0' : static_cast<char>(w[5] + 1);
        return w;
    }
    bool code_is_open(Device& d) {
        // Asks whether the code is open at this moment. An expired deadline makes it closed even
        // if a code is still held.
        return *d.sync().pairing.with([](PairingState& p) { return p.open(std::chrono::steady_clock::now()); });
    }
};

// ---- discovery ------------------------------------------------------------------------

TEST_F(Loopback, FindsThePcWithItsPortAndPairingFlag) {
    const std::uint16_t port = listen();
    aim(phone, pc);
    auto found = net::find_pcs(phone.sync());
    ASSERT_TRUE(found) << found.error();
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].id, kPcId);
    EXPECT_EQ((*found)[0].name, "Desk PC");
    EXPECT_EQ((*found)[0].address, address_of(port));
    // No code has been opened yet, so the reply reports pairing as off.
    EXPECT_FALSE((*found)[0].pairing);

    // Opening a code must show up in the next discovery reply.
    open_code();
    found = net::find_pcs(phone.sync());
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_TRUE((*found)[0].pairing);
}

TEST_F(Loopback, DuplicateRepliesGiveOneEntry) {
    listen();
    // The PC listens on every address, so two loopback targets get two replies.
    phone.sync().discovery_targets = {"127.0.0.1", "127.0.0.2"};
    phone.sync().ports.discovery = discovery_port(pc);
    // Several replies from the same PC collapse to one entry.
    auto found = net::find_pcs(phone.sync(), {"127.0.0.3"});
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->size(), 1u);
}

TEST_F(Loopback, RepliesWithBadPortsAreDropped) {
    // A fake responder on loopback answers each "where" with three replies.
    std::error_code error;
    // Port 0 lets the OS choose the fake responder's port.
    auto fake = net::UdpSocket::bind(0, error);
    ASSERT_TRUE(fake);
    net::Waker stop;
    std::thread responder([&] {
        std::array<std::uint8_t, 512> buffer{};
        std::error_code e;
        // Waits for a single datagram, up to 10 s or until stop is woken, then answers its
        // sender's address and port.
        auto d = fake->receive(buffer, &stop, 10s, e);
        // Gives up quietly if nothing arrived or the sender is unknown.
        if (!d || !d->sender) return;
        net::Endpoint back{*d->sender, d->sender_port};
        // Four replies go out. Port 0 and port 70000 are outside the valid port range. The last
        // repeats id "c", and the test expects the first reply for "c" to win, with name "Good"
        // and pairing true.
        for (const char* reply : {R"({"t":"here","v":1,"id":"a","name":"Zero","port":0})",
                                  R"({"t":"here","v":1,"id":"b","name":"Big","port":70000})",
                                  R"({"t":"here","v":1,"id":"c","name":"Good","port":47815,"pairing":true})",
                                  R"({"t":"here","v":1,"id":"c","name":"Again","port":47815})"}) {
            (void)fake->send_to(back, crypto::bytes_of(reply));
        }
    });
    // One target is off loopback and one cannot be parsed. The search must still succeed with what
    // loopback returns.
    phone.sync().discovery_targets = {"127.0.0.1", "8.8.8.8", "not an address"};
    phone.sync().ports.discovery = fake->port();
    auto found = net::find_pcs(phone.sync());
    // Waking stop lets the responder exit even if no datagram reached it, so join cannot hang.
    stop.wake();
    responder.join();
    ASSERT_TRUE(found) << found.error();
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].id, "c");
    EXPECT_EQ((*found)[0].name, "Good");
    EXPECT_TRUE((*found)[0].pairing);
}

TEST_F(Loopback, NoTargetOnTheOwnNetworkMeansNoWifi) {
    // The only target is not on loopback, so the search reports no Wi-Fi instead of an empty list.
    phone.sync().discovery_targets = {"8.8.8.8"};
    auto found = net::find_pcs(phone.sync());
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), "This phone isn’t on a Wi-Fi network.");
}

TEST_F(Loopback, ListenerFallsBackToAnOsChosenPortAndAnnouncesIt) {
    std::error_code error;
    // Holds a port with a real listener, so the PC's configured port is taken.
    auto taken = net::TcpListener::bind(0, 1, error);
    ASSERT_TRUE(taken);
    pc.sync().ports.tcp = taken->port();
    // start_listening must fall back to an OS-chosen port instead of failing.
    const std::uint16_t port = listen();
    EXPECT_NE(port, taken->port());
    EXPECT_NE(port, 0);
    // A second call returns the same port instead of binding again.
    EXPECT_EQ(*pc.sync().start_listening(), port);  // idempotent
    aim(phone, pc);
    auto found = net::find_pcs(phone.sync());
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    // Discovery advertises the fallback port, not the configured one.
    EXPECT_EQ((*found)[0].address, address_of(port));
}

// The listening side of a connection that it closed first waits out TIME_WAIT on the
// listener's port; a listener started again at once must still get that port.
TEST(Listener, TakesItsPortBackWhileAClosedConnectionWaitsOutTimeWait) {
    std::error_code error;
    auto first = net::TcpListener::bind(0, 4, error);
    ASSERT_TRUE(first) << error.message();
    const std::uint16_t port = first->port();
    RawClient client(port);
    ASSERT_TRUE(client.connected);
    net::Waker waker;
    auto accepted = first->accept(waker, error);
    ASSERT_TRUE(accepted) << error.message();
    // The accepted side closes first, so the TIME_WAIT state lands on the listener's port.
    accepted.reset();  // the listener's end closes first
    EXPECT_TRUE(client.closed_by_peer());
    ::close(client.fd);
    // Marking the descriptor closed keeps the destructor from closing it a second time.
    client.fd = -1;
    // The first listener is gone before rebinding, so only the lingering closed connection holds
    // the port.
    first.reset();

    // Binding the exact same port must succeed at once.
    auto second = net::TcpListener::bind(port, 4, error);
    ASSERT_TRUE(second) << error.message();
    EXPECT_EQ(second->port(), port);
}

TEST_F(Loopback, BrokenListenerLockIsSyncFailedToStart) {
    // With the listener's lock broken, start_pairing fails with the same text as start_listening.
    pc.sync().listener.break_for_testing();
    auto r = pc.sync().start_listening();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Sync failed to start.");
    auto code = pairing::start_pairing(pc.sync());
    ASSERT_FALSE(code);
    EXPECT_EQ(code.error(), "Sync failed to start.");
}

TEST_F(Loopback, BrokenPairingLockIsPoisoned) {
    listen();
    // A broken pairing lock gives start_pairing the lock's own text. The phone on the wire sees
    // only the generic "Pairing failed."
    pc.sync().pairing.break_for_testing();
    auto code = pairing::start_pairing(pc.sync());
    ASSERT_FALSE(code);
    EXPECT_EQ(code.error(), "poisoned lock: another task failed inside");
    // A phone then hears that pairing failed.
    auto r = pair(phone, *pc.sync().start_listening(), "123456");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Pairing failed.");
}

// ---- pairing ---------------------------------------------------------------------------

TEST_F(Loopback, PairingStoresOneRowOnEachSideWithTheSameSecret) {
    const std::uint16_t port = listen();
    const std::string code = open_code();
    ASSERT_EQ(code.size(), 6u);
    auto name = pair(phone, port, code);
    ASSERT_TRUE(name) << name.error();
    EXPECT_EQ(*name, "Desk PC");

    // The same columns are read on both sides so the two rows can be compared field by field.
    Json on_pc = pc.rows("SELECT id, owner, name, role, secret, address, token, prev_token, last_sync_ms, paired_at FROM sync_peer");
    Json on_phone = phone.rows("SELECT id, owner, name, role, secret, address, token, prev_token, last_sync_ms, paired_at FROM sync_peer");
    ASSERT_EQ(on_pc.size(), 1u);
    ASSERT_EQ(on_phone.size(), 1u);
    EXPECT_EQ(on_pc[0]["id"], kPhoneId);
    EXPECT_EQ(on_pc[0]["owner"], kPcId);
    EXPECT_EQ(on_pc[0]["name"], "Asha's phone");
    EXPECT_EQ(on_pc[0]["role"], "client");
    // The PC stores the phone's address without a port. The phone stores the PC's address with its
    // listening port.
    EXPECT_EQ(on_pc[0]["address"], "127.0.0.1");
    EXPECT_EQ(on_phone[0]["id"], kPcId);
    EXPECT_EQ(on_phone[0]["owner"], kPhoneId);
    EXPECT_EQ(on_phone[0]["name"], "Desk PC");
    EXPECT_EQ(on_phone[0]["role"], "host");
    EXPECT_EQ(on_phone[0]["address"], address_of(port));
    // Both sides must hold one identical secret. It is 64 hex characters, and a round trip through
    // from_hex and to_hex leaves it unchanged, so it is stored in to_hex's form.
    EXPECT_EQ(on_pc[0]["secret"], on_phone[0]["secret"]);
    EXPECT_TRUE(wire::is_hex_of_length(on_pc[0]["secret"].get<std::string>(), 64));
    EXPECT_EQ(on_pc[0]["secret"].get<std::string>(), wire::to_hex(*wire::from_hex(on_pc[0]["secret"].get<std::string>())));
    for (const char* column : {"token", "prev_token", "last_sync_ms"}) {
        EXPECT_TRUE(on_pc[0][column].is_null());
        EXPECT_TRUE(on_phone[0][column].is_null());
    }
    // Only the text length of paired_at is checked.
    EXPECT_EQ(on_pc[0]["paired_at"].get<std::string>().size(), 24u);

    // The code is used up, the interface hears of the phone, the phone listens for nudges.
    // (The PC finishes its side after its answer has reached the phone.)
    ASSERT_TRUE(wait_until([&] { return pc.event_count("paired") == 1; }));
    EXPECT_FALSE(code_is_open(pc));
    EXPECT_EQ(pc.events()[0]["payload"], (Json{{"kind", "paired"}, {"peer", "Asha's phone"}}));
    EXPECT_TRUE(phone.sync().nudge_listener_started.load());
    // The pairing connection yields exactly one handler result, and it succeeded.
    ASSERT_TRUE(wait_until([&] { return pc.handler_results().size() == 1; }));
    EXPECT_EQ(pc.handler_results()[0], "ok");

    // load_peers reads them back.
    auto peers = pc.sync().load_peers();
    ASSERT_TRUE(peers);
    ASSERT_EQ(peers->size(), 1u);
    EXPECT_TRUE((*peers)[0].is_phone());
}

TEST_F(Loopback, CodesWithBlanksPairAndWithDashesAreRefusedBeforeAnyTraffic) {
    const std::uint16_t port = listen();
    const std::string code = open_code();
    // The dash must be refused on the phone itself.
    auto dashed = pair(phone, port, code.substr(0, 3) + "-" + code.substr(3));
    ASSERT_FALSE(dashed);
    EXPECT_EQ(dashed.error(), "Type the 6 numbers shown on the PC.");
    // Even with no PC at all the refusal comes first.
    EXPECT_EQ(pairing::pair_with_pc(phone.sync(), "127.0.0.1:1", "12-34-56").error(),
              "Type the 6 numbers shown on the PC.");
    // No handler ran and wrong_tries is still 0, showing that no refused code ever reached the PC.
    EXPECT_TRUE(pc.handler_results().empty());
    EXPECT_EQ(*pc.sync().pairing.with([](PairingState& p) { return p.wrong_tries; }), 0u);

    // Leading and trailing spaces, an inner space and a no-break space (U+00A0) are all dropped
    // before the six digits are checked.
    auto spaced = pair(phone, port, " " + code.substr(0, 2) + " " + code.substr(2, 2) + "\u00a0" + code.substr(4) + " ");
    ASSERT_TRUE(spaced) << spaced.error();
    EXPECT_EQ(phone.rows("SELECT id FROM sync_peer").size(), 1u);
}

TEST_F(Loopback, ThreeWrongCodesCloseTheCode) {
    const std::uint16_t port = listen();
    const std::string code = open_code();
    const std::vector<std::string> expected = {
        "That code isn't right. Check the code on the PC and type it again.",
        "That code isn't right. Check the code on the PC and type it again.",
        "That code isn't right, and it has now stopped working. On the PC, choose Pair a phone again for a new code.",
        "Pairing isn't open on the PC. On the PC, open Settings, Sync, and choose Pair a phone.",
        "Pairing isn't open on the PC. On the PC, open Settings, Sync, and choose Pair a phone.",
    };
    // Tries 0 and 1 are ordinary wrong codes. Try 2 is the third wrong code and closes the code.
    // Tries 3 and 4 find pairing closed, and try 4 sends the right code.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        // The right code after closing is refused too.
        auto r = pair(phone, port, i == 4 ? code : wrong(code));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), expected[i]);
    }
    EXPECT_TRUE(phone.rows("SELECT id FROM sync_peer").empty());
    EXPECT_TRUE(pc.rows("SELECT id FROM sync_peer").empty());
    EXPECT_EQ(pc.event_count("paired"), 0u);
    // The handlers' own results are the sentences they sent (each handler reports when it
    // ends, so their order may differ from the phone's).
    ASSERT_TRUE(wait_until([&] { return pc.handler_results().size() == expected.size(); }));
    auto results = pc.handler_results();
    auto sent = expected;
    // Both lists are sorted, so the check ignores the order in which handlers finished.
    std::sort(results.begin(), results.end());
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(results, sent);
}

TEST_F(Loopback, ANewCodeResetsTheTries) {
    const std::uint16_t port = listen();
    std::string code = open_code();
    EXPECT_FALSE(pair(phone, port, wrong(code)));
    EXPECT_FALSE(pair(phone, port, wrong(code)));
    // A new code starts the wrong tries from zero. After two misses, a third miss on the new code
    // still gets the ordinary message, and the right code then pairs.
    code = open_code();
    EXPECT_EQ(pair(phone, port, wrong(code)).error(),
              "That code isn't right. Check the code on the PC and type it again.");
    EXPECT_TRUE(pair(phone, port, code));
}

TEST_F(Loopback, StoppedOrExpiredCodeIsNotOpen) {
    const std::uint16_t port = listen();
    const std::string code = open_code();
    // After stop_pairing the old code is refused as not open.
    ASSERT_TRUE(pairing::stop_pairing(pc.sync()));
    EXPECT_EQ(pair(phone, port, code).error(),
              "Pairing isn't open on the PC. On the PC, open Settings, Sync, and choose Pair a phone.");
    const std::string second = open_code();
    // Move the deadline into the past: expiry alone closes it for every check.
    ASSERT_TRUE(pc.sync().pairing.with([](PairingState& p) { p.deadline = std::chrono::steady_clock::now() - 1s; }));
    EXPECT_EQ(pair(phone, port, second).error(),
              "Pairing isn't open on the PC. On the PC, open Settings, Sync, and choose Pair a phone.");
    // A "pair" after the deadline clears the state.
    EXPECT_FALSE(pc.sync().pairing.with([](PairingState& p) { return p.code.has_value(); }).value());
}

// A phone driven by hand, one step at a time.
struct ManualPhone {
    wire::Channel channel;
    crypto::Spake2 spake;
    std::string id;
    // Connects at construction. The SPAKE2 side A is built from the code, so the first message is
    // ready before greet.
    ManualPhone(std::uint16_t port, const std::string& code, std::string phone_id = kPhoneId)
        : channel(net::connect(address_of(port), 3s).value()),
          spake(crypto::SpakeSide::A, code),
          id(std::move(phone_id)) {}
    Status greet() {
        // Sends the phone's opening "pair" with its SPAKE2 message in hex, its id and a fixed
        // name.
        return wire::send_message(channel, Json{{"t", "pair"},
                                                {"v", 1},
                                                {"pake", wire::to_hex(spake.message())},
                                                {"from", id},
                                                {"name", "Manual"}});
    }
};

TEST_F(Loopback, ANewCodeMidPairingFailsTheConfirmation) {
    const std::uint16_t port = listen();
    const std::string code = open_code();
    ManualPhone manual(port, code);
    ASSERT_TRUE(manual.greet());
    auto answer = wire::expect_message(manual.channel, "pair");
    ASSERT_TRUE(answer) << answer.error();
    auto pc_pake = *wire::read_hex(*answer, "pake");
    // The phone derives its key from the PC's SPAKE2 message. That succeeds even though the PC
    // changes the code next.
    auto k = manual.spake.finish(pc_pake);
    ASSERT_TRUE(k);
    open_code();  // the user asks for a new code meanwhile
    // The phone's proof uses the "phone" label, its own message then the PC's, and the phone's id
    // then the PC's.
    const auto mac = pairing::proof(*k, "phone", manual.spake.message(), pc_pake, kPhoneId, kPcId);
    ASSERT_TRUE(wire::send_message(manual.channel, Json{{"t", "confirm"}, {"mac", wire::to_hex(mac)}}));
    auto reply = wire::expect_message(manual.channel, "confirm");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "Pairing isn't open on the PC. On the PC, open Settings, Sync, and choose Pair a phone.");
    EXPECT_TRUE(pc.rows("SELECT id FROM sync_peer").empty());
    // The failed confirmation must not close the newer code.
    EXPECT_TRUE(code_is_open(pc));  // the new code stays open
}

TEST_F(Loopback, AnotherPhoneIsRefusedWhileOnePairs) {
    const std::uint16_t port = listen();
    const std::string code = open_code();
    ManualPhone first(port, code);
    ASSERT_TRUE(first.greet());
    // Once the PC has answered the first phone's "pair", that attempt holds the pairing slot until
    // it ends.
    ASSERT_TRUE(wire::expect_message(first.channel, "pair"));  // the PC now holds the gate
    Device phone2{Edition::Phone, kPhone2Id, "Second"};
    // The second phone uses the right code and is still refused because the slot is taken.
    auto r = pair(phone2, port, code);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Another phone is pairing with this PC right now. Try again in a moment.");
}

TEST_F(Loopback, BadGreetings) {
    const std::uint16_t port = listen();
    const std::string code = open_code();
    // A real side-A message gives the cases a well-formed pake to start from.
    crypto::Spake2 spake(crypto::SpakeSide::A, code);
    const std::string pake = wire::to_hex(spake.message());
    struct Case {
        const char* name;
        Json greeting;
        std::string expected;
    };
    // A greeting with v 2 asks to update the PC. A greeting with no v asks to update the phone.
    // The last two cases keep a well-formed JSON greeting and spoil only the pake: one changes its
    // first byte, the other drops it.
    const std::vector<Case> cases = {
        {"31-character id", {{"t", "pair"}, {"v", 1}, {"pake", pake}, {"from", std::string(31, 'a')}, {"name", "x"}},
         "The phone sent a bad greeting."},
        {"33-character id", {{"t", "pair"}, {"v", 1}, {"pake", pake}, {"from", std::string(33, 'a')}, {"name", "x"}},
         "The phone sent a bad greeting."},
        {"id not hex", {{"t", "pair"}, {"v", 1}, {"pake", pake}, {"from", std::string(32, 'g')}, {"name", "x"}},
         "The phone sent a bad greeting."},
        {"no pake", {{"t", "pair"}, {"v", 1}, {"from", kPhoneId}, {"name", "x"}}, "The other device left out “pake”."},
        {"pake not hex", {{"t", "pair"}, {"v", 1}, {"pake", "zz"}, {"from", kPhoneId}, {"name", "x"}}, "Not a hex string."},
        {"no from", {{"t", "pair"}, {"v", 1}, {"pake", pake}, {"name", "x"}}, "The other device left out “from”."},
        {"no name", {{"t", "pair"}, {"v", 1}, {"pake", pake}, {"from", kPhoneId}}, "The other device left out “name”."},
        {"newer phone", {{"t", "pair"}, {"v", 2}, {"pake", pake}, {"from", kPhoneId}, {"name", "x"}},
         "The PC and the phone have different versions of Trekmoor. Update Trekmoor on the PC, then they'll sync."},
        {"no version", {{"t", "pair"}, {"pake", pake}, {"from", kPhoneId}, {"name", "x"}},
         "The PC and the phone have different versions of Trekmoor. Update Trekmoor on the phone, then they'll sync."},
        {"pake of the wrong side", {{"t", "pair"}, {"v", 1}, {"pake", "42" + pake.substr(2)}, {"from", kPhoneId}, {"name", "x"}},
         "Pairing failed. Try again."},
        {"pake too short", {{"t", "pair"}, {"v", 1}, {"pake", pake.substr(2)}, {"from", kPhoneId}, {"name", "x"}},
         "Pairing failed. Try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto channel = net::connect(address_of(port), 3s);
        ASSERT_TRUE(channel);
        ASSERT_TRUE(wire::send_message(*channel, c.greeting));
        // A failed SPAKE2 finish comes after the PC's own "pair".
        auto reply = wire::receive_message(*channel);
        ASSERT_TRUE(reply) << reply.error();
        // For the two spoiled-pake cases the PC first sends its own "pair" and then the error, so
        // one "pair" is skipped.
        if (wire::message_type(*reply) == "pair") reply = wire::receive_message(*channel);
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ(*reply, (Json{{"t", "error"}, {"why", c.expected}}));
    }
    // No bad greeting stores a peer or closes the code.
    EXPECT_TRUE(pc.rows("SELECT id FROM sync_peer").empty());
    EXPECT_TRUE(code_is_open(pc));
}

TEST_F(Loopback, PcAnswerThatDoesNotCheckOut) {
    // A fake PC that follows the protocol but proves with the wrong role label.
    std::error_code error;
    auto listener = net::TcpListener::bind(0, 4, error);
    ASSERT_TRUE(listener);
    net::Waker stop;
    std::thread fake([&] {
        std::error_code e;
        auto stream = listener->accept(stop, e);
        if (!stream) return;
        stream->set_timeouts(10s);
        wire::Channel ch(std::make_unique<net::TcpStream>(std::move(stream)));
        auto greeting = wire::expect_message(ch, "pair");
        if (!greeting) return;
        // The same code the phone uses, so both sides derive one key and only the proof can fail.
        crypto::Spake2 spake(crypto::SpakeSide::B, "123456");
        (void)wire::send_message(ch, Json{{"t", "pair"}, {"pake", wire::to_hex(spake.message())}, {"from", kPcId}, {"name", "Fake"}});
        auto phone_pake = *wire::read_hex(*greeting, "pake");
        auto k = spake.finish(phone_pake);
        // Waits for the phone's confirm before answering, as a real PC would.
        if (!wire::expect_message(ch, "confirm") || !k) return;
        // Uses the "phone" label with the phone's message first, the same inputs a phone uses for
        // its own proof, so the phone must reject it as the PC's answer.
        auto bad = pairing::proof(*k, "phone", phone_pake, spake.message(), kPhoneId, kPcId);
        (void)wire::send_message(ch, Json{{"t", "confirm"}, {"mac", wire::to_hex(bad)}});
    });
    auto r = pair(phone, listener->port(), "123456");
    // Waking stop frees the fake from accept if the phone never connected.
    stop.wake();
    fake.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The PC's answer didn't check out. Try pairing again.");
    EXPECT_TRUE(phone.rows("SELECT id FROM sync_peer").empty());
}

TEST_F(Loopback, RepairingReplacesTheRowAndItsSnapshots) {
    const std::uint16_t port = listen();
    // The first pairing creates the row that the second must replace.
    ASSERT_TRUE(pair(phone, port, open_code()));
    // The PC saves its side after its answer reached the phone.
    ASSERT_TRUE(wait_until([&] { return pc.event_count("paired") == 1; }));
    const std::string first_secret = pc.rows("SELECT secret FROM sync_peer")[0]["secret"];
    // Adds a snapshot row for this phone and one for another peer, then gives the phone's row a
    // token. Re-pairing must clear only what belongs to this phone.
    pc.execute("INSERT INTO sync_base (peer, token, tbl, id, row) VALUES (?1, 't1', 'trip', 'r1', '{}')", Json::array({kPhoneId}));
    pc.execute("INSERT INTO sync_base (peer, token, tbl, id, row) VALUES ('someone-else', 't1', 'trip', 'r1', '{}')");
    pc.execute("UPDATE sync_peer SET token = 't1' WHERE id = ?1", Json::array({kPhoneId}));

    ASSERT_TRUE(pair(phone, port, open_code()));
    ASSERT_TRUE(wait_until([&] { return pc.event_count("paired") == 2; }));
    Json rows = pc.rows("SELECT id, secret, token FROM sync_peer");
    ASSERT_EQ(rows.size(), 1u);
    // Re-pairing sets a new secret and clears the token.
    EXPECT_NE(rows[0]["secret"], first_secret);
    EXPECT_TRUE(rows[0]["token"].is_null());
    EXPECT_TRUE(pc.rows("SELECT peer FROM sync_base WHERE peer = ?1", Json::array({kPhoneId})).empty());
    EXPECT_EQ(pc.rows("SELECT peer FROM sync_base").size(), 1u);  // another peer's rows stay
    EXPECT_EQ(phone.rows("SELECT secret FROM sync_peer")[0]["secret"], rows[0]["secret"]);
}

TEST_F(Loopback, APhonePairedWithASecondPcKeepsOneRow) {
    const std::uint16_t port = listen();
    ASSERT_TRUE(pair(phone, port, open_code()));
    // A snapshot row for the first PC, which pairing with another PC must remove.
    phone.execute("INSERT INTO sync_base (peer, token, tbl, id, row) VALUES (?1, 't1', 'trip', 'r1', '{}')", Json::array({kPcId}));
    Device pc2{Edition::Pc, kPc2Id, "Laptop"};
    // The second PC binds its own OS-chosen port next to the first.
    auto port2 = pc2.sync().start_listening();
    ASSERT_TRUE(port2);
    auto code2 = pairing::start_pairing(pc2.sync());
    ASSERT_TRUE(code2);
    auto name = pair(phone, *port2, (*code2)["code"].get<std::string>());
    ASSERT_TRUE(name) << name.error();
    EXPECT_EQ(*name, "Laptop");
    Json rows = phone.rows("SELECT id, name FROM sync_peer");
    ASSERT_EQ(rows.size(), 1u);
    // The phone keeps a single peer row, now for the second PC.
    EXPECT_EQ(rows[0]["id"], kPc2Id);
    EXPECT_TRUE(phone.rows("SELECT peer FROM sync_base").empty());
}

// ---- the PC's connection handling ---------------------------------------------------------

TEST_F(Loopback, FirstMessagesThatAreNotTrekmoor) {
    const std::uint16_t port = listen();
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string result;
    };
    // The first four lengths match their bodies: {"t":"sync"} is 12 bytes, [] is 2, {"t":1} is 7
    // and "GET " is 4. The HTTP bytes are read as a length prefix 0x47455420, which is
    // 1,195,725,856. That is far over the limit, like the announced 65,537.
    const std::vector<Case> cases = {
        {"another type", frame(12, R"({"t":"sync"})"), "Something that isn't Trekmoor tried to connect."},
        {"not an object", frame(2, "[]"), "Something that isn't Trekmoor tried to connect."},
        {"type not text", frame(7, R"({"t":1})"), "Something that isn't Trekmoor tried to connect."},
        {"not JSON", frame(4, "GET "), "The other device sent a message this version can't read."},
        {"65,537 bytes announced", frame(65'537), "The other device sent too much at once."},
        {"an HTTP request", std::vector<std::uint8_t>{'G', 'E', 'T', ' ', '/', ' ', 'H', 'T'},
         "The other device sent too much at once."},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        RawClient client(port);
        ASSERT_TRUE(client.connected);
        client.send_bytes(cases[i].bytes);
        EXPECT_TRUE(client.closed_by_peer());  // no reply, the connection just ends
        // Each case adds exactly one handler result, so the i-th result belongs to the i-th case.
        ASSERT_TRUE(wait_until([&] { return pc.handler_results().size() == i + 1; }));
        EXPECT_EQ(pc.handler_results()[i], cases[i].result);
    }
}

TEST_F(Loopback, HelloGoesToTheSessionHandler) {
    const std::uint16_t port = listen();
    std::mutex m;
    std::vector<Json> hellos;
    // The PC's session handler runs on a sync thread, so the collected hellos are guarded by m.
    pc.sync().set_session_handler([&](wire::Channel& channel, const Json& hello) {
        {
            std::lock_guard<std::mutex> lock(m);
            hellos.push_back(hello);
        }
        (void)wire::send_message(channel, Json{{"t", "hello"}, {"v", 1}, {"from", kPcId},
                                               {"peer_ip", channel.stream().peer_ip().value_or("")}});
    });
    auto channel = net::connect(address_of(port), 3s);
    ASSERT_TRUE(channel);
    ASSERT_TRUE(wire::send_message(*channel, Json{{"t", "hello"}, {"v", 1}, {"from", kPhoneId}, {"nonce", "00"}}));
    auto reply = wire::expect_message(*channel, "hello");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ((*reply)["peer_ip"], "127.0.0.1");
    // The lock is held while reading hellos, since the handler may still be running.
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(hellos.size(), 1u);
    EXPECT_EQ(hellos[0]["from"], kPhoneId);
}

TEST_F(Loopback, AFifthConnectionIsClosedAtOnce) {
    const std::uint16_t port = listen();
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(held.back()->connected);
    }
    // Waits until all four connections are being handled, so the fifth arrives when the limit is
    // actually full.
    ASSERT_TRUE(wait_until([&] { return pc.sync().running_handlers.load() == 4; }));
    RawClient fifth(port);
    ASSERT_TRUE(fifth.connected);
    EXPECT_TRUE(fifth.closed_by_peer());
    // The refused fifth connection never counted as a running handler.
    EXPECT_EQ(pc.sync().running_handlers.load(), 4);
    // Once the four are gone, connections are served again.
    held.clear();
    ASSERT_TRUE(wait_until([&] { return pc.sync().running_handlers.load() == 0; }));
    ASSERT_TRUE(pair(phone, port, open_code()));
}

TEST_F(Loopback, JunkDoesNotStopALaterPairing) {
    const std::uint16_t port = listen();
    const std::uint16_t discovery = discovery_port(pc);
    std::error_code error;
    auto udp = net::UdpSocket::bind(0, error);
    ASSERT_TRUE(udp);
    // A fixed seed makes the junk the same on every run.
    std::mt19937 random(12345);
    for (int i = 0; i < 100; ++i) {
        // Lengths run from 1 to 600 bytes.
        std::vector<std::uint8_t> junk(1 + random() % 600);
        for (auto& b : junk) b = static_cast<std::uint8_t>(random());
        {
            // The client's scope closes each connection right after its junk is sent.
            RawClient client(port);
            ASSERT_TRUE(client.connected);
            ::send(client.fd, junk.data(), junk.size(), MSG_NOSIGNAL);
        }
        (void)udp->send_to(net::Endpoint{net::IpAddress::v4(127, 0, 0, 1), discovery}, junk);
        // Keep under the four-handler limit so that every junk connection is handled.
        ASSERT_TRUE(wait_until([&] { return pc.sync().running_handlers.load() < 4; }));
    }
    ASSERT_TRUE(wait_until([&] { return pc.sync().running_handlers.load() == 0; }));
    aim(phone, pc);
    // The responder pauses 200 ms after each oversized datagram, so the queue of junk may
    // take a few searches to drain; it must answer again afterwards.
    Result<std::vector<net::FoundPc>> found = std::vector<net::FoundPc>{};
    ASSERT_TRUE(wait_until([&] {
        found = net::find_pcs(phone.sync());
        return found && found->size() == 1;
    }, 60s));
    // Pairs through the address the search returned.
    auto name = pairing::pair_with_pc(phone.sync(), (*found)[0].address, open_code());
    ASSERT_TRUE(name) << name.error();
}

// ---- nudges -------------------------------------------------------------------------------

class Paired : public Loopback {
protected:
    std::uint16_t port = 0;
    void SetUp() override {
        port = listen();
        // Each Paired test starts with a finished pairing and waits for the PC to record it.
        auto name = pair(phone, port, open_code());
        ASSERT_TRUE(name) << name.error();
        ASSERT_TRUE(wait_until([&] { return pc.event_count("paired") == 1; }));
        ASSERT_TRUE(phone.sync().nudge_port_bound());
        // Sends the PC's nudges to the port the phone actually bound.
        pc.sync().ports.nudge = *phone.sync().nudge_port_bound();
    }
    std::string secret() { return phone.rows("SELECT secret FROM sync_peer")[0]["secret"]; }
    void send_to_phone(const std::string& text) {
        std::error_code error;
        auto udp = net::UdpSocket::bind(0, error);
        ASSERT_TRUE(udp);
        // send_to returns an error value, so success is a false result here.
        ASSERT_FALSE(udp->send_to(net::Endpoint{net::IpAddress::v4(127, 0, 0, 1), *phone.sync().nudge_port_bound()},
                                  crypto::bytes_of(text)));
    }
    std::string nudge_text(std::int64_t at, const std::string& key_hex) {
        auto key = *wire::from_hex(key_hex);
        // A nudge carries the PC's id, a millisecond time "at" and a MAC computed from the key,
        // the PC id and at.
        return Json{{"t", "nudge"}, {"from", kPcId}, {"at", at}, {"mac", wire::to_hex(net::nudge_mac(key, kPcId, at))}}.dump();
    }
};

TEST_F(Paired, APcStartedAgainRightAfterPairingListensOnItsOwnPort) {
    // Stopping the first PC right after pairing must free its port for a new start.
    pc.sync().stop();
    Device again{Edition::Pc, kPcId, "Desk PC"};
    again.sync().ports.tcp = port;
    auto listening = again.sync().start_listening();
    ASSERT_TRUE(listening) << listening.error();
    EXPECT_EQ(*listening, port);
}

// A paired PC starts listening at launch; a "hello" may arrive at once, so the session
// handler must already be there when the listener is up.
TEST_F(Paired, APairedPcStartsListeningWithItsSessionHandlerInPlace) {
    Device again{Edition::Pc, kPcId, "Desk PC"};
    const Json row = pc.rows("SELECT * FROM sync_peer")[0];
    std::string columns, marks;
    Json values = Json::array();
    // Rebuilds the paired row in the new device's store column by column. For columns id and name
    // this gives "INSERT INTO sync_peer (id, name) VALUES (?, ?)", with the values in the same
    // order.
    for (const auto& [name, value] : row.items()) {
        columns += (columns.empty() ? "" : ", ") + name;
        marks += (marks.empty() ? "?" : ", ?");
        values.push_back(value);
    }
    again.execute("INSERT INTO sync_peer (" + columns + ") VALUES (" + marks + ")", values);
    // No session handler exists before start runs.
    ASSERT_FALSE(again.sync().session_handler());

    // After start, the listener is up and the session handler is already installed.
    start(again.app());
    EXPECT_TRUE(*again.sync().listener.with([](ListenerState& l) { return l.listening; }));
    EXPECT_TRUE(again.sync().session_handler());
}

TEST_F(Paired, PcNudgesReachThePhone) {
    auto phones = pc.sync().load_peers();
    ASSERT_TRUE(phones);
    // Nudges every peer loaded from the PC's store, here the one paired phone.
    net::send_nudges(pc.sync(), *phones);
    ASSERT_TRUE(wait_until([&] { return phone.event_count("nudge") == 1; }));
    EXPECT_EQ(phone.events().back()["payload"], (Json{{"kind", "nudge"}}));
}

TEST_F(Paired, NudgeTimeWindowOnTheWire) {
    const std::int64_t now = 1'767'225'600'000;
    // A fixed clock makes the time window exact.
    phone.sync().clock_ms = [now] { return now; };
    // Rejected ones first, then an accepted one as the marker that all have been read.
    send_to_phone(nudge_text(now + 120'000, secret()));
    send_to_phone(nudge_text(now - 120'000, secret()));
    send_to_phone(nudge_text(now + 119'999, secret()));
    ASSERT_TRUE(wait_until([&] { return phone.event_count("nudge") == 1; }));
    // 119,999 ms behind is accepted too, so the window is under 120,000 ms on both sides.
    send_to_phone(nudge_text(now - 119'999, secret()));
    ASSERT_TRUE(wait_until([&] { return phone.event_count("nudge") == 2; }));
}

TEST_F(Paired, UnauthenticatedDatagramsChangeNothing) {
    const Json before_phone = phone.rows("SELECT * FROM sync_peer");
    const Json before_pc = pc.rows("SELECT * FROM sync_peer");
    // A key that is not the shared secret, so the MAC cannot match.
    const std::string forged_key(64, '0');
    send_to_phone(nudge_text(phone.sync().clock_ms(), forged_key));
    // An unpair without a MAC, a discovery reply sent to the nudge port and text that is not JSON
    // must all be ignored.
    send_to_phone(R"({"t":"unpair","from":")" + kPcId + R"("})");
    send_to_phone(R"({"t":"here","v":1,"id":"evil","name":"Renamed","port":1})");
    send_to_phone("not json at all");
    std::error_code error;
    auto udp = net::UdpSocket::bind(0, error);
    ASSERT_TRUE(udp);
    (void)udp->send_to(net::Endpoint{net::IpAddress::v4(127, 0, 0, 1), discovery_port(pc)},
                       crypto::bytes_of(R"({"t":"here","v":1,"id":")" + kPhoneId + R"(","name":"Renamed","port":1})"));
    // A genuine nudge afterwards is the marker that the forged ones were all read.
    send_to_phone(nudge_text(phone.sync().clock_ms(), secret()));
    ASSERT_TRUE(wait_until([&] { return phone.event_count("nudge") == 1; }));
    // Both stores are compared whole with their state before the datagrams.
    EXPECT_EQ(phone.rows("SELECT * FROM sync_peer"), before_phone);
    EXPECT_EQ(pc.rows("SELECT * FROM sync_peer"), before_pc);
}

// ---- the phone's way to its PC ------------------------------------------------------------

TEST_F(Paired, ConnectToPairedPcUsesTheStoredAddressFirst) {
    auto peers = phone.sync().read_peers();
    ASSERT_TRUE(peers);
    std::vector<std::string> addresses;
    // The runner records each address it is given. Success on the first try leaves just the stored
    // one.
    auto r = net::connect_to_paired_pc(phone.sync(), (*peers)[0], [&](wire::Channel&, const std::string& address) -> Result<Json> {
        addresses.push_back(address);
        return Json("done");
    });
    ASSERT_TRUE(r);
    EXPECT_EQ(addresses, std::vector<std::string>{address_of(port)});
}

TEST_F(Paired, WrongPcAtTheStoredAddressFallsBackToTheSearch) {
    auto peers = phone.sync().read_peers();
    ASSERT_TRUE(peers);
    aim(phone, pc);
    std::vector<std::string> addresses;
    auto r = net::connect_to_paired_pc(phone.sync(), (*peers)[0], [&](wire::Channel&, const std::string& address) -> Result<Json> {
        addresses.push_back(address);
        // Failing at the first address makes the phone search and run again at the address the
        // search finds.
        if (addresses.size() == 1) return fail("wrong-pc");
        return Json("second");
    });
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, Json("second"));
    EXPECT_EQ(addresses.size(), 2u);
}

TEST_F(Paired, UnreachableStoredAddressAndNoMatchingPc) {
    auto peers = phone.sync().read_peers();
    ASSERT_TRUE(peers);
    PeerRow moved = (*peers)[0];
    // Nothing listens on the stored address any more; the search finds the PC by its id.
    std::error_code error;
    std::uint16_t dead = 0;
    {
        auto probe = net::TcpListener::bind(0, 1, error);
        ASSERT_TRUE(probe);
        dead = probe->port();
    }
    moved.address = address_of(dead);
    aim(phone, pc);
    std::vector<std::string> addresses;
    auto runner = [&](wire::Channel&, const std::string& address) -> Result<Json> {
        addresses.push_back(address);
        return Json("ok");
    };
    ASSERT_TRUE(net::connect_to_paired_pc(phone.sync(), moved, runner));
    // Only the search's address reached the runner. The stored address failed to connect, so the
    // runner never ran for it.
    EXPECT_EQ(addresses, std::vector<std::string>{address_of(port)});

    // With an id the search does not find, the phone reports it can't reach the PC.
    moved.id = kPc2Id;  // a PC the search does not find
    auto r = net::connect_to_paired_pc(phone.sync(), moved, runner);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Can’t reach your PC.");
}

// Runs fn while this process cannot open another file descriptor.
template <class Fn>
void without_free_descriptors(Fn&& fn) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // dup returns the lowest free descriptor. Every lower descriptor is in use, so a soft limit
    // equal to it blocks any new descriptor. Example: with 0 to 6 open, dup returns 7, and a limit
    // of 7 allows only 0 to 6.
    const int lowest_free = ::dup(0);
    ASSERT_GE(lowest_free, 0);
    ::close(lowest_free);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowest_free);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    // An ASSERT failing inside fn returns only from fn, so the saved limit is still restored.
    fn();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
}

TEST_F(Loopback, SocketsThatCannotBeOpenedGiveTheSystemText) {
    // The system's own text for too many open files, expected at the end of both messages.
    const std::string system_text = std::make_error_code(std::errc::too_many_files_open).message();
    // Both results start with values so the lambda can assign to them.
    Result<std::uint16_t> listening = std::uint16_t{0};
    Result<std::vector<net::FoundPc>> found = std::vector<net::FoundPc>{};
    without_free_descriptors([&] {
        listening = pc.sync().start_listening();
        found = net::find_pcs(phone.sync());
    });
    ASSERT_FALSE(listening);
    EXPECT_EQ(listening.error(), "The PC couldn't start listening for the phone: " + system_text);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), "Couldn't look for your PC: " + system_text);
    // Nothing was marked as listening: a later try works.
    EXPECT_TRUE(pc.sync().start_listening());
}

TEST_F(Loopback, SocketTimeoutAndCutOffOnARealConnection) {
    std::error_code error;
    auto listener = net::TcpListener::bind(0, 4, error);
    ASSERT_TRUE(listener);
    auto channel = net::connect(address_of(listener->port()), 3s);
    ASSERT_TRUE(channel);
    net::Waker never;
    auto server_side = listener->accept(never, error);
    ASSERT_TRUE(server_side);
    // With 100 ms timeouts and a peer that never writes, receiving ends with the timeout message.
    channel->stream().set_timeouts(100ms);
    EXPECT_EQ(wire::receive_message(*channel).error(), "The other device stopped answering.");
    server_side.reset();  // the other end closes
    auto second = net::connect(address_of(listener->port()), 3s);
    ASSERT_TRUE(second);
    {
        auto accepted = listener->accept(never, error);
        ASSERT_TRUE(accepted);
        // Two bytes are only half of a four-byte length prefix. The connection then closes, so the
        // read is cut off in the middle of the prefix.
        const std::uint8_t half[] = {0, 0};
        ASSERT_EQ(accepted->write_all(half), std::error_code());
    }
    EXPECT_EQ(wire::receive_message(*second).error(), "The connection was cut off.");
}

TEST_F(Loopback, PhoneRefusesAPcMessageThatIsNotAPoint) {
    std::error_code error;
    auto listener = net::TcpListener::bind(0, 4, error);
    ASSERT_TRUE(listener);
    net::Waker stop;
    std::thread fake([&] {
        std::error_code e;
        auto stream = listener->accept(stop, e);
        if (!stream) return;
        stream->set_timeouts(10s);
        wire::Channel ch(std::make_unique<net::TcpStream>(std::move(stream)));
        if (!wire::expect_message(ch, "pair")) return;
        // A 33-byte value with its first two bytes set. The test expects the phone to refuse it
        // with the generic pairing failure.
        std::vector<std::uint8_t> identity(33, 0);
        identity[0] = 0x42;
        identity[1] = 1;
        (void)wire::send_message(ch, Json{{"t", "pair"}, {"pake", wire::to_hex(identity)}, {"from", kPcId}, {"name", "Fake"}});
        (void)wire::receive_message(ch);  // waits until the phone hangs up
    });
    auto r = pair(phone, listener->port(), "123456");
    stop.wake();
    fake.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Pairing failed. Try again.");
}

TEST_F(Loopback, ConnectFailures) {
    std::error_code error;
    std::uint16_t dead = 0;
    {
        auto probe = net::TcpListener::bind(0, 1, error);
        ASSERT_TRUE(probe);
        dead = probe->port();
    }
    // Connecting to a port with nothing listening gives the plain "can't reach" message.
    auto r = net::connect(address_of(dead), 2s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Can’t reach your PC.");
}

}  // namespace
}  // namespace trekmoor::sync
