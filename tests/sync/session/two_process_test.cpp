// Sync between two real processes on one machine: a PC edition and a phone edition of
// trekmoor, each with its own data folder, paired with a code and synced through their
// browser shells, with the "sync" events read from GET /events.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <thread>

#include "../session_harness.hpp"
#include "db/file.hpp"
#include "support/host.hpp"
#include "support/peer.hpp"
#include "support/ports.hpp"
#include "sync/net/socket.hpp"
#include "sync/wire/fields.hpp"
#include "sync/wire/hex.hpp"

namespace trekmoor::sync {
namespace {

using namespace testing;

namespace fs = std::filesystem;
using test_support::free_port_base;
using test_support::HandPeer;
using test_support::Host;
using test_support::TempDir;

// Builds an INSERT for one trip in which only id, name and updated_at vary and every other column
// is fixed, so rows written on both devices differ only where a test changes them.
std::string trip_sql(const std::string& id, const std::string& name, const std::string& updated = "2026-01-01T00:00:00.000Z") {
    return "INSERT INTO trip (id, name, start_date, end_date, home_currency, main_currency, color, created_at, "
           "updated_at) VALUES ('" + id + "', '" + name + "', '2026-02-01', '2026-02-05', 'INR', 'EUR', '#123456', "
           "'2026-01-01T00:00:00.000Z', '" + updated + "')";
}

// A connection of the test's own to a running process's data file, with its key.
class OwnConnection {
public:
    // Asks the running process for its encryption key, normalizes it and opens travel.db in that
    // process's data folder, throwing if either step fails; the 10 s busy timeout makes this
    // connection wait for the app's locks instead of failing at once with SQLITE_BUSY.
    explicit OwnConnection(Host& app) {
        const Json display = app.ok("encryption_key");
        auto key = db::normalize_key(display.get<std::string>());
        if (!key) throw std::runtime_error("no key");
        auto c = db::open_database(app.data_dir() / "travel.db", *key);
        if (!c.ok()) throw std::runtime_error(c.error());
        conn_ = std::move(*c);
        exec("PRAGMA busy_timeout = 10000");
    }
    // Runs one or more statements with sqlite3_exec; SQLite's error text is freed before the
    // throw, and "?" stands in when SQLite gives no message.
    void exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(conn_.get(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message ? message : "?";
            sqlite3_free(message);
            throw std::runtime_error(text);
        }
    }
    // Takes a snapshot over this connection and digests it, so two devices hold the same data
    // exactly when their digests are equal.
    std::string digest() {
        auto s = take_snapshot(conn_.get());
        if (!s.ok()) throw std::runtime_error(s.error());
        return digest_snapshot(*s);
    }

private:
    db::Connection conn_;
};

// Opens a fresh connection for each call and closes it when the statement ends, so no lock is held
// between checks.
std::string digest_of(Host& app) { return OwnConnection(app).digest(); }

class TwoProcesses : public ::testing::Test {
protected:
    // Both processes get the same port base and sit in sibling folders of one temporary folder;
    // they differ only in the first option flag and the device name.
    TwoProcesses() : base_(free_port_base()) {
        pc_ = std::make_unique<Host>(folder_.path() / "pc", Host::Options{false, base_, "DeskPC", {}});
        phone_ = std::make_unique<Host>(folder_.path() / "phone", Host::Options{true, base_, "Phone", {}});
    }
    // Stops the phone before the PC; either pointer may already be reset.
    ~TwoProcesses() override {
        if (phone_) phone_->stop();
        if (pc_) pc_->stop();
    }
    // The PC issues a code, the phone pairs with it at the PC's port and gets back the PC's name,
    // and then the PC must show exactly one more event, "paired" with the phone's name; each
    // pairing and each successful sync adds one PC event, tracked by pc_events_.
    void pair() {
        const Json code = pc_->ok("sync_start_pairing");
        const Json name = phone_->ok("sync_pair", Json{{"address", "127.0.0.1:" + std::to_string(base_)}, {"code", code["code"]}});
        ASSERT_EQ(name, "DeskPC");
        ASSERT_TRUE(pc_->wait_for_events(++pc_events_));
        ASSERT_EQ(pc_->events().back(), (Json{{"kind", "paired"}, {"peer", "Phone"}}));
    }
    // The phone's sync_now: (status, body); a successful one also waits for the PC's event.
    std::pair<int, Json> sync(const Json& mode, bool automatic = false) {
        // Only a 200 answer waits for the PC's "done" event and bumps the count; after a failure,
        // a test whose PC still finishes its side has to wait for that event itself.
        auto r = phone_->call("sync_now", Json{{"mode", mode}, {"auto", automatic}});
        if (r.first == 200) {
            EXPECT_TRUE(pc_->wait_for_events(++pc_events_));
            EXPECT_EQ(pc_->events().back()["kind"], "done");
        }
        return r;
    }
    // Uses EXPECT rather than ASSERT, so a failed sync is reported with its body and the test goes
    // on.
    Json sync_ok(const Json& mode, bool automatic = false) {
        auto [status, body] = sync(mode, automatic);
        EXPECT_EQ(status, 200) << body.dump();
        return body;
    }
    // Meaningful only right after a successful sync, when the last PC event is that sync's "done".
    Json pc_outcome() { return pc_->events().back()["outcome"]; }
    Json phone_peer(const std::string& column) { return phone_->one("SELECT " + column + " FROM sync_peer"); }
    Json pc_peer(const std::string& column) { return pc_->one("SELECT " + column + " FROM sync_peer"); }
    void expect_same_data() { EXPECT_EQ(digest_of(*pc_), digest_of(*phone_)); }
    // Ids are sorted, joined with commas and dumped as JSON, which is why expected values carry
    // quotes, e.g. "\"f1,p1\"".
    std::string trips(Host& app) { return app.one("SELECT group_concat(id) FROM (SELECT id FROM trip ORDER BY id)").dump(); }
    // rfind(prefix, 0) == 0 is a starts-with test; the first matching backup wins, and an empty
    // name is returned when none matches.
    std::string backup_name(Host& app, const char* prefix) {
        for (const Json& b : app.ok("list_backups"))
            if (b["name"].get<std::string>().rfind(prefix, 0) == 0) return b["name"];
        return "";
    }

