// Pairing between two real trekmoor processes on loopback: the default edition and the
// phone edition, each with its own data folder, driven through their command bridges.
#include <gtest/gtest.h>

#include <filesystem>

#include "crypto/spake2.hpp"
#include "support/host.hpp"
#include "support/ports.hpp"
#include "support/temp_dir.hpp"
#include "sync/net/net.hpp"
#include "sync/pairing/pairing.hpp"
#include "sync/wire/channel.hpp"
#include "sync/wire/fields.hpp"
#include "sync/wire/hex.hpp"

namespace trekmoor::sync {
namespace {

using test_support::EventStream;
using test_support::Host;
using namespace std::chrono_literals;

// The exact texts the phone's sync_pair reports, compared word for word below.
const char* const kNotOpen = "Pairing isn't open on the PC. On the PC, open Settings, Sync, and choose Pair a phone.";
const char* const kWrong = "That code isn't right. Check the code on the PC and type it again.";
const char* const kWrongClosed =
    "That code isn't right, and it has now stopped working. On the PC, choose Pair a phone again for a new code.";

// Each test starts a PC and a phone as separate processes in fresh folders under one temporary
// directory, sharing one port base, and stops them afterwards.
class TwoProcesses : public ::testing::Test {
protected:
    // Waits for a "paired" event after the first `seen` characters of the stream.
    static bool wait_until_second_paired(EventStream& events, std::size_t seen) {
        // Searching from offset seen skips a paired event left in the stream by an earlier
        // pairing.
        return events.wait_for(R"("kind":"paired")", 20s, seen);
    }

    void SetUp() override {
        // A base of 0 means none was found, and the test stops there.
        base_ = test_support::free_port_base();
        ASSERT_NE(base_, 0);
        pc_ = start(folder_.path() / "pc", base_, false);
        phone_ = start(folder_.path() / "phone", base_, true);
        ASSERT_TRUE(pc_->started());
        ASSERT_TRUE(phone_->started());
    }
    void TearDown() override {
        // The null checks matter because SetUp may stop at an assertion before both hosts exist;
        // the phone is stopped before the PC.
        if (phone_) phone_->stop();
        if (pc_) pc_->stop();
    }
    // The PC and the phone share a port base: the PC takes TCP N and UDP N+1, the phone
    // UDP N+2, so the phone's search reaches the PC and the PC's nudges the phone.
    std::unique_ptr<Host> start(const std::filesystem::path& dir, std::uint16_t base, bool phone) {
        return std::make_unique<Host>(dir, Host::Options{phone, base, "", {}});
    }
    // Opens pairing on the PC and returns its code, or an empty string after a recorded failure;
    // every fresh code must start with 300 seconds left.
    std::string open_code(Host& pc) {
        auto r = pc.result("sync_start_pairing");
        EXPECT_TRUE(r) << (r ? "" : r.error());
        if (!r) return "";
        EXPECT_EQ((*r)["seconds_left"], 300);
        return (*r)["code"].get<std::string>();
    }
    // Runs the phone's search; on failure it returns an empty array, so later size checks fail
    // instead of reading a missing result.
    Json find() {
        auto r = phone_->result("sync_find");
        EXPECT_TRUE(r) << (r ? "" : r.error());
        return r ? *r : Json::array();
    }
    // The PC's TCP port is the base itself.
    std::string pc_address() { return "127.0.0.1:" + std::to_string(base_); }
    // An empty address means the PC started in SetUp.
    Result<Json> pair(const std::string& code, const std::string& address = "") {
        return phone_->result("sync_pair", Json{{"address", address.empty() ? pc_address() : address}, {"code", code}});
    }
    // Returns the code with its first digit raised by one, wrapping 9 to 0, so the result always
    // differs: 480123 becomes 580123 and 913456 becomes 013456. The code must not be empty.
    static std::string wrong(std::string code) {
        code[0] = code[0] == '9' ? '0' : static_cast<char>(code[0] + 1);
        return code;
    }

