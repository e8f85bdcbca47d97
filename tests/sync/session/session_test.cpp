// The sync session between a PC and a phone in one process: both real sides over an
// in-memory connection, and hand-driven peers for the refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "crypto/crypto.hpp"
#include "../session_harness.hpp"
#include "support/peer.hpp"
#include "sync/wire/fields.hpp"
#include "sync/wire/hex.hpp"

namespace trekmoor::sync {
namespace {

using namespace testing;
using session::Outcome;
using test_support::HandPeer;

// Exercises the sync session end to end: each test drives a real PC and a real phone `Device`
// through `run_sync` over an in-memory `Pipe`. It can cut the connection after a chosen message,
// or call a hook as each message passes, to reach states a real network would produce.
// `SessionTest` pairs the two devices before every test. Its helpers read each side's `sync_peer`
// row and compare data digests, so a test can check the agreed token, `prev_token`, stored
// snapshots and data after each session. `FakePeerTest` runs one real side on a thread against a
// hand-written script on the other end, so refusals and malformed messages can be sent exactly.
const std::string kPcId = hex_id('a');
const std::string kPhoneId = hex_id('b');

// Builds an INSERT for one trip with fixed dates, currencies, color and creation stamp; only id,
// name and updated_at vary. The values are spliced in unquoted, so callers pass plain literals
// without single quotes. Tests that need one edit to be newer than another pass a later
// updated_at.
std::string trip(const std::string& id, const std::string& name, const std::string& updated = "2026-01-01T00:00:00.000Z") {
    return "INSERT INTO trip (id, name, start_date, end_date, home_currency, main_currency, color, created_at, "
           "updated_at) VALUES ('" + id + "', '" + name + "', '2026-02-01', '2026-02-05', 'INR', 'EUR', '#123456', "
           "'2026-01-01T00:00:00.000Z', '" + updated + "')";
}

// Counts the files in the backup directory whose names start with the presync prefix.
// `rfind(prefix, 0) == 0` only matches at position 0, so it is a starts-with test. A missing
// directory gives 0 instead of letting `directory_iterator` throw.
std::size_t presync_copies(Device& d) {
    std::size_t n = 0;
    if (!std::filesystem::exists(d.app.backup_dir)) return 0;
    for (const auto& e : std::filesystem::directory_iterator(d.app.backup_dir))
        if (e.path().filename().string().rfind("trekmoor-presync-", 0) == 0) ++n;
    return n;
}

class SessionTest : public ::testing::Test {
protected:
    // Pairing runs before every test body, so each test starts with both devices knowing each
    // other and, as the FakePeer checks show, with no agreed token yet.
    SessionTest() : pc(Edition::Pc, kPcId, "Desk PC"), phone(Edition::Phone, kPhoneId, "Asha’s phone") {
        pair(pc, phone);
    }

    // Reads one column of the PC's `sync_peer` row for the phone. `one()` returns text, and an SQL
    // NULL comes back as the string "NULL", which many tests compare against.
    std::string pc_row(const std::string& column) {
        return pc.one("SELECT " + column + " FROM sync_peer WHERE id = '" + kPhoneId + "'");
    }
    std::string phone_row(const std::string& column) {
        return phone.one("SELECT " + column + " FROM sync_peer WHERE id = '" + kPcId + "'");
    }
    // Digests stand for the whole synced data set, so equal digests mean both sides hold the same
    // rows without listing them.
    void expect_same_data() { EXPECT_EQ(pc.digest(), phone.digest()); }
    // Runs a full session with no cut and records either side's failure as a non-fatal
    // expectation. Callers then dereference `r.phone` and `r.pc`, which assumes both succeeded.
    SyncRun sync_ok(Mode mode = Mode::Merge) {
        SyncRun r = run_sync(pc, phone, mode);
        EXPECT_TRUE(r.phone.ok()) << r.phone.error();
        EXPECT_TRUE(r.pc.ok()) << r.pc.error();
        return r;
    }