    TempDir folder_;
    std::uint16_t base_;
    std::unique_ptr<Host> pc_;
    std::unique_ptr<Host> phone_;
    // Number of PC events the test has waited for so far; it must be reset to 0 whenever the PC
    // process is restarted.
    std::size_t pc_events_ = 0;
};

TEST_F(TwoProcesses, FirstSyncInEachModeThenNothingChangedKeepsTheToken) {
    pair();
    pc_->execute(trip_sql("p1", "Goa"));
    phone_->execute(trip_sql("f1", "Kerala"));
    // A first sync without a mode is refused, so that the user picks how two separate data sets
    // come together.
    auto [status, body] = sync(nullptr);
    EXPECT_EQ(status, 422);
    EXPECT_EQ(body, "choose-first");

    // "merge" keeps both sides' trips, so both end with f1 and p1.
    Json outcome = sync_ok("merge");
    EXPECT_EQ(outcome["changed"], true);
    EXPECT_EQ(outcome["peer"], "DeskPC");
    EXPECT_EQ(pc_outcome()["changed"], true);
    EXPECT_EQ(pc_outcome()["peer"], "Phone");
    expect_same_data();
    EXPECT_EQ(trips(*pc_), "\"f1,p1\"");

    // Nothing changed: the token stays, both only note the time.
    const Json token = pc_peer("token");
    // An automatic sync with nothing new on either side.
    outcome = sync_ok(nullptr, true);
    EXPECT_EQ(outcome["changed"], false);
    EXPECT_EQ(pc_peer("token"), token);
    EXPECT_EQ(phone_peer("token"), token);
    // Still null, because no new token was committed.
    EXPECT_EQ(pc_peer("prev_token"), nullptr);

    // Pairing again starts over: a first sync that replaces the phone's data.
    pair();
    phone_->execute(trip_sql("f2", "Phone only"));
    // "replace" makes the phone take the PC's data, so the phone-only f2 is dropped and only the
    // phone reports a change.
    outcome = sync_ok("replace");
    EXPECT_EQ(outcome["changed"], true);
    EXPECT_EQ(pc_outcome()["changed"], false);
    EXPECT_EQ(trips(*phone_), "\"f1,p1\"");
    expect_same_data();

    // And one that makes the PC the phone.
    pair();
    phone_->execute(trip_sql("f3", "Phone again"));
    pc_->execute(trip_sql("p2", "PC only"));
    // "push" makes the PC take the phone's data: f3 arrives and the PC-only p2 is lost.
    outcome = sync_ok("push");
    EXPECT_EQ(outcome["changed"], false);
    EXPECT_EQ(pc_outcome()["changed"], true);
    EXPECT_EQ(trips(*pc_), "\"f1,f3,p1\"");
    expect_same_data();
}

TEST_F(TwoProcesses, MissedResultPicksTheRightBase) {
    pair();
    sync_ok("merge");
    phone_->execute(trip_sql("a", "A"));
    sync_ok(nullptr);
    const Json t2 = pc_peer("token");
    // The PC committed a third token the phone never heard of (its "result" was lost), with
    // the same records: t3 is now the snapshot stored whole, and t2 its (empty) difference.
    pc_->execute("UPDATE sync_base SET row = 't3' WHERE token = '' AND tbl = '' AND id = ''");
    // For each peer with a marker row, adds a row under token t2 with empty table and id whose row
    // is 't3', giving t2 an entry with no record rows.
    pc_->execute("INSERT INTO sync_base (peer, token, tbl, id, row) SELECT peer, ?1, '', '', 't3' FROM sync_base "
                 "WHERE token = '' AND tbl = '' AND id = ''",
                 Json::array({t2}));
    // The PC now holds t3 with t2 as its previous token, while the phone still knows only t2.
    pc_->execute("UPDATE sync_peer SET prev_token = token, token = 't3'");
    EXPECT_EQ(phone_peer("token"), t2);
    phone_->execute(trip_sql("b", "B"));
    pc_->execute(trip_sql("c", "C"));
    sync_ok(nullptr);
    // Both record t2 as the previous token, which shows that the merge used the base the phone
    // knew rather than t3.
    EXPECT_EQ(pc_peer("prev_token"), t2);
    EXPECT_EQ(phone_peer("prev_token"), t2);
    EXPECT_EQ(phone_peer("token"), pc_peer("token"));
    EXPECT_EQ(trips(*phone_), "\"a,b,c\"");
    expect_same_data();
}

TEST_F(TwoProcesses, ClockOffsets) {
    pair();
    sync_ok("merge");
    struct Case {
        const char* offset_ms;
        Json phone_sees;
        Json pc_sees;
    };
    // Seven and a half minutes, so that the time a message takes cannot bring it under seven.
    const Case cases[] = {{"450000", -7, 7}, {"240000", nullptr, nullptr}, {"-90000", nullptr, nullptr}};
    for (const auto& c : cases) {
        // Restarts the phone on the same folder, so its data and pairing survive while the clock
        // offset comes from the environment.
        phone_->stop();
        phone_ = std::make_unique<Host>(folder_.path() / "phone",
                                        Host::Options{true, base_, "Phone", {{"TREKMOOR_SYNC_CLOCK_OFFSET_MS", c.offset_ms}}});
        Json outcome = sync_ok(nullptr);
        EXPECT_EQ(outcome["clock_off_min"], c.phone_sees) << c.offset_ms;
        EXPECT_EQ(pc_outcome()["clock_off_min"], c.pc_sees) << c.offset_ms;
        // The offset is also kept in each side's sync_info trouble, not only in the outcome.
        EXPECT_EQ(phone_->ok("sync_info")["trouble"]["clock_off_min"], c.phone_sees) << c.offset_ms;
        EXPECT_EQ(pc_->ok("sync_info")["trouble"]["clock_off_min"], c.pc_sees) << c.offset_ms;
    }
}

TEST_F(TwoProcesses, PcRefusesSchema15) {
    pair();
    // A phone of a newer version, played by this test with the phone's pairing.
    const Json row = phone_->select("SELECT owner, secret FROM sync_peer")[0];
    std::error_code error;
    // Connects with a 3 s timeout; reads and writes then get 30 s.
    auto stream = net::TcpStream::connect(*net::Endpoint::parse("127.0.0.1:" + std::to_string(base_)),
                                          std::chrono::seconds(3), error);
    ASSERT_TRUE(stream) << error.message();
    stream->set_timeouts(std::chrono::seconds(30));
    wire::Channel ch(std::move(stream));
    const HandPeer phone{row["owner"].get<std::string>(), *wire::from_hex(row["secret"].get<std::string>())};
    auto hello = phone.greet_pc(ch);
    ASSERT_TRUE(hello.ok()) << hello.error();
    // Claims schema 15; instead of a "base" message the PC sends an error asking for the PC to be
    // updated.
    ASSERT_TRUE(wire::send_message(ch, Json{{"t", "sync"}, {"schema", 15}, {"tokens", Json::array()}, {"mode", "merge"}, {"now", 0}}).ok());
    auto answer = wire::expect_message(ch, "base");
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(),
              "The PC and the phone have different versions of Trekmoor. Update Trekmoor on the PC, then they'll sync.");
}

TEST_F(TwoProcesses, EditOnThePhoneWhileThePcMergesThenTheNextSyncSucceeds) {
    pair();
    sync_ok("merge");
    const Json t1 = phone_peer("token");
    phone_->execute(trip_sql("f1", "Phone"));
    pc_->execute(trip_sql("p1", "PC"));
    // Counts pre-sync copies in the PC's backups folder, returning 0 while that folder does not
    // exist.
    auto presync_copies = [&] {
        std::size_t n = 0;
        if (!fs::exists(pc_->data_dir() / "backups")) return n;
        for (const auto& e : fs::directory_iterator(pc_->data_dir() / "backups"))
            n += e.path().filename().string().rfind("trekmoor-presync-", 0) == 0;
        return n;
    };
    const std::size_t copies_before = presync_copies();
    // Hold the PC's data file for writing, so that its merge waits right after its pre-sync copy.
    OwnConnection blocker(*pc_);
    // BEGIN IMMEDIATE takes SQLite's write lock, so the PC's merge blocks on its next write.
    blocker.exec("BEGIN IMMEDIATE");
    std::pair<int, Json> result;
    std::atomic<bool> answered{false};
    std::thread syncing([&] {
        result = phone_->call("sync_now", Json{{"mode", nullptr}, {"auto", false}});
        answered = true;
    });
    while (presync_copies() == copies_before && !answered) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The phone's data changes while its sync is in flight, which the phone detects after the PC
    // answers.
    phone_->execute(trip_sql("during", "Saved meanwhile"));
    // Releasing the lock lets the PC finish its merge.
    blocker.exec("ROLLBACK");
    syncing.join();
    EXPECT_EQ(result.first, 422);
    EXPECT_EQ(result.second, "changed-meanwhile");
    // The phone keeps its own edits and receives nothing from the PC.
    EXPECT_EQ(trips(*phone_), "\"during,f1\"");
    EXPECT_EQ(phone_peer("token"), t1);
    // The PC moved to a new token with t1 as its previous one, although the phone stayed at t1.
    EXPECT_EQ(pc_peer("prev_token"), t1);
    ASSERT_TRUE(pc_->wait_for_events(++pc_events_));  // the PC finished its side
    sync_ok(nullptr);
    // Still t1: the retry built on t1 again rather than on the PC's token from the failed round.
    EXPECT_EQ(pc_peer("prev_token"), t1);
    EXPECT_EQ(trips(*pc_), "\"during,f1,p1\"");
    expect_same_data();
}

TEST_F(TwoProcesses, WrongDigestRollsBackAndKeepsTheOldToken) {
    pair();
    sync_ok("merge");
    const Json t1 = phone_peer("token");
    // The trigger makes the phone's data after applying the PC's changes differ from the PC's, so
    // the digest check fails.
    OwnConnection(*phone_).exec(
        "CREATE TRIGGER spoil AFTER INSERT ON trip BEGIN UPDATE trip SET notes = 'spoilt' WHERE id = new.id; END");
    pc_->execute(trip_sql("p1", "PC"));
    const std::string before = digest_of(*phone_);
    auto [status, body] = phone_->call("sync_now", Json{{"mode", nullptr}, {"auto", false}});
    EXPECT_EQ(status, 422);
    EXPECT_EQ(body,
              "The phone and the PC didn't end up the same, so the phone kept what it had. Try again; if it keeps "
              "happening, pair them again.");
    // The phone's data is unchanged, so its apply was rolled back.
    EXPECT_EQ(digest_of(*phone_), before);
    EXPECT_EQ(phone_peer("token"), t1);
    EXPECT_EQ(phone_->ok("sync_info")["trouble"]["error"], body);
    ASSERT_TRUE(pc_->wait_for_events(++pc_events_));
    OwnConnection(*phone_).exec("DROP TRIGGER spoil");
    sync_ok(nullptr);
    expect_same_data();
}

TEST_F(TwoProcesses, ConflictsReportedAlikeOnBothSides) {
    pair();
    pc_->execute(trip_sql("t1", "Goa"));
    sync_ok("merge");
    // The only trip is t1; the PC's updated_at of 10:00 is later than the phone's 09:00, so the
    // PC's name is the one kept.
    pc_->execute("UPDATE trip SET name = 'Goa, PC', updated_at = '2026-03-01T10:00:00.000Z'");
    phone_->execute("UPDATE trip SET name = 'Goa, phone', updated_at = '2026-03-01T09:00:00.000Z'");
    Json outcome = sync_ok(nullptr);
    const Json expected = Json::parse(
        R"([{"table":"trip","id":"t1","column":"name","kept":"Goa, PC","other":"Goa, phone","kept_from":"host"}])");
    EXPECT_EQ(outcome["conflicts"], expected);
    EXPECT_EQ(pc_outcome()["conflicts"], expected);
    EXPECT_EQ(outcome["changed"], true);
    // Only the phone's data changed, since the kept value was already the PC's.
    EXPECT_EQ(pc_outcome()["changed"], false);
    expect_same_data();
}

TEST_F(TwoProcesses, RestoreOnThePcThenChoose) {
    pair();
    pc_->execute(trip_sql("p1", "PC"));
    sync_ok("merge");
    // Makes a daily backup holding p1, which the restore below brings back.
    pc_->ok("backup_now", Json{{"day", "2026-03-14"}, {"week", "2026-W11"}, {"secondDir", nullptr}});
    pc_->ok("restore_backup", Json{{"name", backup_name(*pc_, "trekmoor-daily-")}, {"backupKey", nullptr}});
    // The restore marks the pairing as restored, which pauses syncing until a choice is made.
    EXPECT_EQ(pc_->ok("sync_info")["peers"][0]["restored"], true);
    phone_->execute(trip_sql("f1", "Phone"));
    auto [status, body] = sync(nullptr);
    EXPECT_EQ(status, 422);
    EXPECT_EQ(body,
              "The PC’s data was restored from a backup, so syncing is paused. On the PC, open Settings, Sync, and "
              "choose how to go on.");
    // Choosing on the PC nudges the phone, which then syncs the chosen way.
    pc_->ok("sync_choose", Json{{"id", pc_->one("SELECT id FROM sync_peer")}, {"mode", "replace"}});
    // The phone's first event in this test, its nudge.
    ASSERT_TRUE(phone_->wait_for_events(1));
    EXPECT_EQ(phone_->events().back(), (Json{{"kind", "nudge"}}));
    Json outcome = sync_ok(nullptr, true);
    EXPECT_EQ(outcome["changed"], true);
    // "replace" drops the phone's f1, leaving the PC's data.
    EXPECT_EQ(trips(*phone_), "\"p1\"");
    EXPECT_EQ(pc_->ok("sync_info")["peers"][0]["restored"], false);
    expect_same_data();
}

TEST_F(TwoProcesses, RestoreOnThePhoneThenPush) {
    pair();
    phone_->execute(trip_sql("f1", "Phone"));
    sync_ok("merge");
    // The backup holds only f1, so after the restore the phone lacks p1.
    phone_->ok("backup_now", Json{{"day", "2026-03-14"}, {"week", "2026-W11"}, {"secondDir", nullptr}});
    pc_->execute(trip_sql("p1", "PC"));
    sync_ok(nullptr);
    phone_->ok("restore_backup", Json{{"name", backup_name(*phone_, "trekmoor-daily-")}, {"backupKey", nullptr}});
    auto [status, body] = sync(nullptr);
    EXPECT_EQ(status, 422);
    // After a restore on the phone, the phone itself asks for a mode.
    EXPECT_EQ(body, "choose-first");
    EXPECT_EQ(phone_->ok("sync_info")["peers"][0]["restored"], true);
    Json outcome = sync_ok("push");
    EXPECT_EQ(pc_outcome()["changed"], true);
    // "push" makes the PC take the restored data, so p1 is gone.
    EXPECT_EQ(trips(*pc_), "\"f1\"");
    EXPECT_EQ(phone_->ok("sync_info")["peers"][0]["restored"], false);
    expect_same_data();
}

TEST_F(TwoProcesses, PairedPcListensFromLaunch) {
    pair();
    sync_ok("merge");
    pc_->stop();
    // Restarted on the same folder without pairing again; the sync below succeeds only if the PC
    // accepts connections from launch.
    pc_ = std::make_unique<Host>(folder_.path() / "pc", Host::Options{false, base_, "DeskPC", {}});
    // The new process starts with no events.
    pc_events_ = 0;
    pc_->execute(trip_sql("p1", "After the restart"));
    sync_ok(nullptr);
    EXPECT_EQ(trips(*phone_), "\"p1\"");
}

TEST_F(TwoProcesses, HoldOnThePcAnswersBusy) {
    pair();
    sync_ok("merge");
    pc_->ok("sync_hold", Json{{"on", true}});
    auto [status, body] = phone_->call("sync_now", Json{{"mode", nullptr}, {"auto", true}});
    EXPECT_EQ(status, 422);
    EXPECT_EQ(body, "busy");
    // A busy answer is not recorded as trouble.
    EXPECT_EQ(phone_->ok("sync_info")["trouble"]["error"], nullptr);
    pc_->ok("sync_hold", Json{{"on", false}});
    sync_ok(nullptr, true);
}

}  // namespace
}  // namespace trekmoor::sync