    test_support::TempDir folder_;
    std::uint16_t base_ = 0;
    std::unique_ptr<Host> pc_;
    std::unique_ptr<Host> phone_;
};

TEST_F(TwoProcesses, PairThroughTheBridges) {
    // The stream is opened before pairing starts, so the PC's paired event cannot pass unseen.
    EventStream pc_events(*pc_);
    ASSERT_TRUE(pc_events.connected());
    const std::string code = open_code(*pc_);
    Json found = find();
    // Only one PC listens on this port base, so the search finds exactly one.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["address"], pc_address());
    EXPECT_EQ(found[0]["pairing"], true);
    const std::string pc_id = found[0]["id"];

    // On success sync_pair returns the PC's name.
    auto name = pair(code, found[0]["address"]);
    ASSERT_TRUE(name) << name.error();
    EXPECT_EQ(*name, found[0]["name"]);

    Json on_pc = pc_->rows("SELECT id, owner, role, secret, address FROM sync_peer");
    Json on_phone = phone_->rows("SELECT id, owner, role, secret, address FROM sync_peer");
    ASSERT_EQ(on_pc.size(), 1u);
    ASSERT_EQ(on_phone.size(), 1u);
    EXPECT_EQ(on_pc[0]["secret"], on_phone[0]["secret"]);
    // Both sides hold the same shared secret; 64 hex characters are 32 bytes.
    EXPECT_EQ(on_pc[0]["secret"].get<std::string>().size(), 64u);
    // Each side stores the other in the role it plays: on the PC the phone is a client, on the
    // phone the PC is the host.
    EXPECT_EQ(on_pc[0]["role"], "client");
    EXPECT_EQ(on_phone[0]["role"], "host");
    EXPECT_EQ(on_phone[0]["id"], pc_id);
    // Each row's owner is the local device, so ids and owners cross over between the two rows.
    EXPECT_EQ(on_pc[0]["id"], on_phone[0]["owner"]);
    EXPECT_EQ(on_phone[0]["id"], on_pc[0]["owner"]);
    // The PC stores the phone's address without a port, while the phone stores the host and port
    // it connects to.
    EXPECT_EQ(on_pc[0]["address"], "127.0.0.1");
    EXPECT_EQ(on_phone[0]["address"], pc_address());

    // The code is used up: the search shows pairing closed, another try is refused. (The
    // PC finishes its side, and then tells its interface, after its answer reached the phone.)
    ASSERT_TRUE(pc_events.wait_for(R"("kind":"paired")", 20s)) << pc_events.seen();
    found = find();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["pairing"], false);
    // Trying the used code again fails with the not-open message, not the wrong-code one.
    EXPECT_EQ(pair(code).error(), kNotOpen);
}

TEST_F(TwoProcesses, CodesWithBlanksPairAndWithDashesAreRefused) {
    const std::string code = open_code(*pc_);
    // A dash, in either grouping, is refused with a format message rather than kWrong.
    EXPECT_EQ(pair(code.substr(0, 3) + "-" + code.substr(3)).error(), "Type the 6 numbers shown on the PC.");
    EXPECT_EQ(pair(code.substr(0, 2) + "-" + code.substr(2, 2) + "-" + code.substr(4)).error(),
              "Type the 6 numbers shown on the PC.");
    // The refusals did not count as tries: three wrong codes are still allowed after them.
    auto name = pair(code.substr(0, 3) + " " + code.substr(3));
    // A blank inside the code is accepted, and pairing succeeds with the right digits.
    ASSERT_TRUE(name) << name.error();
    EXPECT_EQ(phone_->rows("SELECT id FROM sync_peer").size(), 1u);
}

// Each wrong code counts: the third both fails and closes pairing, so the right code is then
// refused as not open and neither side stores a peer.
TEST_F(TwoProcesses, ThreeWrongCodesThenPairingIsNotOpen) {
    const std::string code = open_code(*pc_);
    EXPECT_EQ(pair(wrong(code)).error(), kWrong);
    EXPECT_EQ(pair(wrong(code)).error(), kWrong);
    EXPECT_EQ(pair(wrong(code)).error(), kWrongClosed);
    EXPECT_EQ(pair(code).error(), kNotOpen);
    EXPECT_TRUE(pc_->rows("SELECT id FROM sync_peer").empty());
    EXPECT_TRUE(phone_->rows("SELECT id FROM sync_peer").empty());
}

TEST_F(TwoProcesses, StopPairingClosesTheCode) {
    const std::string code = open_code(*pc_);
    auto stopped = pc_->result("sync_stop_pairing");
    ASSERT_TRUE(stopped) << stopped.error();
    // sync_stop_pairing answers with null on success.
    EXPECT_TRUE(stopped->is_null());
    EXPECT_EQ(pair(code).error(), kNotOpen);
}

TEST_F(TwoProcesses, ANewCodeMidPairing) {
    // The test plays the phone by hand so that the PC can make a new code between the
    // phone's greeting and its confirmation.
    const std::string code = open_code(*pc_);
    // A raw channel to the PC, so the test can send each pairing message itself.
    auto channel = net::connect(pc_address(), 3s);
    ASSERT_TRUE(channel) << channel.error();
    // Side A of SPAKE2 with the first code; the PC takes the other side.
    crypto::Spake2 spake(crypto::SpakeSide::A, code);
    const std::string phone_id = "0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a";
    ASSERT_TRUE(wire::send_message(*channel, Json{{"t", "pair"}, {"v", 1}, {"pake", wire::to_hex(spake.message())},
                                                  {"from", phone_id}, {"name", "Hand"}}));
    auto answer = wire::expect_message(*channel, "pair");
    ASSERT_TRUE(answer) << answer.error();
    // The PC's answer carries its own SPAKE2 message; finishing with it gives the shared key k.
    auto pc_pake = *wire::read_hex(*answer, "pake");
    auto k = spake.finish(pc_pake);
    ASSERT_TRUE(k);
    // Opening a new code here, after the key exchange and before the confirmation, replaces the
    // code this exchange used.
    const std::string new_code = open_code(*pc_);
    // The phone's proof is bound to its role, both SPAKE2 messages and both device ids, the PC's
    // taken from its answer.
    auto mac = pairing::proof(*k, "phone", spake.message(), pc_pake, phone_id, (*answer)["from"].get<std::string>());
    ASSERT_TRUE(wire::send_message(*channel, Json{{"t", "confirm"}, {"mac", wire::to_hex(mac)}}));
    // The PC answers this proof with the not-open message rather than accepting it for the
    // replaced code.
    EXPECT_EQ(wire::expect_message(*channel, "confirm").error(), kNotOpen);
    // The new code works.
    ASSERT_TRUE(pair(new_code));
}

// Greetings whose from id is 31 or 33 characters, one short of or over the 32-character ids used
// here, are refused with a bad-greeting message.
TEST_F(TwoProcesses, BadGreeting) {
    open_code(*pc_);
    for (std::size_t length : {31u, 33u}) {
        // Labels any failure with the length that caused it.
        SCOPED_TRACE(length);
        auto channel = net::connect(pc_address(), 3s);
        ASSERT_TRUE(channel);
        crypto::Spake2 spake(crypto::SpakeSide::A, "000000");
        ASSERT_TRUE(wire::send_message(*channel, Json{{"t", "pair"}, {"v", 1}, {"pake", wire::to_hex(spake.message())},
                                                      {"from", std::string(length, 'a')}, {"name", "x"}}));
        EXPECT_EQ(wire::expect_message(*channel, "pair").error(), "The phone sent a bad greeting.");
    }
}

// Pairing the same phone again must leave one peer row with a new secret, matching the phone's,
// and drop the sync_base rows stored for that peer.
TEST_F(TwoProcesses, RepairingReplacesTheRowAndItsSnapshots) {
    EventStream pc_events(*pc_);
    ASSERT_TRUE(pc_events.connected());
    ASSERT_TRUE(pair(open_code(*pc_)));
    // The PC saves its side after its answer reached the phone, then tells its interface.
    ASSERT_TRUE(pc_events.wait_for(R"("kind":"paired")", 20s)) << pc_events.seen();
    const std::string phone_id = pc_->rows("SELECT id FROM sync_peer")[0]["id"];
    const std::string first_secret = pc_->rows("SELECT secret FROM sync_peer")[0]["secret"];
    // A sync_base row for the phone, written through the PC's db_execute bridge command, so the
    // test can see it removed.
    auto inserted = pc_->result("db_execute", Json{{"statements", Json::array({Json{
        {"sql", "INSERT INTO sync_base (peer, token, tbl, id, row) VALUES (?1, 't1', 'trip', 'r1', '{}')"},
        {"params", Json::array({phone_id})}}})}});
    ASSERT_TRUE(inserted) << inserted.error();
    ASSERT_EQ(pc_->rows("SELECT peer FROM sync_base").size(), 1u);

    // Events seen so far are skipped when waiting for the second pairing.
    const std::size_t seen = pc_events.seen().size();
    ASSERT_TRUE(pair(open_code(*pc_)));
    ASSERT_TRUE(wait_until_second_paired(pc_events, seen));
    Json rows = pc_->rows("SELECT id, secret FROM sync_peer");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0]["secret"], first_secret);
    EXPECT_EQ(rows[0]["secret"], phone_->rows("SELECT secret FROM sync_peer")[0]["secret"]);
    EXPECT_TRUE(pc_->rows("SELECT peer FROM sync_base").empty());
}