    Device pc;
    Device phone;
};

TEST_F(SessionTest, FirstSyncMergeKeepsBothSides) {
    pc.exec(trip("pc-trip", "Goa"));
    phone.exec(trip("phone-trip", "Kerala"));
    SyncRun r = sync_ok(Mode::Merge);
    expect_same_data();
    EXPECT_EQ(pc.one("SELECT count(*) FROM trip"), "2");
    EXPECT_TRUE(r.phone->changed);
    EXPECT_TRUE(r.pc->changed);
    EXPECT_EQ(r.phone->peer_name, "Desk PC");
    EXPECT_EQ(r.pc->peer_name, "Asha’s phone");
    // A complete session passes seven messages, which is why the cut tests below try cuts after
    // each of messages 1 to 7.
    EXPECT_EQ(r.frames, 7);
    // One agreed token, with its snapshot on both sides.
    const std::string token = pc_row("token");
    // Tokens are 32 characters, and both sides must store the very same one.
    EXPECT_EQ(token.size(), 32u);
    EXPECT_EQ(phone_row("token"), token);
    // The first agreed token has nothing before it, so `prev_token` stays NULL on both sides.
    EXPECT_EQ(pc_row("prev_token"), "NULL");
    EXPECT_EQ(phone_row("prev_token"), "NULL");
    // The PC records the phone's address without a port, while the phone records the PC's address
    // with its port, as `NothingChangedKeepsTheToken` shows.
    EXPECT_EQ(pc_row("address"), "127.0.0.1");
    EXPECT_TRUE(snapshots_equal(phone.stored_snapshot(token), phone.snapshot()));
    EXPECT_TRUE(snapshots_equal(pc.stored_snapshot(token), pc.snapshot()));
    // Right after a sync each side keeps exactly one token, and it is stored whole rather than as
    // a difference.
    EXPECT_EQ(phone.stored_tokens(), (std::vector<StoredToken>{{token, true}}));
    EXPECT_EQ(pc.stored_tokens(), (std::vector<StoredToken>{{token, true}}));
    // Both wrote, so both saved a copy first.
    EXPECT_EQ(presync_copies(pc), 1u);
    EXPECT_EQ(presync_copies(phone), 1u);
}

TEST_F(SessionTest, FirstSyncReplaceGivesThePhoneThePcsData) {
    pc.exec(trip("pc-trip", "Goa"));
    phone.exec(trip("phone-trip", "Kerala"));
    SyncRun r = sync_ok(Mode::Replace);
    expect_same_data();
    EXPECT_EQ(phone.one("SELECT group_concat(id) FROM trip"), "pc-trip");
    EXPECT_TRUE(r.phone->changed);
    // In Replace mode the PC's data wins outright, so nothing is written on the PC.
    EXPECT_FALSE(r.pc->changed);  // the phone's changes were not used
    // The PC wrote nothing, so it made no presync copy, while the phone, which was overwritten,
    // made one.
    EXPECT_EQ(presync_copies(pc), 0u);
    EXPECT_EQ(presync_copies(phone), 1u);
}

TEST_F(SessionTest, FirstSyncPushMakesThePcThePhone) {
    pc.exec(trip("pc-trip", "Goa"));
    phone.exec(trip("phone-trip", "Kerala"));
    // The theme setting is local-only: a Push copies the phone's trips onto the PC but must leave
    // each device's own setting alone.
    pc.exec("UPDATE setting SET value = 'dark' WHERE id = 'theme'");
    SyncRun r = sync_ok(Mode::Push);
    expect_same_data();
    EXPECT_EQ(pc.one("SELECT group_concat(id) FROM trip"), "phone-trip");
    EXPECT_FALSE(r.phone->changed);
    EXPECT_TRUE(r.pc->changed);
    // Local-only settings stay as they were on each device.
    EXPECT_EQ(pc.one("SELECT value FROM setting WHERE id = 'theme'"), "dark");
    EXPECT_EQ(phone.one("SELECT value FROM setting WHERE id = 'theme'"), "system");
}

TEST_F(SessionTest, NothingChangedKeepsTheToken) {
    pc.exec(trip("pc-trip", "Goa"));
    sync_ok();
    const std::string token = pc_row("token");
    // Fixing both clocks makes `last_sync_ms` an exact value that can be compared below.
    pc.state().clock_ms = [] { return std::int64_t{1'800'000'000'000}; };
    phone.state().clock_ms = [] { return std::int64_t{1'800'000'000'000}; };
    SyncRun r = sync_ok();
    EXPECT_FALSE(r.phone->changed);
    EXPECT_FALSE(r.pc->changed);
    // When neither side changes, the session keeps the existing token instead of minting a new
    // one, so `prev_token` stays NULL too.
    EXPECT_EQ(pc_row("token"), token);
    EXPECT_EQ(phone_row("token"), token);
    EXPECT_EQ(pc_row("prev_token"), "NULL");
    // Even a sync that changes nothing still stamps the time of the last sync on both sides.
    EXPECT_EQ(pc_row("last_sync_ms"), "1800000000000");
    EXPECT_EQ(phone_row("last_sync_ms"), "1800000000000");
    EXPECT_EQ(phone_row("address"), "127.0.0.1:47815");
}

TEST_F(SessionTest, MissedResultMergesAgainFromTheCommonBase) {
    sync_ok();
    const std::string t1 = pc_row("token");
    phone.exec(trip("t-a", "A"));
    sync_ok();
    const std::string t2 = pc_row("token");
    // The phone's new trip forced a new token, T2, with T1 kept as the previous one.
    ASSERT_NE(t1, t2);
    EXPECT_EQ(phone_row("prev_token"), t1);
    // The connection breaks right after the phone's changes: the PC commits T3, the phone keeps T2.
    phone.exec(trip("t-b", "B"));
    // The fourth argument cuts the connection after message 5. The PC has committed by then, but
    // the phone never receives the result.
    SyncRun cut = run_sync(pc, phone, Mode::Merge, 5);
    EXPECT_FALSE(cut.phone.ok());
    EXPECT_TRUE(cut.pc.ok());
    const std::string t3 = pc_row("token");
    // The PC moved on to T3 and keeps T2 as its previous token, while the phone still holds T2 and
    // T1.
    EXPECT_EQ(pc_row("prev_token"), t2);
    EXPECT_EQ(phone_row("token"), t2);
    EXPECT_EQ(phone_row("prev_token"), t1);
    // The next sync finds T2 as the base.
    pc.exec(trip("t-c", "C"));
    // The phone offers T2, which the PC still knows as `prev_token`, so the merge uses T2 as its
    // base instead of failing or starting over.
    sync_ok();
    EXPECT_EQ(pc_row("prev_token"), t2);
    EXPECT_EQ(phone_row("prev_token"), t2);
    // A fresh token replaces T3 on the PC; T3 was never agreed by the phone.
    EXPECT_NE(pc_row("token"), t3);
    EXPECT_EQ(phone_row("token"), pc_row("token"));
    expect_same_data();
    EXPECT_EQ(phone.one("SELECT group_concat(id) FROM (SELECT id FROM trip ORDER BY id)"), "t-a,t-b,t-c");
    // At most two tokens per peer remain.
    EXPECT_EQ(pc.stored_tokens().size(), 2u);
    EXPECT_EQ(phone.stored_tokens().size(), 2u);
}

// Table of how far the phone's clock is ahead and the whole minutes each side then reports. An
// offset is reported only past 300000 ms: exactly 300000 gives none and 300001 gives 5. Minutes
// are truncated toward zero, so minus 11 min 59 s gives -11. The sign flips between the two sides.
TEST_F(SessionTest, ClockOffsets) {
    struct Case {
        std::int64_t phone_ahead_ms;
        std::optional<std::int64_t> pc_sees;
        std::optional<std::int64_t> phone_sees;
    };
    const Case cases[] = {
        {7 * 60'000, 7, -7},
        {4 * 60'000, std::nullopt, std::nullopt},
        {-90'000, std::nullopt, std::nullopt},
        {300'001, 5, -5},
        {300'000, std::nullopt, std::nullopt},
        {-(11 * 60'000 + 59'000), -11, 11},
    };
    const std::int64_t base = 1'800'000'000'000;
    for (const auto& c : cases) {
        // Each case reuses the same paired devices, so the clocks are replaced before every sync;
        // later cases run on top of earlier tokens.
        pc.state().clock_ms = [=] { return base; };
        phone.state().clock_ms = [=] { return base + c.phone_ahead_ms; };
        SyncRun r = sync_ok();
        ASSERT_TRUE(r.pc.ok() && r.phone.ok());
        EXPECT_EQ(r.pc->clock_off_min, c.pc_sees) << c.phone_ahead_ms;
        EXPECT_EQ(r.phone->clock_off_min, c.phone_sees) << c.phone_ahead_ms;
        // The JSON form of an outcome writes a missing offset as null rather than omitting the
        // key.
        EXPECT_EQ(session::outcome_to_json(*r.pc)["clock_off_min"],
                  c.pc_sees ? Json(*c.pc_sees) : Json(nullptr));
    }
}

TEST(ClockOffMinutes, Rule) {
    // The first argument is the other side's clock and the second the local clock. For example,
    // 1420000 against 1000000 is 420000 ms ahead, which is 7 minutes.
    EXPECT_EQ(session::clock_off_minutes(Json(1'000'000 + 420'000), 1'000'000), 7);
    EXPECT_EQ(session::clock_off_minutes(Json(1'000'000 - 90'000), 1'000'000), std::nullopt);
    // Anything other than an integer (a numeric string, a double, or an absent value) yields no
    // offset at all.
    EXPECT_EQ(session::clock_off_minutes(Json("1000000"), 0), std::nullopt);
    EXPECT_EQ(session::clock_off_minutes(Json(1.5e12), 0), std::nullopt);
    EXPECT_EQ(session::clock_off_minutes(Json(), 0), std::nullopt);
    // An unsigned value beyond the int64 range comes out as int64 max divided by 60000 rather than
    // as a wrapped negative number.
    EXPECT_EQ(session::clock_off_minutes(Json(std::numeric_limits<std::uint64_t>::max()), 0),
              std::numeric_limits<std::int64_t>::max() / 60'000);
}

TEST_F(SessionTest, EditOnThePhoneDuringTheMergeWritesNothing) {
    sync_ok();
    const std::string t1 = pc_row("token");
    pc.exec(trip("pc-new", "From the PC"));
    phone.exec(trip("phone-new", "From the phone"));
    // The user saves a trip on the phone while the PC's "result" is on its way.
    SyncRun r = run_sync(pc, phone, Mode::Merge, -1, [&](int frame) {
        if (frame == 6) phone.exec(trip("during", "Saved meanwhile"));
    });
    ASSERT_FALSE(r.phone.ok());
    // The phone notices its data moved under it and refuses, writing none of the PC's rows.
    EXPECT_EQ(r.phone.error(), "changed-meanwhile");
    EXPECT_TRUE(r.pc.ok());
    EXPECT_EQ(phone.one("SELECT count(*) FROM trip WHERE id = 'pc-new'"), "0");
    EXPECT_EQ(phone_row("token"), t1);
    // The PC had already committed its new token, keeping T1 as the previous one, which the phone
    // still offers next time.
    EXPECT_EQ(pc_row("prev_token"), t1);
    // The next sync merges again from the same base and brings everything together.
    sync_ok();
    // The retry merges from T1 again, so the trip saved during the failed attempt reaches the PC
    // as an ordinary change.
    EXPECT_EQ(pc_row("prev_token"), t1);
    expect_same_data();
    EXPECT_EQ(pc.one("SELECT group_concat(id) FROM (SELECT id FROM trip ORDER BY id)"), "during,pc-new,phone-new");
}

TEST_F(SessionTest, EditOnThePcWhileThePhoneSendsItsChangesIsMergedToo) {
    sync_ok();
    pc.exec(trip("pc-new", "From the PC"));
    phone.exec(trip("phone-new", "From the phone"));
    // The PC reads its data while the phone works out its changes. Once it waits for them,
    // the user saves a trip on the PC and edits another: the merge must see both.
    std::shared_ptr<Pipe> pipe;
    pipe = std::make_shared<Pipe>(-1, [&](int frame) {
        if (frame != 5) return;  // the phone's "changes", before the PC can read them
        // The hook holds message 5 until the PC side is blocked reading it. The PC has therefore
        // already read its own data, and the edits below land between that read and the merge.
        ASSERT_TRUE(pipe->wait_for_waiting_reader(0));
        pc.exec(trip("during", "Saved meanwhile"));
        pc.exec("UPDATE trip SET name = 'Renamed meanwhile', updated_at = '2026-03-01T00:00:00.000Z' WHERE id = 'pc-new'");
    });
    // The last argument replaces the default pipe so the hook above is the one that sees the
    // messages.
    SyncRun r = run_sync(pc, phone, Mode::Merge, -1, nullptr, pipe);
    ASSERT_TRUE(r.phone.ok()) << r.phone.error();
    ASSERT_TRUE(r.pc.ok()) << r.pc.error();
    expect_same_data();
    EXPECT_EQ(phone.one("SELECT group_concat(id || ':' || name) FROM (SELECT id, name FROM trip ORDER BY id)"),
              "during:Saved meanwhile,pc-new:Renamed meanwhile,phone-new:From the phone");
    // What both stored as agreed is that data too: the next sync has nothing to do.
    const std::string token = pc_row("token");
    // Nothing changes on the next sync, which shows both sides stored the final merged data,
    // including the mid-session edits, as the agreed snapshot.
    SyncRun next = sync_ok();
    EXPECT_FALSE(next.phone->changed);
    EXPECT_FALSE(next.pc->changed);
    EXPECT_EQ(pc_row("token"), token);
}

// How far a device's write-ahead log is copied into its data file: the frames in the log and
// how many of them are copied (mxFrame and nBackfill, as the engine lays out its -shm file).
struct LogState {
    std::uint32_t frames = 0;
    std::uint32_t copied = 0;
};
// Asks the store for the main database file name, then reads the first 100 bytes of its -shm file.
// It copies the 32-bit counters at offsets 16 and 96 in native byte order. If the read fails the
// expectation records it, and the zero-filled buffer yields zeros.
LogState log_state(Device& d) {
    std::string file;
    auto named = d.store().with_connection([&](sqlite3* db) -> Status {
        file = sqlite3_db_filename(db, "main");
        return ok_status();
    });
    EXPECT_TRUE(named.ok());
    std::ifstream in(file + "-shm", std::ios::binary);
    char bytes[100] = {};
    EXPECT_TRUE(in.read(bytes, sizeof bytes)) << file;
    LogState s;
    std::memcpy(&s.frames, bytes + 16, sizeof s.frames);
    std::memcpy(&s.copied, bytes + 96, sizeof s.copied);
    return s;
}

// The device's threshold for copying the log into the file at a commit, after setting it.
int autocheckpoint(Device& d, std::optional<int> set = std::nullopt) {
    int pages = -1;
    auto read = d.store().with_connection([&](sqlite3* db) -> Status {
        if (set) sqlite3_wal_autocheckpoint(db, *set);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA wal_autocheckpoint", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            pages = sqlite3_column_int(st, 0);
        // Finalizing a null statement is a no-op in SQLite, so this is also reached when prepare
        // fails.
        sqlite3_finalize(st);
        return ok_status();
    });
    EXPECT_TRUE(read.ok());
    return pages;
}

TEST_F(SessionTest, ThePhoneHasTheResultBeforeThePcCopiesItsLogIntoTheFile) {
    // A threshold of one page makes the engine copy the log into the file at every commit.
    ASSERT_EQ(autocheckpoint(pc, 1), 1);
    // Twenty phone trips give the merge rows to commit on the PC, so the PC's log has frames to
    // copy.
    for (int i = 0; i < 20; ++i) phone.exec(trip("t" + std::to_string(i), "Trip " + std::to_string(i)));
    std::optional<LogState> when_sent;
    auto pipe = std::make_shared<Pipe>(-1, [&](int frame) {
        // Message 6 is the PC's result, so this captures the PC's log state at the moment it is
        // sent.
        if (frame == 6) when_sent = log_state(pc);  // the PC's "result", as it leaves
    });
    SyncRun r = run_sync(pc, phone, Mode::Merge, -1, nullptr, pipe);
    ASSERT_TRUE(r.phone.ok()) << r.phone.error();
    ASSERT_TRUE(r.pc.ok()) << r.pc.error();
    expect_same_data();
    ASSERT_TRUE(when_sent);
    EXPECT_GT(when_sent->frames, when_sent->copied);  // the sync's commit is still only in the log
    const LogState after = log_state(pc);
    EXPECT_GT(after.frames, 0u);
    EXPECT_EQ(after.copied, after.frames);  // and in the file once the sync is over
    EXPECT_EQ(autocheckpoint(pc), 1);  // the setting is as it was
}

TEST_F(SessionTest, WrongDigestRollsBackAndKeepsTheOldToken) {
    sync_ok();
    const std::string t1 = pc_row("token");
    // Something on the phone rewrites what it receives, so it cannot end up as the PC.
    phone.exec_quietly("CREATE TRIGGER spoil AFTER INSERT ON trip BEGIN UPDATE trip SET notes = 'spoilt' WHERE id = new.id; END");
    pc.exec(trip("pc-new", "From the PC"));
    const std::string phone_before = phone.digest();
    SyncRun r = run_sync(pc, phone, Mode::Merge);
    ASSERT_FALSE(r.phone.ok());
    EXPECT_EQ(r.phone.error(),
              "The phone and the PC didn't end up the same, so the phone kept what it had. Try again; if it keeps "
              "happening, pair them again.");
    EXPECT_TRUE(r.pc.ok());  // the PC committed before it answered
    // The phone rolled back everything from this attempt, so its data is byte-for-byte what it was
    // before.
    EXPECT_EQ(phone.digest(), phone_before);
    EXPECT_EQ(phone_row("token"), t1);
    // The phone kept T1 as its only token; the PC's new token was never stored.
    EXPECT_EQ(phone.stored_tokens().size(), 1u);
    // Without the trigger the next sync succeeds from the old token.
    phone.exec_quietly("DROP TRIGGER spoil");
    sync_ok();
    // The PC kept T1 as its previous token, so the retry can still merge from it.
    EXPECT_EQ(pc_row("prev_token"), t1);
    expect_same_data();
}

TEST_F(SessionTest, ConflictsReportedAlikeOnBothSides) {
    pc.exec(trip("t1", "Goa"));
    sync_ok();
    // Both sides edit the same column with different stamps. Here the phone's later-stamped edit
    // is the one kept, and the PC's value is reported as the other.
    pc.exec("UPDATE trip SET name = 'Goa (PC)', updated_at = '2026-03-01T10:00:00.000Z' WHERE id = 't1'");
    phone.exec("UPDATE trip SET name = 'Goa (phone)', updated_at = '2026-03-01T11:00:00.000Z' WHERE id = 't1'");
    SyncRun r = sync_ok();
    const Json expected = Json::parse(
        R"J([{"table":"trip","id":"t1","column":"name","kept":"Goa (phone)","other":"Goa (PC)","kept_from":"client"}])J");
    // Both sides report an identical conflict list, including `kept_from`.
    EXPECT_EQ(r.pc->conflicts, expected);
    EXPECT_EQ(r.phone->conflicts, expected);
    EXPECT_EQ(pc.one("SELECT name FROM trip"), "Goa (phone)");
    expect_same_data();
}

TEST_F(SessionTest, DeletedOnOneSideEditedOnTheOther) {
    pc.exec(trip("t1", "Goa"));
    pc.exec(trip("t2", "Kerala"));
    sync_ok();
    // The PC purged t1 while the phone edited it; the phone soft-deleted t2 while the PC edited its notes.
    pc.exec("DELETE FROM trip WHERE id = 't1'");
    phone.exec("UPDATE trip SET name = 'Goa!', updated_at = '2026-03-01T10:00:00.000Z' WHERE id = 't1'");
    phone.exec("UPDATE trip SET deleted_at = '2026-03-01T10:00:00.000Z', updated_at = '2026-03-01T10:00:00.000Z' WHERE id = 't2'");
    pc.exec("UPDATE trip SET notes = 'bring hats', updated_at = '2026-03-01T09:00:00.000Z' WHERE id = 't2'");
    sync_ok();
    expect_same_data();
    // The hard delete outlives the phone's later edit: t1 is gone on both sides.
    EXPECT_EQ(phone.one("SELECT count(*) FROM trip WHERE id = 't1'"), "0");
    // t2 keeps both changes, since they touched different columns: the PC's notes and the phone's
    // deleted_at.
    EXPECT_EQ(phone.one("SELECT notes || '/' || deleted_at FROM trip WHERE id = 't2'"), "bring hats/2026-03-01T10:00:00.000Z");
}

TEST_F(SessionTest, SameTownPickedOnBothIsMergedEverywhere) {
    pc.exec(trip("t1", "Goa"));
    sync_ok();
    // Both sides add a city with the same name, country and geoname_id under different ids, and an
    // item on the PC points at the PC's copy.
    pc.exec("INSERT INTO city (id, name, country, tz, geoname_id, created_at, updated_at) VALUES ('c-pc', 'Kochi', 'IN', "
            "'Asia/Kolkata', 1273874, '2026-01-01T00:00:00.000Z', '2026-03-01T10:00:00.000Z')");
    phone.exec("INSERT INTO city (id, name, country, tz, geoname_id, created_at, updated_at) VALUES ('c-ph', 'Kochi', 'IN', "
               "'Asia/Kolkata', 1273874, '2026-01-01T00:00:00.000Z', '2026-03-01T11:00:00.000Z')");
    pc.exec("INSERT INTO item (id, trip_id, type, title, city_id, start_local, start_tz, end_local, end_tz, created_at, "
            "updated_at) VALUES ('i1', 't1', 'stay', 'Hotel', 'c-pc', '2026-02-01T14:00', 'Asia/Kolkata', "
            "'2026-02-02T11:00', 'Asia/Kolkata', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')");
    sync_ok();
    expect_same_data();
    // Only one of the two city rows survives, here the phone's.
    EXPECT_EQ(phone.one("SELECT group_concat(id) FROM city"), "c-ph");
    // The item's reference is rewritten to the surviving city, so no item points at a removed row.
    EXPECT_EQ(phone.one("SELECT city_id FROM item WHERE id = 'i1'"), "c-ph");
}

TEST_F(SessionTest, HoldAnswersBusy) {
    // While the hold flag is set the PC refuses every session, and both sides report the same
    // short "busy" code.
    pc.state().hold.store(true);
    SyncRun r = run_sync(pc, phone, Mode::Merge);
    ASSERT_FALSE(r.phone.ok());
    EXPECT_EQ(r.phone.error(), "busy");
    ASSERT_FALSE(r.pc.ok());
    EXPECT_EQ(r.pc.error(), "busy");
    pc.state().hold.store(false);
    // Clearing the flag is enough for the next session to go through.
    sync_ok();
}

TEST_F(SessionTest, RestoredPcWaitsForAChoice) {
    pc.exec(trip("pc-trip", "Goa"));
    sync_ok();
    phone.exec(trip("phone-only", "Kept?"));
    // What a restore does to this PC's bookkeeping.
    pc.exec_quietly("UPDATE sync_peer SET restored = 1, token = NULL, prev_token = NULL, next_mode = NULL");
    pc.exec_quietly("DELETE FROM sync_base");
    SyncRun paused = run_sync(pc, phone, Mode::Merge);
    const std::string sentence =
        "The PC’s data was restored from a backup, so syncing is paused. On the PC, open Settings, Sync, and choose "
        "how to go on.";
    ASSERT_FALSE(paused.phone.ok());
    // Both sides report the same sentence, so the user sees on the phone that the choice must be
    // made on the PC.
    EXPECT_EQ(paused.phone.error(), sentence);
    ASSERT_FALSE(paused.pc.ok());
    EXPECT_EQ(paused.pc.error(), sentence);
    // The user chooses "replace" on the PC: the phone takes the PC's data.
    pc.exec_quietly("UPDATE sync_peer SET next_mode = 'replace'");
    SyncRun r = sync_ok(Mode::Merge);
    EXPECT_TRUE(r.phone->changed);
    expect_same_data();
    // The phone's own trip is gone, which shows Replace was used even though the phone requested
    // Merge.
    EXPECT_EQ(phone.one("SELECT count(*) FROM trip WHERE id = 'phone-only'"), "0");
    EXPECT_EQ(pc_row("restored"), "0");
    // After one successful session the restored flag and the chosen mode are cleared, so later
    // syncs behave normally.
    EXPECT_EQ(pc_row("next_mode"), "NULL");
    // The restored PC starts over with a single token.
    EXPECT_EQ(pc.stored_tokens().size(), 1u);
}

TEST_F(SessionTest, RestoredPcMergeChoiceKeepsBoth) {
    pc.exec(trip("pc-trip", "Goa"));
    sync_ok();
    phone.exec(trip("phone-only", "Kept"));
    // Choosing merge in the same bookkeeping state lets the session run at once and keeps the rows
    // from both sides.
    pc.exec_quietly("UPDATE sync_peer SET restored = 1, token = NULL, prev_token = NULL, next_mode = 'merge'");
    pc.exec_quietly("DELETE FROM sync_base");
    sync_ok(Mode::Merge);
    expect_same_data();
    EXPECT_EQ(pc.one("SELECT count(*) FROM trip"), "2");
}

TEST_F(SessionTest, RestoredPhonePushesItsData) {
    pc.exec(trip("pc-trip", "Goa"));
    sync_ok();
    const std::string t1 = pc_row("token");
    // The phone restored an older copy: its bookkeeping is cleared; the PC still knows T1.
    phone.exec_quietly("UPDATE sync_peer SET restored = 1, token = NULL, prev_token = NULL, next_mode = NULL");
    phone.exec_quietly("DELETE FROM sync_base");
    phone.exec_quietly("DELETE FROM trip");
    // A Push from the restored phone makes the PC match it, so the PC ends with no trips.
    SyncRun r = sync_ok(Mode::Push);
    EXPECT_TRUE(r.pc->changed);
    expect_same_data();
    EXPECT_EQ(pc.one("SELECT count(*) FROM trip"), "0");
    EXPECT_EQ(phone_row("restored"), "0");
    // The PC's old snapshots for this phone went with the new token.
    EXPECT_EQ(pc.stored_tokens().size(), 1u);
    EXPECT_NE(pc_row("token"), t1);
}

TEST_F(SessionTest, PcThatForgotThePhone) {
    // With no peer row the PC has no record of the phone, and both sides get the same pairing
    // advice.
    pc.exec_quietly("DELETE FROM sync_peer");
    SyncRun r = run_sync(pc, phone, Mode::Merge);
    const std::string sentence = "This PC doesn't know this phone any more. Pair them again in Settings, Sync.";
    ASSERT_FALSE(r.phone.ok());
    EXPECT_EQ(r.phone.error(), sentence);
    ASSERT_FALSE(r.pc.ok());
    EXPECT_EQ(r.pc.error(), sentence);
}

TEST_F(SessionTest, AnotherPcAtTheAddressIsWrongPc) {
    // The phone's peer id no longer matches the PC that answers, so the phone stops with
    // "wrong-pc".
    phone.exec_quietly("UPDATE sync_peer SET id = '" + hex_id('c') + "'");
    SyncRun r = run_sync(pc, phone, Mode::Merge);
    ASSERT_FALSE(r.phone.ok());
    EXPECT_EQ(r.phone.error(), "wrong-pc");
}

TEST_F(SessionTest, AnotherPcThatDoesNotKnowThePhoneIsWrongPc) {
    // The PC at the stored address is another one: its refusal names its own id.
    pc.exec_quietly("DELETE FROM sync_peer");
    // This differs from the case above because the PC also has no peer row; the refusal still
    // reads as the wrong PC, not as a forgotten phone.
    phone.exec_quietly("UPDATE sync_peer SET id = '" + hex_id('c') + "'");
    SyncRun r = run_sync(pc, phone, Mode::Merge);
    ASSERT_FALSE(r.phone.ok());
    EXPECT_EQ(r.phone.error(), "wrong-pc");
}

TEST_F(SessionTest, CutAtEveryMessageLeavesBothAbleToSync) {
    pc.exec(trip("t0", "Start"));
    sync_ok();
    for (int cut = 1; cut <= 7; ++cut) {
        pc.exec(trip("pc-" + std::to_string(cut), "PC"));
        phone.exec(trip("ph-" + std::to_string(cut), "Phone"));
        // The cut session may fail on either side; its result is not checked, only that the next
        // full session recovers.
        SyncRun r = run_sync(pc, phone, Mode::Merge, cut);
        // Either both sides are where they were, or the PC alone moved on, or both finished.
        SyncRun clean = sync_ok();
        expect_same_data();
        EXPECT_EQ(pc.one("SELECT count(*) FROM trip WHERE id IN ('pc-" + std::to_string(cut) + "', 'ph-" +
                         std::to_string(cut) + "')"),
                  "2")
            << "cut after " << cut;
        // No cut point may leave more than two stored tokens on a side.
        EXPECT_LE(pc.stored_tokens().size(), 2u);
        EXPECT_LE(phone.stored_tokens().size(), 2u);
    }
}

// Rewrites this device's stored snapshots the way data version 14 kept them (every kept token
// whole, no absent rows allowed) and marks the file as version 14.
void store_as_version_14(Device& d) {
    // The peer row supplies the current and previous tokens; only those present are rewritten.
    const PeerRow other = d.peer();
    std::vector<std::pair<std::string, Snapshot>> kept;
    // Each kept token's snapshot is read before the table is dropped, since the old layout stores
    // every token whole.
    for (const auto& t : {other.token, other.prev_token})
        if (t) kept.emplace_back(*t, d.stored_snapshot(*t));
    // Recreates the table with `row` NOT NULL and sets user_version to 14, so reopening the file
    // runs the upgrade from that layout.
    d.exec_quietly(
        "DROP TABLE sync_base; CREATE TABLE sync_base (peer TEXT NOT NULL, token TEXT NOT NULL, tbl TEXT NOT NULL, "
        "id TEXT NOT NULL, row TEXT NOT NULL, PRIMARY KEY (peer, token, tbl, id)); PRAGMA user_version = 14");
    auto r = d.store().with_connection([&](sqlite3* db) -> Status {
        sqlite3_stmt* st = nullptr;
        // One prepared statement is reused for every row, with `reset` between steps.
        sqlite3_prepare_v2(db, "INSERT INTO sync_base (peer, token, tbl, id, row) VALUES (?1, ?2, ?3, ?4, ?5)", -1, &st,
                           nullptr);
        for (const auto& [token, snapshot] : kept) {
            for (const auto& e : snapshot) {
                // Each record is written in canonical text form, so the upgrade reads the same
                // encoding it would have produced itself.
                const std::string text = canonical_text(e.record);
                // Pairs each parameter index with its value. `SQLITE_TRANSIENT` makes SQLite copy
                // the text, because `text` is rebuilt on every pass of the loop.
                for (auto [i, v] : {std::pair{1, std::string_view(other.id)}, {2, token}, {3, e.key.table},
                                    {4, e.key.id}, {5, text}})
                    sqlite3_bind_text(st, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
                // Stops at the first failed insert, finalizing the statement before returning the
                // engine's message.
                if (sqlite3_step(st) != SQLITE_DONE) {
                    sqlite3_finalize(st);
                    return fail(sqlite3_errmsg(db));
                }
                sqlite3_reset(st);
            }
        }
        sqlite3_finalize(st);
        return ok_status();
    });
    ASSERT_TRUE(r.ok()) << r.error();
}

TEST_F(SessionTest, AnOlderDataFileWithTwoTokensPerPeerSyncsAfterItsUpgrade) {
    pc.exec(trip("t-a", "A"));
    sync_ok();
    phone.exec(trip("t-b", "B"));
    sync_ok();
    // The "result" is lost: the PC moves on to T3 while the phone keeps T2 and T1, so both
    // sides hold two tokens, and the phone's base next time is the PC's prev_token.
    phone.exec(trip("t-c", "C"));
    pc.exec("UPDATE trip SET notes = 'from the PC' WHERE id = 't-a'");
    // Cutting after message 5 leaves the PC on T3 with T2 before it, while the phone holds T2 and
    // T1: two tokens on each side.
    ASSERT_FALSE(run_sync(pc, phone, Mode::Merge, 5).phone.ok());
    const std::string t2 = phone_row("token");
    ASSERT_EQ(pc_row("prev_token"), t2);
    ASSERT_NE(phone_row("prev_token"), "NULL");

    // Records every kept token's snapshot on both sides before the rewrite, to compare after the
    // upgrade.
    std::map<std::string, Snapshot> pc_before, phone_before;
    for (const auto& t : {pc_row("token"), pc_row("prev_token")}) pc_before.emplace(t, pc.stored_snapshot(t));
    for (const auto& t : {phone_row("token"), phone_row("prev_token")}) phone_before.emplace(t, phone.stored_snapshot(t));
    store_as_version_14(pc);
    store_as_version_14(phone);
    // Reopening runs the upgrade on the version-14 file.
    pc.reopen();
    phone.reopen();
    ASSERT_EQ(pc.one("SELECT count(*) FROM trip"), "3");
    // Both files are at the current version, with each side's token whole and the one
    // before it as its difference, and every kept token reads as before.
    for (Device* d : {&pc, &phone}) {
        const PeerRow other = d->peer();
        // After the upgrade the current token is stored whole and the previous one only as a
        // difference from it.
        EXPECT_EQ(d->stored_tokens(), (std::vector<StoredToken>{{*other.token, true}, {*other.prev_token, false}}));
        for (const auto& [token, snapshot] : d == &pc ? pc_before : phone_before)
            EXPECT_TRUE(snapshots_equal(d->stored_snapshot(token), snapshot)) << token;
    }
    // The difference marks a row missing from T2 with a NULL row instead of omitting it, which the
    // old NOT NULL layout could not express.
    EXPECT_EQ(pc.one("SELECT count(*) FROM sync_base WHERE token = '" + t2 + "' AND row IS NULL"), "1");  // t-c

    // The next sync merges from T2, which both still know.
    phone.exec("UPDATE trip SET name = 'B on the phone' WHERE id = 't-b'");
    sync_ok();
    expect_same_data();
    // Both sides merge from T2, the one token they share, and then agree on T2 as the previous
    // token.
    EXPECT_EQ(pc_row("prev_token"), t2);
    EXPECT_EQ(phone_row("prev_token"), t2);
    EXPECT_EQ(phone.one("SELECT group_concat(name || ':' || notes) FROM (SELECT name, notes FROM trip ORDER BY id)"),
              "A:from the PC,B on the phone:,C:");
    sync_ok();
    expect_same_data();
}

TEST_F(SessionTest, CutAtEachMessageResumesFromTheOldToken) {
    pc.exec(trip("t0", "Start"));
    sync_ok();
    for (int cut = 1; cut <= 7; ++cut) {
        // Labels every failure in this pass with the cut point.
        SCOPED_TRACE("cut after message " + std::to_string(cut));
        const std::string before = phone_row("token");
        pc.exec(trip("pc-" + std::to_string(cut), "PC"));
        phone.exec(trip("ph-" + std::to_string(cut), "Phone"));
        const Snapshot phone_data = phone.snapshot();
        SyncRun r = run_sync(pc, phone, Mode::Merge, cut);
        // The phone finished only when it got the whole result; otherwise it kept its data,
        // its token and that token's snapshot.
        const std::string offered = phone_row("token");
        // Messages 1 to 5 come before the result, so for those cuts the phone must fail and keep
        // its data, its token and that token's snapshot.
        if (cut < 6) {
            EXPECT_FALSE(r.phone.ok());
            EXPECT_EQ(offered, before);
            EXPECT_TRUE(snapshots_equal(phone.snapshot(), phone_data));
        }
        // Whatever the PC committed, it still knows the token the phone will offer, with
        // the same snapshot as the phone.
        EXPECT_TRUE(offered == pc_row("token") || offered == pc_row("prev_token"));
        EXPECT_TRUE(snapshots_equal(pc.stored_snapshot(offered), phone.stored_snapshot(offered)));
        for (Device* d : {&pc, &phone}) {
            const auto tokens = d->stored_tokens();
            ASSERT_FALSE(tokens.empty());
            EXPECT_LE(tokens.size(), 2u);
            // The first stored token is always whole, and a second one, if present, is a
            // difference.
            EXPECT_TRUE(tokens.front().whole);
            if (tokens.size() == 2) {
                EXPECT_FALSE(tokens.back().whole);
            }
        }
        // The next sync takes that token as its base and ends with the same data.
        phone.exec("UPDATE trip SET notes = 'after " + std::to_string(cut) + "' WHERE id = 't0'");
        sync_ok();
        expect_same_data();
        // The next sync takes the offered token as its base on both sides.
        EXPECT_EQ(pc_row("prev_token"), offered);
        EXPECT_EQ(phone_row("prev_token"), offered);
        EXPECT_EQ(pc.one("SELECT count(*) FROM trip WHERE id IN ('pc-" + std::to_string(cut) + "', 'ph-" +
                         std::to_string(cut) + "')"),
                  "2");
    }
}

TEST_F(SessionTest, APhoneWhoseBaseIsItsPrevTokenKeepsItsTokenBesideTheNewOne) {
    pc.exec(trip("t-a", "A"));
    sync_ok();
    const std::string t1 = pc_row("token");
    phone.exec(trip("t-b", "B"));
    sync_ok();
    const std::string t2 = phone_row("token");
    const Snapshot t2_snapshot = phone.stored_snapshot(t2);
    // The PC no longer knows T2, only T1: the phone's base is its prev_token.
    pc.exec_quietly("UPDATE sync_peer SET token = '" + t1 + "', prev_token = NULL");
    phone.exec(trip("t-c", "C"));
    sync_ok();
    expect_same_data();
    const std::string t3 = phone_row("token");
    EXPECT_EQ(pc_row("token"), t3);
    // The PC's new token records T1, the base actually used, as the one before it.
    EXPECT_EQ(pc_row("prev_token"), t1);
    // The phone keeps the new token and T2 (its token before), not the base T1.
    EXPECT_EQ(phone_row("prev_token"), t2);
    EXPECT_EQ(phone.stored_tokens(), (std::vector<StoredToken>{{t3, true}, {t2, false}}));
    EXPECT_TRUE(snapshots_equal(phone.stored_snapshot(t2), t2_snapshot));
    // The new token is stored whole, matching the phone's current data.
    EXPECT_TRUE(snapshots_equal(phone.stored_snapshot(t3), phone.snapshot()));
    phone.exec("UPDATE trip SET notes = 'later' WHERE id = 't-a'");
    sync_ok();
    expect_same_data();
}

TEST_F(SessionTest, AgreeingOnThePhonesPrevTokenSwapsItsTokensAndKeepsBothSnapshots) {
    const std::string first = "2026-01-01T00:00:00.000Z";
    pc.exec(trip("t-a", "A", first));
    sync_ok();
    const std::string t1 = pc_row("token");
    pc.exec("UPDATE trip SET name = 'B', updated_at = '2026-01-02T00:00:00.000Z' WHERE id = 't-a'");
    sync_ok();
    const std::string t2 = phone_row("token");
    ASSERT_EQ(phone_row("prev_token"), t1);
    const Snapshot t1_snapshot = phone.stored_snapshot(t1);
    const Snapshot t2_snapshot = phone.stored_snapshot(t2);
    // Both go back to what they held at T1, and the PC knows only T1: they agree on T1.
    for (Device* d : {&pc, &phone})
        d->exec("UPDATE trip SET name = 'A', updated_at = '" + first + "' WHERE id = 't-a'");
    // The PC knows only T1, so the two sides agree on the phone's previous token.
    pc.exec_quietly("UPDATE sync_peer SET token = '" + t1 + "', prev_token = NULL");
    SyncRun r = sync_ok();
    EXPECT_FALSE(r.phone->changed);
    EXPECT_EQ(phone_row("token"), t1);
    // Agreeing on the phone's previous token swaps the phone's current and previous tokens without
    // writing anything.
    EXPECT_EQ(phone_row("prev_token"), t2);
    EXPECT_EQ(pc_row("token"), t1);
    // Nothing was written: both snapshots still read as before.
    EXPECT_EQ(phone.stored_tokens(), (std::vector<StoredToken>{{t2, true}, {t1, false}}));
    EXPECT_TRUE(snapshots_equal(phone.stored_snapshot(t1), t1_snapshot));
    EXPECT_TRUE(snapshots_equal(phone.stored_snapshot(t2), t2_snapshot));
    // The next sync starts from T1, which the phone holds as a difference.
    phone.exec("UPDATE trip SET notes = 'later' WHERE id = 't-a'");
    sync_ok();
    expect_same_data();
    const std::string t4 = phone_row("token");
    // The next session starts from T1, read through its difference, and the phone then keeps T1
    // beside the new whole token.
    EXPECT_EQ(phone_row("prev_token"), t1);
    EXPECT_EQ(phone.stored_tokens(), (std::vector<StoredToken>{{t4, true}, {t1, false}}));
    EXPECT_TRUE(snapshots_equal(phone.stored_snapshot(t1), t1_snapshot));
    EXPECT_TRUE(snapshots_equal(phone.stored_snapshot(t4), phone.snapshot()));
}

TEST_F(SessionTest, InstalledHandlerReportsDoneEventAndTrouble) {
    std::vector<Json> events;
    std::mutex m;
    // Collects only "sync" channel events, under a mutex because the handler publishes them from
    // the PC thread.
    const int handle = pc.app.events.subscribe([&](const std::string& channel, const Json& payload) {
        std::lock_guard<std::mutex> lock(m);
        if (channel == "sync") events.push_back(payload);
    });
    // Installing the handler makes `session_handler()` return the function a real listener would
    // call for each incoming session.
    session::install_session_handler(pc.state());
    pc.state().clock_ms = [] { return std::int64_t{1'800'000'000'000}; };
    // The phone's clock is eight minutes behind, so the PC should report -8.
    phone.state().clock_ms = [] { return std::int64_t{1'800'000'000'000 - 8 * 60'000}; };
    pc.exec(trip("t1", "Goa"));
    auto pipe = std::make_shared<Pipe>(-1, nullptr);
    // The PC thread reads the phone's hello itself and hands it to the installed handler, as a
    // listener would.
    std::thread pc_thread([&] {
        wire::Channel channel(std::make_unique<PipeEnd>(pipe, 1));
        auto hello = wire::receive_message(channel);
        ASSERT_TRUE(hello.ok());
        pc.state().session_handler()(channel, *hello);
    });
    {
        wire::Channel channel(std::make_unique<PipeEnd>(pipe, 0));
        auto r = session::run_session_phone(phone.state(), channel, phone.peer(), Mode::Merge, "127.0.0.1:47815");
        EXPECT_TRUE(r.ok()) << r.error();
    }
    pc_thread.join();
    pc.app.events.unsubscribe(handle);
    // A successful session publishes exactly one event, of kind "done", carrying the outcome.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].dump(),
              R"({"kind":"done","outcome":{"changed":false,"conflicts":[],"peer":"Asha’s phone","clock_off_min":-8}})");
    // The handler also records the last session's state: no error, with the clock offset kept.
    auto trouble = pc.state().trouble.with([](Trouble& t) { return t; });
    ASSERT_TRUE(trouble.ok());
    EXPECT_EQ(trouble->error, std::nullopt);
    EXPECT_EQ(trouble->clock_off_min, -8);
}

// ---- hand-driven peers -----------------------------------------------------------------

class FakePeerTest : public SessionTest {
protected:
    // Runs the real PC on one end and `phone_side` on the other.
    Result<Outcome> against_pc(const std::function<void(wire::Channel&)>& phone_side) {
        // A pipe with no cut and no hook. The real PC reads the hello itself, exactly as a
        // listener would.
        auto pipe = std::make_shared<Pipe>(-1, nullptr);
        // Starts as a failure so a thread that never assigns it still leaves a failing result.
        Result<Outcome> result = fail("not run");
        std::thread pc_thread([&] {
            wire::Channel channel(std::make_unique<PipeEnd>(pipe, 1));
            auto hello = wire::receive_message(channel);
            // If the hello cannot be read, that read failure becomes the result and the PC session
            // never starts.
            if (!hello) {
                result = hello.failure();
                return;
            }
            result = session::run_session_pc(pc.state(), channel, *hello);
        });
        {
            wire::Channel channel(std::make_unique<PipeEnd>(pipe, 0));
            phone_side(channel);
        }
        // The join must come before the return, because the PC thread writes `result`.
        pc_thread.join();
        return result;
    }
    // Runs the real phone on one end and `pc_side` on the other.
    Result<Outcome> against_phone(const std::function<void(wire::Channel&)>& pc_side) {
        auto pipe = std::make_shared<Pipe>(-1, nullptr);
        // The scripted PC runs on its own thread while the real phone session runs on this one.
        std::thread fake([&] {
            wire::Channel channel(std::make_unique<PipeEnd>(pipe, 1));
            pc_side(channel);
        });
        Result<Outcome> result = fail("not run");
        {
            wire::Channel channel(std::make_unique<PipeEnd>(pipe, 0));
            // The address passed is only recorded; the session itself goes over the pipe.
            result = session::run_session_phone(phone.state(), channel, phone.peer(), Mode::Merge, "127.0.0.1:1");
        }
        fake.join();
        return result;
    }
    static crypto::Bytes secret() { return *wire::from_hex(kSecret); }
    // The phone, played by hand with the pairing's secret.
    static HandPeer hand_phone() { return HandPeer{kPhoneId, secret()}; }
};

TEST_F(FakePeerTest, PhoneWithSchema15IsRefusedNamingThePc) {
    Json error;
    auto r = against_pc([&](wire::Channel& ch) {
        ASSERT_TRUE(hand_phone().greet_pc(ch).ok());
        // Schema 15 is newer than the PC's, so the PC names itself as the side to update.
        ASSERT_TRUE(wire::send_message(ch, Json{{"t", "sync"}, {"schema", 15}, {"tokens", Json::array()}, {"mode", "merge"}}).ok());
        auto e = wire::receive_message(ch);
        ASSERT_TRUE(e.ok());
        error = *e;
    });
    const std::string sentence =
        "The PC and the phone have different versions of Trekmoor. Update Trekmoor on the PC, then they'll sync.";
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), sentence);
    // The PC both fails its own session and sends the same sentence to the phone as an error
    // message.
    EXPECT_EQ(error, (Json{{"t", "error"}, {"why", sentence}}));
}

TEST_F(FakePeerTest, PhoneWithOlderSchemaOrProtocolIsRefusedNamingThePhone) {
    const std::string sentence =
        "The PC and the phone have different versions of Trekmoor. Update Trekmoor on the phone, then they'll sync.";
    auto r = against_pc([&](wire::Channel& ch) {
        ASSERT_TRUE(hand_phone().greet_pc(ch).ok());
        // Schema 13 is older than the PC's, so this time the phone is named.
        ASSERT_TRUE(wire::send_message(ch, Json{{"t", "sync"}, {"schema", 13}}).ok());
        (void)wire::receive_message(ch);
    });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), sentence);
    auto v0 = against_pc([&](wire::Channel& ch) {
        // A hello with protocol version 0 is refused with the same sentence before any greeting is
        // completed.
        ASSERT_TRUE(wire::send_message(ch, hand_phone().hello(0)).ok());
        auto e = wire::receive_message(ch);
        ASSERT_TRUE(e.ok());
        EXPECT_EQ((*e)["why"], sentence);
    });
    ASSERT_FALSE(v0.ok());
    EXPECT_EQ(v0.error(), sentence);
}

TEST_F(FakePeerTest, PcThatCannotSaveSaysWhy) {
    struct Case {
        Json rows;
        std::string expected;
    };
    // Each case is a changes message the PC must refuse after sending its base. The first three
    // fail while saving; the last has rows as an object rather than an array and is refused as
    // unreadable.
    const Case cases[] = {
        {Json::parse(R"([["trip","t1",{"id":"t1","colour":"red"}]])"),
         "The PC couldn't save the sync: The other device sent a field this version doesn't have (trip.colour)."},
        {Json::parse(R"([["trip","t1",{"id":"t1"}]])"),
         "The PC couldn't save the sync: Saving a trip record failed: NOT NULL constraint failed: trip.name"},
        {Json::parse(R"([["trip","t1",{"id":"t1","name":["x"]}]])"),
         "The PC couldn't save the sync: Only text, numbers, true/false and empty values can be stored."},
        // Changes the phone could not have sent are refused as they are.
        {Json::parse(R"({"trip":[]})"), "The other device sent changes this version can't read."},
    };
    for (const auto& c : cases) {
        Json error;
        auto r = against_pc([&](wire::Channel& ch) {
            ASSERT_TRUE(hand_phone().greet_pc(ch).ok());
            ASSERT_TRUE(wire::send_message(ch, Json{{"t", "sync"}, {"schema", 14}, {"tokens", Json::array()}, {"mode", "merge"}}).ok());
            ASSERT_TRUE(wire::expect_message(ch, "base").ok());
            ASSERT_TRUE(wire::send_message(ch, Json{{"t", "changes"}, {"rows", c.rows}}).ok());
            auto e = wire::receive_message(ch);
            ASSERT_TRUE(e.ok());
            error = *e;
        });
        ASSERT_FALSE(r.ok()) << c.expected;
        EXPECT_EQ(r.error(), c.expected);
        EXPECT_EQ(error, (Json{{"t", "error"}, {"why", c.expected}}));
        // A refused save commits nothing: the PC has no token and no trips.
        EXPECT_EQ(pc_row("token"), "NULL");
        EXPECT_EQ(pc.one("SELECT count(*) FROM trip"), "0");
    }
}

TEST_F(FakePeerTest, BadGreetingsToThePc) {
    // A nonce of 31 bytes, or one that is not hex.
    for (const std::string& nonce : {std::string(62, 'a'), std::string(64, 'g')}) {
        auto r = against_pc([&](wire::Channel& ch) {
            ASSERT_TRUE(wire::send_message(ch, Json{{"t", "hello"}, {"v", 1}, {"from", kPhoneId}, {"nonce", nonce}}).ok());
            auto e = wire::receive_message(ch);
            ASSERT_TRUE(e.ok());
            EXPECT_EQ((*e)["why"], "The phone sent a bad greeting.");
        });
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "The phone sent a bad greeting.");
    }
    // Without "from" the session ends without a word to the phone.
    auto r = against_pc([&](wire::Channel& ch) {
        // A hello missing "from" ends the PC's session without any reply, so the phone's read
        // fails.
        ASSERT_TRUE(wire::send_message(ch, Json{{"t", "hello"}, {"v", 1}, {"nonce", std::string(64, 'a')}}).ok());
        EXPECT_FALSE(wire::receive_message(ch).ok());
    });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "The other device left out “from”.");
}

TEST_F(FakePeerTest, PcAnswersThePhoneCannotUse) {
    struct Case {
        const char* what;
        std::function<void(wire::Channel&, const Json& phone_hello)> pc;
        std::string expected;
    };
    // The hand-played PC shares the pairing's secret. Its nonce is reused by `greet` so every case
    // answers with the same nonce.
    const HandPeer pc_peer{kPcId, secret()};
    const crypto::Bytes& pc_nonce = pc_peer.nonce;
    auto greet = [&](wire::Channel& ch, const Json& phone_hello, const crypto::Bytes& key_secret) {
        // Completes the greeting with the given secret, then reads and discards the phone's sync
        // message.
        ASSERT_TRUE((HandPeer{kPcId, key_secret, pc_nonce}.answer_phone(ch, phone_hello).ok()));
        (void)wire::receive_message(ch);  // "sync"
    };
    const Case cases[] = {
        {"a newer protocol",
         [&](wire::Channel& ch, const Json&) { (void)wire::send_message(ch, pc_peer.hello(2)); },
         "The phone and the PC have different versions of Trekmoor. Update Trekmoor on the phone, then they'll sync."},
        {"an older protocol",
         [&](wire::Channel& ch, const Json&) { (void)wire::send_message(ch, pc_peer.hello(0)); },
         "The phone and the PC have different versions of Trekmoor. Update Trekmoor on the PC, then they'll sync."},
        {"an error without why",
         [&](wire::Channel& ch, const Json&) { (void)wire::send_message(ch, Json{{"t", "error"}}); },
         "The PC stopped the sync."},
        {"an error from another PC",
         [&](wire::Channel& ch, const Json&) {
             (void)wire::send_message(ch, Json{{"t", "error"}, {"why", "x"}, {"from", hex_id('9')}});
         },
         "wrong-pc"},
        {"something else", [&](wire::Channel& ch, const Json&) { (void)wire::send_message(ch, Json{{"t", "pair"}}); },
         "The PC answered something unexpected."},
        {"a hello without from",
         [&](wire::Channel& ch, const Json&) {
             (void)wire::send_message(ch, Json{{"t", "hello"}, {"v", 1}, {"nonce", wire::to_hex(pc_nonce)}});
         },
         "The other device left out “from”."},
        {"a key the phone does not share",
         [&](wire::Channel& ch, const Json& n) {
             // Flipping one bit of the secret makes the PC's answer fail to check on the phone,
             // which reports the pairing as lost.
             crypto::Bytes other = secret();
             other[0] ^= 1;
             greet(ch, n, other);
             (void)wire::send_message(ch, Json{{"t", "base"}, {"token", nullptr}, {"mode", "merge"}});
         },
         "The PC no longer knows this phone. Pair them again."},
        {"an error instead of base",
         [&](wire::Channel& ch, const Json& n) {
             greet(ch, n, secret());
             (void)wire::send_message(ch, Json{{"t", "error"}, {"why", "Disk full."}});
         },
         "Disk full."},
        {"something else instead of base",
         [&](wire::Channel& ch, const Json& n) {
             greet(ch, n, secret());
             (void)wire::send_message(ch, Json{{"t", "result"}});
         },
         "The PC answered something unexpected."},
        {"a result without a digest",
         [&](wire::Channel& ch, const Json& n) {
             // A Replace base makes the phone send its next message, which is read and ignored
             // before the result that lacks a digest is sent.
             greet(ch, n, secret());
             (void)wire::send_message(ch, Json{{"t", "base"}, {"token", nullptr}, {"mode", "replace"}});
             (void)wire::receive_message(ch);
             (void)wire::send_message(ch, Json{{"t", "result"}, {"token", "x"}, {"patch", Json::array()}});
         },
         "The other device left out “digest”."},
        {"a result with an unreadable patch",
         [&](wire::Channel& ch, const Json& n) {
             greet(ch, n, secret());
             (void)wire::send_message(ch, Json{{"t", "base"}, {"token", nullptr}, {"mode", "replace"}});
             (void)wire::receive_message(ch);
             (void)wire::send_message(ch, Json{{"t", "result"}, {"token", "x"}, {"digest", "y"}, {"patch", "no"}});
         },
         "The other device sent changes this version can't read."},
    };
    // Every case must leave the phone's data untouched and its token still NULL.
    for (const auto& c : cases) {
        const std::string before = phone.digest();
        auto r = against_phone([&](wire::Channel& ch) {
            auto h = wire::receive_message(ch);
            ASSERT_TRUE(h.ok());
            c.pc(ch, *h);
        });
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error(), c.expected) << c.what;
        EXPECT_EQ(phone.digest(), before) << c.what;
        EXPECT_EQ(phone_row("token"), "NULL") << c.what;
    }
}

TEST_F(FakePeerTest, UnreadableConflictsCountAsNone) {
    pc.exec(trip("t1", "Goa"));
    // A PC that answers like the real one but sends conflicts the phone cannot read.
    auto r = against_phone([&](wire::Channel& ch) {
        auto h = wire::receive_message(ch);
        ASSERT_TRUE(h.ok());
        ASSERT_TRUE((HandPeer{kPcId, secret()}.answer_phone(ch, *h).ok()));
        (void)wire::receive_message(ch);
        (void)wire::send_message(ch, Json{{"t", "base"}, {"token", nullptr}, {"mode", "merge"}});
        (void)wire::receive_message(ch);
        // The patch is empty, so the digest of the phone's current data is exactly what the phone
        // will compute, and the result is accepted.
        const Snapshot s = phone.snapshot();
        (void)wire::send_message(ch, Json{{"t", "result"},
                                          {"token", std::string(32, '1')},
                                          {"replace", false},
                                          {"patch", Json::array()},
                                          {"digest", digest_snapshot(s)},
                                          {"conflicts", Json::array({Json{{"table", "trip"}}})}});
        auto done = wire::receive_message(ch);
        ASSERT_TRUE(done.ok());
        EXPECT_EQ((*done)["t"], "done");
    });
    ASSERT_TRUE(r.ok()) << r.error();
    // The unreadable list is reported as no conflicts rather than failing a session that is
    // otherwise complete.
    EXPECT_EQ(r->conflicts, Json::array());
    EXPECT_FALSE(r->changed);
    // The phone adopts the token from the accepted result even though it wrote no rows.
    EXPECT_EQ(phone_row("token"), std::string(32, '1'));
}

}  // namespace
}  // namespace trekmoor::sync
