// Sync control: the trouble record and its "since" trackers, sync_now's gate, modes and
// retries, and the PC-side commands, with real loopback connections where they matter.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "../session_harness.hpp"
#include "sync/commands.hpp"
#include "sync/control/control.hpp"
#include "sync/net/socket.hpp"

namespace trekmoor::sync {
namespace {

using namespace testing;

// Fixed ids from hex_id, so the SQL below can name each side's sync_peer row.
const std::string kPcId = hex_id('a');
const std::string kPhoneId = hex_id('b');
// Spelled with a typographic apostrophe; the ASCII spelling is another text, which
// NetworkFailureKinds shows is not a network failure.
const std::string kCantReach = "Can’t reach your PC.";

// Binding port 0 lets the system pick a port. The socket is not kept, so the port was free only at
// the bind; 0 is answered when the bind fails.
std::uint16_t free_udp_port() {
    std::error_code ec;
    auto s = net::UdpSocket::bind(0, ec);
    return s ? s->port() : 0;
}
// The same for a TCP listener.
std::uint16_t free_tcp_port() {
    std::error_code ec;
    auto s = net::TcpListener::bind(0, 1, ec);
    return s ? s->port() : 0;
}

// Copies the trouble record out from under its lock.
Trouble trouble_of(SyncState& s) { return *s.trouble.with([](Trouble& t) { return t; }); }

// ---- the trouble record -------------------------------------------------------------------

class TroubleRules : public ::testing::Test {
protected:
    // report hands record_sync_result a failure with a message, the automatic flag and a time in
    // milliseconds, with no connection involved.
    TroubleRules() : phone(Edition::Phone, kPhoneId, "Phone") {}
    void report(const std::string& error, bool automatic, std::int64_t at) {
        record_sync_result(phone.state(), Result<Json>(fail(error)), automatic, at);
    }
    Device phone;
};

// An automatic "Can’t reach" stays quiet while less than 180,000 ms have passed since the run of
// network failures began at 0. At 180,000 a network failure with another text is recorded with
// that time.
TEST_F(TroubleRules, AutomaticUnreachableQuietForThreeMinutes) {
    for (std::int64_t at : {0, 60'000, 120'000, 179'999}) {
        report(kCantReach, true, at);
        EXPECT_EQ(trouble_of(phone.state()).error, std::nullopt) << at;
    }
    report("The connection was cut off.", true, 180'000);
    EXPECT_EQ(trouble_of(phone.state()).error, "The connection was cut off.");
    EXPECT_EQ(trouble_of(phone.state()).at_ms, 180'000);
}

// A manual sync shows the failure at once, with no quiet time.
TEST_F(TroubleRules, ManualUnreachableRecordedAtOnce) {
    report(kCantReach, false, 5'000);
    EXPECT_EQ(trouble_of(phone.state()).error, kCantReach);
    EXPECT_EQ(trouble_of(phone.state()).at_ms, 5'000);
}

// A run of busy answers, manual or automatic, is quiet for under 120,000 ms. The one at 120,000
// after the first is recorded, shown as a readable text rather than "busy".
TEST_F(TroubleRules, BusyQuietForTwoMinutes) {
    report("busy", true, 1'000);
    report("busy", false, 1'000 + 119'000);
    EXPECT_EQ(trouble_of(phone.state()).error, std::nullopt);
    report("busy", true, 1'000 + 120'000);
    EXPECT_EQ(trouble_of(phone.state()).error,
              "Waiting for the PC: a form is open there. The phone syncs once it’s closed.");
}

// Each listed text counts as a network failure, including one that starts with "The connection
// failed:" followed by a system message. "busy", the internal codes and the ASCII-apostrophe
// spelling do not.
TEST_F(TroubleRules, NetworkFailureKinds) {
    for (const char* s : {"Can’t reach your PC.", "The connection was cut off.", "The other device stopped answering.",
                          "This phone isn’t on a Wi-Fi network.", "The connection failed: No route to host"})
        EXPECT_TRUE(is_network_failure(s)) << s;
    for (const char* s : {"busy", "changed-meanwhile", "The PC stopped the sync.", "Can't reach your PC."})
        EXPECT_FALSE(is_network_failure(s)) << s;
}

TEST_F(TroubleRules, OtherFailuresResetTheTrackers) {
    report(kCantReach, true, 0);
    // Another failure ends the run of network failures: the next one starts counting again.
    report("The PC stopped the sync.", true, 170'000);
    EXPECT_EQ(trouble_of(phone.state()).error, "The PC stopped the sync.");
    // The run restarts at 200,000, so 379,999 is still quiet and 380,000, 180,000 later, is
    // recorded.
    report(kCantReach, true, 200'000);
    report(kCantReach, true, 379'999);
    EXPECT_EQ(trouble_of(phone.state()).error, "The PC stopped the sync.");
    report(kCantReach, true, 380'000);
    EXPECT_EQ(trouble_of(phone.state()).error, kCantReach);
    // An automatic network failure ends a run of "busy" answers.
    report("busy", true, 400'000);
    report(kCantReach, true, 500'000);
    report("busy", true, 600'000);
    EXPECT_EQ(trouble_of(phone.state()).error, kCantReach);
    // The busy run began at 600,000, since the network failure at 500,000 ended the one from
    // 400,000; 720,000 is 120,000 after it.
    report("busy", true, 720'000);
    EXPECT_EQ(trouble_of(phone.state()).error,
              "Waiting for the PC: a form is open there. The phone syncs once it’s closed.");
}

// "changed-meanwhile" leaves the earlier error in place. A success clears both error and time and
// takes clock_off_min from its outcome.
TEST_F(TroubleRules, ChangedMeanwhileRecordsNothingSuccessClearsAll) {
    report("The PC stopped the sync.", false, 0);
    report("changed-meanwhile", false, 10);
    EXPECT_EQ(trouble_of(phone.state()).error, "The PC stopped the sync.");
    report("busy", true, 20);
    record_sync_result(phone.state(), Result<Json>(Json{{"changed", false}, {"clock_off_min", 7}}), true, 30);
    Trouble t = trouble_of(phone.state());
    EXPECT_EQ(t.error, std::nullopt);
    EXPECT_EQ(t.at_ms, std::nullopt);
    EXPECT_EQ(t.clock_off_min, 7);
    // The busy tracker starts afresh.
    report("busy", true, 100'000);
    // 119,999 after 100,000, still within the quiet time, so the busy report at 20 did not carry
    // over.
    report("busy", true, 219'999);
    EXPECT_EQ(trouble_of(phone.state()).error, std::nullopt);
}

// ---- commands -----------------------------------------------------------------------------

class ControlTest : public ::testing::Test {
protected:
    // Each device gets its own command table and ports found free a moment before. They share the
    // nudge port so the PC's nudges reach the phone's listener, and the short retry delays keep
    // the retry wait brief.
    ControlTest() : pc(Edition::Pc, kPcId, "Desk PC"), phone(Edition::Phone, kPhoneId, "Asha’s phone") {
        register_control_commands(pc_table, pc.app);
        register_control_commands(phone_table, phone.app);
        // Nothing here leaves loopback: discovery goes to 127.0.0.1 on a port nobody answers.
        phone.state().discovery_targets = {"127.0.0.1"};
        phone.state().ports.discovery = free_udp_port();
        pc.state().ports.discovery = free_udp_port();
        pc.state().ports.tcp = free_tcp_port();
        const std::uint16_t nudge = free_udp_port();
        pc.state().ports.nudge = nudge;
        phone.state().ports.nudge = nudge;
        phone.state().retry_delays = {std::chrono::milliseconds(50), std::chrono::milliseconds(1500)};
    }
    // Each call goes through a fresh Bridge on the given table and waits for the answer.
    Result<Json> call(CommandTable& table, const char* name, Json args = Json::object()) {
        Bridge bridge(table, 1);
        return bridge.call_and_wait(name, std::move(args));
    }
    // Pairs and points the phone at the PC's real listener.
    void pair_over_loopback() {
        pair(pc, phone);
        auto port = pc.state().start_listening();
        ASSERT_TRUE(port.ok()) << port.error();
        // The stored address is replaced so that the phone dials the port the PC actually listens
        // on.
        phone.exec_quietly("UPDATE sync_peer SET address = '127.0.0.1:" + std::to_string(*port) + "'");
    }
    // Pairs with the phone pointed at a port where nothing listens.
    void pair_with_absent_pc() {
        pair(pc, phone);
        // The listener free_tcp_port bound is already gone, so nothing answers there and
        // connecting fails with kCantReach.
        phone.exec_quietly("UPDATE sync_peer SET address = '127.0.0.1:" + std::to_string(free_tcp_port()) + "'");
    }
    std::string phone_row(const std::string& column) {
        return phone.one("SELECT " + column + " FROM sync_peer WHERE id = '" + kPcId + "'");
    }
    std::string pc_row(const std::string& column) {
        return pc.one("SELECT " + column + " FROM sync_peer WHERE id = '" + kPhoneId + "'");
    }

    Device pc;
    Device phone;
    CommandTable pc_table;
    CommandTable phone_table;
};

// Each of these refusals comes before any connection is tried: an unknown mode, no pairing, and
// then "choose-first" while a paired phone still needs a mode, both before its first sync and for
// a restored pairing. None of them is recorded as trouble.
TEST_F(ControlTest, SyncNowRefusalsBeforeAnyTraffic) {
    auto r = call(phone_table, "sync_now", Json{{"mode", "sideways"}, {"auto", false}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Unknown way to sync.");
    r = call(phone_table, "sync_now", Json{{"mode", nullptr}, {"auto", false}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "This phone isn't paired with a PC.");
    pair_with_absent_pc();
    r = call(phone_table, "sync_now", Json{{"mode", nullptr}, {"auto", true}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "choose-first");
    phone.exec_quietly("UPDATE sync_peer SET token = 'abc', restored = 1");
    r = call(phone_table, "sync_now", Json::object());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "choose-first");
    EXPECT_EQ(trouble_of(phone.state()).error, std::nullopt);
}

// A first sync needs a mode. With "replace" the phone takes the PC's trip, after which both
// digests match, and the PC posts a "done" event on the sync channel.
TEST_F(ControlTest, FirstSyncWithAModeOverLoopbackAndTheDoneEvent) {
    pair_over_loopback();
    std::mutex m;
    std::condition_variable cv;
    std::vector<Json> events;
    // Events arrive on another thread, so they are collected under m and awaited with a deadline.
    pc.app.events.subscribe([&](const std::string& channel, const Json& payload) {
        std::lock_guard<std::mutex> lock(m);
        if (channel == "sync") events.push_back(payload);
        cv.notify_all();
    });
    pc.exec("INSERT INTO trip (id, name, start_date, end_date, home_currency, main_currency, color, created_at, "
            "updated_at) VALUES ('t1', 'Goa', '2026-02-01', '2026-02-05', 'INR', 'EUR', '#123456', "
            "'2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')");
    auto r = call(phone_table, "sync_now", Json{{"mode", "replace"}, {"auto", false}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->dump(), R"({"changed":true,"conflicts":[],"peer":"Desk PC","clock_off_min":null})");
    EXPECT_EQ(pc.digest(), phone.digest());
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return !events.empty(); }));
        // The PC's own outcome shows no change and names the phone as its peer.
        EXPECT_EQ(events[0].dump(),
                  R"({"kind":"done","outcome":{"changed":false,"conflicts":[],"peer":"Asha’s phone","clock_off_min":null}})");
    }
    // From now on a sync without a mode merges.
    r = call(phone_table, "sync_now", Json{{"mode", nullptr}, {"auto", true}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["changed"], false);
    // After syncing, the phone's stored address names the PC's configured TCP port.
    EXPECT_EQ(phone_row("address"), "127.0.0.1:" + std::to_string(pc.state().ports.tcp));
    // sync_info on each side.
    auto info = call(pc_table, "sync_info");
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ((*info)["role"], "host");
    EXPECT_EQ((*info)["device_name"], "Desk PC");
    ASSERT_EQ((*info)["peers"].size(), 1u);
    EXPECT_EQ((*info)["peers"][0]["id"], kPhoneId);
    EXPECT_EQ((*info)["peers"][0]["synced"], true);
    EXPECT_EQ((*info)["peers"][0]["restored"], false);
    EXPECT_TRUE((*info)["peers"][0]["last_sync_ms"].is_number_integer());
    EXPECT_EQ((*info)["pairing"], nullptr);
    EXPECT_EQ((*info)["trouble"].dump(), R"({"error":null,"at_ms":null,"clock_off_min":null})");
    auto phone_info = call(phone_table, "sync_info");
    ASSERT_TRUE(phone_info.ok()) << phone_info.error();
    EXPECT_EQ((*phone_info)["role"], "client");
    EXPECT_EQ((*phone_info)["peers"][0]["name"], "Desk PC");
}

// The first, automatic call finds no PC and waits between retries while holding the sync gate. The
// second call fails at once instead of queueing, and the gate still being held afterwards shows
// the first was not done.
TEST_F(ControlTest, SecondSyncDuringTheRetryWaitFailsAtOnce) {
    pair_with_absent_pc();
    phone.exec_quietly("UPDATE sync_peer SET token = 'abc'");
    Result<Json> first = fail("not run");
    std::thread t([&] { first = call(phone_table, "sync_now", Json{{"mode", nullptr}, {"auto", true}}); });
    while (!phone.state().sync_gate.held()) std::this_thread::yield();
    auto second = call(phone_table, "sync_now", Json{{"mode", "merge"}, {"auto", false}});
    const bool first_still_running = phone.state().sync_gate.held();
    t.join();
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "A sync is already running.");
    EXPECT_TRUE(first_still_running);
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error(), kCantReach);
    // An automatic failure is not reported yet; a manual one is.
    EXPECT_EQ(trouble_of(phone.state()).error, std::nullopt);
    auto manual = call(phone_table, "sync_now", Json{{"mode", "merge"}, {"auto", false}});
    ASSERT_FALSE(manual.ok());
    EXPECT_EQ(trouble_of(phone.state()).error, kCantReach);
}

// While sync_hold is on, the PC answers "busy", and a single automatic busy answer records no
// trouble. Once the hold is lifted, the same sync succeeds.
TEST_F(ControlTest, BusyWhileHeldOnThePc) {
    pair_over_loopback();
    ASSERT_TRUE(call(pc_table, "sync_hold", Json{{"on", true}}).ok());
    auto r = call(phone_table, "sync_now", Json{{"mode", "merge"}, {"auto", true}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "busy");
    EXPECT_EQ(trouble_of(phone.state()).error, std::nullopt);
    ASSERT_TRUE(call(pc_table, "sync_hold", Json{{"on", false}}).ok());
    EXPECT_TRUE(call(phone_table, "sync_now", Json{{"mode", "merge"}, {"auto", true}}).ok());
}

TEST_F(ControlTest, ChooseRefusesPushAndNudgesThePhone) {
    pair(pc, phone);
    // The address carries no port; nudges go to the nudge port both devices share.
    pc.exec_quietly("UPDATE sync_peer SET address = '127.0.0.1'");
    auto r = call(pc_table, "sync_choose", Json{{"id", kPhoneId}, {"mode", "push"}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Unknown way to sync.");

    std::mutex m;
    std::condition_variable cv;
    int nudges = 0;
    phone.app.events.subscribe([&](const std::string& channel, const Json& payload) {
        std::lock_guard<std::mutex> lock(m);
        if (channel == "sync" && payload == Json{{"kind", "nudge"}}) ++nudges;
        cv.notify_all();
    });
    ASSERT_TRUE(phone.state().start_nudge_listener().ok());
    auto wait_for_nudges = [&](int n) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::seconds(20), [&] { return nudges >= n; });
    };
    // Not restored: nothing changes, but the phone is still asked to sync.
    ASSERT_TRUE(call(pc_table, "sync_choose", Json{{"id", kPhoneId}, {"mode", "merge"}}).ok());
    EXPECT_TRUE(wait_for_nudges(1));
    EXPECT_EQ(pc_row("next_mode"), "NULL");
    // Once the pairing is marked restored, the chosen mode is stored as next_mode for the phone's
    // next sync, and the phone is nudged again.
    pc.exec_quietly("UPDATE sync_peer SET restored = 1");
    ASSERT_TRUE(call(pc_table, "sync_choose", Json{{"id", kPhoneId}, {"mode", "replace"}}).ok());
    EXPECT_TRUE(wait_for_nudges(2));
    EXPECT_EQ(pc_row("next_mode"), "replace");
    ASSERT_TRUE(call(pc_table, "sync_nudge").ok());
    EXPECT_TRUE(wait_for_nudges(3));
}

TEST_F(ControlTest, BrokenLocksAreReported) {
    // break_for_testing poisons a lock. sync_info then fails with the poisoned-lock message,
    // whether the broken lock holds the phone's trouble record or the PC's pairing state.
    phone.state().trouble.break_for_testing();
    auto info = call(phone_table, "sync_info");
    ASSERT_FALSE(info.ok());
    EXPECT_EQ(info.error(), "poisoned lock: another task failed inside");
    pc.state().pairing.break_for_testing();
    info = call(pc_table, "sync_info");
    ASSERT_FALSE(info.ok());
    EXPECT_EQ(info.error(), "poisoned lock: another task failed inside");
}

// sync_info drops sync_peer rows owned by another device, together with their sync_base rows, and
// keeps this pairing's rows. sync_unpair then removes the remaining peer and its stored snapshots.
TEST_F(ControlTest, InfoCleansRowsOfAnotherDeviceAndUnpairForgets) {
    pair(pc, phone);
    // A data file copied from another PC carries that PC's pairings.
    pc.exec_quietly("INSERT INTO sync_peer (id, owner, name, role, secret, paired_at) VALUES ('" + hex_id('d') + "', '" +
                    hex_id('e') + "', 'Old phone', 'client', '" + kSecret + "', '2025-01-01T00:00:00.000Z')");
    pc.exec_quietly("INSERT INTO sync_base (peer, token, tbl, id, row) VALUES ('" + hex_id('d') + "', 't', 'trip', 'x', '{}')");
    pc.exec_quietly("INSERT INTO sync_base (peer, token, tbl, id, row) VALUES ('" + kPhoneId + "', 't', 'trip', 'x', '{}')");
    auto info = call(pc_table, "sync_info");
    ASSERT_TRUE(info.ok()) << info.error();
    ASSERT_EQ((*info)["peers"].size(), 1u);
    EXPECT_EQ((*info)["peers"][0].dump(),
              R"({"id":")" + kPhoneId + R"(","name":"Asha’s phone","last_sync_ms":null,"synced":false,"restored":false,"next_mode":null})");
    EXPECT_EQ(pc.one("SELECT count(*) FROM sync_peer"), "1");
    EXPECT_EQ(pc.one("SELECT group_concat(peer) FROM sync_base"), kPhoneId);
    // Paired, so the PC listens.
    auto listening = pc.state().listener.with([](ListenerState& l) { return l.listening; });
    EXPECT_TRUE(listening.ok() && *listening);

    ASSERT_TRUE(call(pc_table, "sync_unpair", Json{{"id", kPhoneId}}).ok());
    EXPECT_EQ(pc.one("SELECT count(*) FROM sync_peer"), "0");
    EXPECT_EQ(pc.one("SELECT count(*) FROM sync_base"), "0");
    EXPECT_EQ(*call(pc_table, "sync_network", Json{{"ask", false}}), Json(true));
}

}  // namespace
}  // namespace trekmoor::sync