// After pairing with a second PC, the phone holds one peer row, pointing at the second PC's
// address.
TEST_F(TwoProcesses, APhonePairedWithASecondPcKeepsOneRow) {
    ASSERT_TRUE(pair(open_code(*pc_)));
    const std::uint16_t base2 = test_support::free_port_base();
    ASSERT_NE(base2, 0);
    // The second PC gets its own folder and port base, so both PCs run side by side.
    auto pc2 = start(folder_.path() / "pc2", base2, false);
    ASSERT_TRUE(pc2->started());
    auto name = pair(open_code(*pc2), "127.0.0.1:" + std::to_string(base2));
    ASSERT_TRUE(name) << name.error();
    Json rows = phone_->rows("SELECT id, address FROM sync_peer");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["address"], "127.0.0.1:" + std::to_string(base2));
    // pc2 is stopped here because TearDown only stops pc_ and phone_.
    pc2->stop();
}

// Nudges reach the phone after its first pairing and again after both processes restart from the
// same folders.
TEST_F(TwoProcesses, PairedEventNudgesAndListeningAfterRestarts) {
    EventStream pc_events(*pc_);
    ASSERT_TRUE(pc_events.connected());
    ASSERT_TRUE(pair(open_code(*pc_)));
    EXPECT_TRUE(pc_events.wait_for(R"("kind":"paired","peer":)", 20s)) << pc_events.seen();

    // The phone listens for nudges from its first pairing on.
    {
        // This stream lives only within the block, so it is closed before the phone stops.
        EventStream phone_events(*phone_);
        ASSERT_TRUE(phone_events.connected());
        ASSERT_TRUE(pc_->result("sync_nudge"));
        EXPECT_TRUE(phone_events.wait_for(R"({"kind":"nudge"})", 20s)) << phone_events.seen();
    }

    // Restarted, a paired phone listens for nudges again and a paired PC answers searches
    // without a pairing code.
    phone_->stop();
    pc_->stop();
    // Both restart on the same folders and port base, so they start with the pairing they stored.
    pc_ = start(folder_.path() / "pc", base_, false);
    phone_ = start(folder_.path() / "phone", base_, true);
    ASSERT_TRUE(pc_->started());
    ASSERT_TRUE(phone_->started());
    Json found = find();
    ASSERT_EQ(found.size(), 1u);
    // The PC still answers the search, now with pairing closed, since its code was used.
    EXPECT_EQ(found[0]["pairing"], false);
    EventStream phone_events(*phone_);
    ASSERT_TRUE(phone_events.connected());
    ASSERT_TRUE(pc_->result("sync_nudge"));
    EXPECT_TRUE(phone_events.wait_for(R"({"kind":"nudge"})", 20s)) << phone_events.seen();
}

}  // namespace
}  // namespace trekmoor::sync
