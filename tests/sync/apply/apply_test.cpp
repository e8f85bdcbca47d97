// Writing change sets into the data file: statement order, deferred keys, reference
// repair, replacing everything, merging duplicate towns and stored snapshots.
#include <gtest/gtest.h>

#include "../merge/helpers.hpp"
#include "sync/apply/apply.hpp"
#include "sync/merge/stored.hpp"

namespace trekmoor::sync {
namespace {

using namespace testing;

// The three timestamp members of a synced record, with deleted_at null, spliced into the JSON
// records built below.
std::string ts() { return std::string(R"("created_at":"2026-01-01T00:00:00.000Z","updated_at":"2026-01-01T00:00:00.000Z","deleted_at":null)"); }

// A complete trip record as JSON text, the form a peer sends in a change set's upserts.
std::string trip_rec(const std::string& id) {
    return R"({"id":")" + id + R"(","name":"Goa","start_date":"2026-02-01","end_date":"2026-02-05","home_currency":"INR",)"
           R"("main_currency":"INR","color":"#123456",)" + ts() + "}";
}
// A stay item for a trip; city is spliced in as raw JSON, so the default gives a null city_id and
// a caller passes a quoted id such as "\"nowhere\"" for a reference.
std::string item_rec(const std::string& id, const std::string& trip, const std::string& city = "null") {
    return R"({"id":")" + id + R"(","trip_id":")" + trip + R"(","type":"stay","title":"Hotel","city_id":)" + city +
           R"(,"start_local":"2026-02-01T14:00","start_tz":"Asia/Kolkata","end_local":"2026-02-02T11:00","end_tz":"Asia/Kolkata",)" +
           ts() + "}";
}
// SQL writing an expense straight into the table; item is spliced in as SQL, so callers pass a
// quoted id such as "'i1'" or NULL.
std::string expense_sql(const std::string& id, const std::string& trip, const std::string& item) {
    return "INSERT INTO expense (id, trip_id, date, amount_minor, currency, category_id, item_id, method, created_at, "
           "updated_at) VALUES ('" + id + "', '" + trip + "', '2026-02-01', 500, 'INR', 'cat-food', " + item +
           ", 'cash', '" + kT0 + "', '" + kT0 + "')";
}

// Runs apply_changes inside a transaction as the session does; commits on success, rolls
// back on failure. Answers "" or the failure.
std::string apply_in_transaction(TestDb& db, const ChangeSet& c) {
    // BEGIN IMMEDIATE takes the write lock at once, so apply_changes runs inside one write
    // transaction as it does in a session.
    db.exec("BEGIN IMMEDIATE");
    auto r = apply_changes(db.get(), c);
    if (!r.ok()) {
        db.exec("ROLLBACK");
        return r.error();
    }
    // A COMMIT can still fail, for instance on deferred foreign keys; a failed COMMIT leaves the
    // transaction open, so it is rolled back before its message is answered.
    const std::string commit = db.try_exec("COMMIT");
    if (!commit.empty()) db.exec("ROLLBACK");
    return commit;
}

// The removal of trip t1 and a new item under it arrive in one set: the set still commits, and the
// item is dropped along with its trip rather than making the write fail.
TEST(ApplyChanges, DeletedTripWithANewItemLosesTheItem) {
    TestDb db;
    db.exec(trip_sql("t1"));
    const std::string r = apply_in_transaction(db, changes({removal("trip", "t1"), upsert("item", item_rec("i1", "t1"))}));
    EXPECT_EQ(r, "");
    EXPECT_EQ(db.count("trip"), 0);
    EXPECT_EQ(db.count("item"), 0);
}

// Item i1 comes before its trip t1 in the set, yet both items end up under t1, so the upserts in a
// set need not follow foreign-key order.
TEST(ApplyChanges, ParentsAndChildrenInOneSet) {
    TestDb db;
    const std::string r = apply_in_transaction(
        db, changes({upsert("item", item_rec("i1", "t1")), upsert("trip", trip_rec("t1")), upsert("item", item_rec("i2", "t1"))}));
    EXPECT_EQ(r, "");
    EXPECT_EQ(db.count("item", "trip_id = 't1'"), 2);
}

// Removing i1 leaves expense e1 pointing at nothing, and i2 names a city that does not exist. Both
// nullable references are set to NULL, while the expense and the item themselves are kept.
TEST(ApplyChanges, DanglingNullableReferencesAreCleared) {
    TestDb db;
    db.exec(trip_sql("t1"));
    db.exec(item_sql("i1", "t1"));
    db.exec(expense_sql("e1", "t1", "'i1'"));
    const std::string r =
        apply_in_transaction(db, changes({removal("item", "i1"), upsert("item", item_rec("i2", "t1", "\"nowhere\""))}));
    EXPECT_EQ(r, "");
    EXPECT_EQ(db.one("SELECT coalesce(item_id, 'NULL') FROM expense WHERE id = 'e1'"), "NULL");
    EXPECT_EQ(db.one("SELECT coalesce(city_id, 'NULL') FROM item WHERE id = 'i2'"), "NULL");
    EXPECT_EQ(db.count("expense"), 1);
}

// The expense references t1 directly and through i1; after the trip's removal neither the item nor
// the expense is left, and the set still commits.
TEST(ApplyChanges, ChainOfRepairsOverSeveralPasses) {
    TestDb db;
    db.exec(trip_sql("t1"));
    db.exec(item_sql("i1", "t1"));
    db.exec(expense_sql("e1", "t1", "'i1'"));
    // Deleting the trip: the item goes (trip_id NOT NULL), the expense too, and nothing dangles.
    const std::string r = apply_in_transaction(db, changes({removal("trip", "t1")}));
    EXPECT_EQ(r, "");
    EXPECT_EQ(db.count("item"), 0);
    EXPECT_EQ(db.count("expense"), 0);
}

// An upsert with only an id leaves an existing row as it was. For a new id it must insert, and
// trip.name has no default. The failure names the record's table before SQLite's message, and t2
// is not written.
TEST(ApplyChanges, IdOnlyUpserts) {
    TestDb db;
    db.exec(trip_sql("t1", "Kept"));
    EXPECT_EQ(apply_in_transaction(db, changes({upsert("trip", R"({"id":"t1"})")})), "");
    EXPECT_EQ(db.one("SELECT name FROM trip WHERE id = 't1'"), "Kept");
    EXPECT_EQ(apply_in_transaction(db, changes({upsert("trip", R"({"id":"t2"})")})),
              "Saving a trip record failed: NOT NULL constraint failed: trip.name");
    EXPECT_EQ(db.count("trip"), 1);
}

// Columns missing from an upsert keep stored values on update, so notes stays 'keep me', and take
// defaults on insert. The empty tail of 'planned/personal/' shows notes defaults to an empty
// string, since a NULL would make the whole concatenation NULL.
TEST(ApplyChanges, MissingColumnsKeepValuesOrTakeDefaults) {
    TestDb db;
    db.exec(trip_sql("t1", "Old name"));
    db.exec("UPDATE trip SET notes = 'keep me' WHERE id = 't1'");
    EXPECT_EQ(apply_in_transaction(db, changes({upsert("trip", R"({"id":"t1","name":"New name"})")})), "");
    EXPECT_EQ(db.one("SELECT name || '/' || notes FROM trip WHERE id = 't1'"), "New name/keep me");
    EXPECT_EQ(apply_in_transaction(db, changes({upsert("trip", trip_rec("t2"))})), "");
    EXPECT_EQ(db.one("SELECT status || '/' || kind || '/' || notes FROM trip WHERE id = 't2'"), "planned/personal/");
}

// true is stored as the integer 1. 18446744073709551615 is 2^64 - 1, above SQLite's signed 64-bit
// integers, so it is stored as a real. An array or an object as a column value is refused with one
// message.
TEST(ApplyChanges, ValueConversions) {
    TestDb db;
    db.exec(trip_sql("t1"));
    EXPECT_EQ(apply_in_transaction(db, changes({upsert("trip", R"({"id":"t1","summary_only":true,"summary_total_minor":18446744073709551615})")})), "");
    EXPECT_EQ(db.one("SELECT typeof(summary_only) || summary_only FROM trip"), "integer1");
    EXPECT_EQ(db.one("SELECT typeof(summary_total_minor) FROM trip"), "real");
    EXPECT_EQ(apply_in_transaction(db, changes({upsert("trip", R"({"id":"t1","notes":["a"]})")})),
              "Only text, numbers, true/false and empty values can be stored.");
    EXPECT_EQ(apply_in_transaction(db, changes({upsert("trip", R"({"id":"t1","notes":{"a":1}})")})),
              "Only text, numbers, true/false and empty values can be stored.");
}

// rfind(prefix, 0) is 0 only when the message starts with the prefix, so whatever SQLite adds
// after "CHECK constraint failed" does not matter.
TEST(ApplyChanges, CheckFailureNamesTheTable) {
    TestDb db;
    db.exec(trip_sql("t1"));
    EXPECT_EQ(apply_in_transaction(db, changes({upsert("trip", R"({"id":"t1","status":"lost"})")})).rfind(
                  "Saving a trip record failed: CHECK constraint failed", 0),
              0u);
}

// Foreign keys are off only long enough to plant a row in a table outside the synced ones,
// pointing at a missing trip. Even an empty change set then fails, with a message naming that
// table.
TEST(ApplyChanges, BrokenReferenceOutsideSyncedTablesFails) {
    TestDb db;
    db.exec("CREATE TABLE extra (id TEXT PRIMARY KEY, trip_id TEXT REFERENCES trip(id))");
    db.exec("PRAGMA foreign_keys = OFF");
    db.exec("INSERT INTO extra VALUES ('x', 'gone')");
    db.exec("PRAGMA foreign_keys = ON");
    EXPECT_EQ(apply_in_transaction(db, {}), "A record in extra points at one that's missing.");
}

// The trigger re-creates each deleted orphan item with '+' added to its id, so every repair pass
// leaves a new orphan. When the passes run out, the whole set is rolled back: the item is gone,
// and the trip count stays at t1 alone, without t2.
TEST(ApplyChanges, FiftyPassesThenGivesUpAndNothingIsWritten) {
    TestDb db;
    db.exec(trip_sql("t1"));
    // Every deleted orphan plan leaves a new orphan behind, so the repair never ends.
    db.exec("CREATE TRIGGER regrow AFTER DELETE ON item WHEN old.trip_id NOT IN (SELECT id FROM trip) BEGIN "
            "INSERT INTO item (id, trip_id, type, title, start_local, start_tz, end_local, end_tz, created_at, updated_at) "
            "VALUES (old.id || '+', old.trip_id, 'stay', 'x', 'a', 'b', 'c', 'd', 'e', 'f'); END");
    EXPECT_EQ(apply_in_transaction(db, changes({upsert("item", item_rec("i1", "gone")), upsert("trip", trip_rec("t2"))})),
              "Records kept pointing at missing ones after a sync.");
    EXPECT_EQ(db.count("item"), 0);
    EXPECT_EQ(db.count("trip"), 1);
    // 49 regrowths still finish: the chain ends when the trigger stops.
    db.exec("DROP TRIGGER regrow");
    // The same trigger, but it stops regrowing once the deleted id is 51 characters or longer, so
    // the chain of orphans comes to an end.
    db.exec("CREATE TRIGGER regrow AFTER DELETE ON item WHEN old.trip_id NOT IN (SELECT id FROM trip) AND length(old.id) < 51 "
            "BEGIN INSERT INTO item (id, trip_id, type, title, start_local, start_tz, end_local, end_tz, created_at, "
            "updated_at) VALUES (old.id || '+', old.trip_id, 'stay', 'x', 'a', 'b', 'c', 'd', 'e', 'f'); END");
    // "i1" grows to 50 characters: 49 repairs that regrow and a 50th that does not; the
    // check after the 50th pass is never made, so this still fails.
    EXPECT_EQ(apply_in_transaction(db, changes({upsert("item", item_rec("i1", "gone"))})),
              "Records kept pointing at missing ones after a sync.");
    // One regrowth fewer: the 50th check finds nothing and the set is written.
    EXPECT_EQ(apply_in_transaction(db, changes({upsert("item", item_rec("i12", "gone"))})), "");
    // The set was written and the last orphan removed, leaving no item at all.
    EXPECT_EQ(db.count("item"), 0);
}

// replace_records makes the data file match a snapshot. Used with the file's own snapshot it is a
// no-op, an empty snapshot clears the synced tables, and the first snapshot brings the data back.
TEST(ReplaceRecords, SameDataWritesNothingLocalSettingsStay) {
    TestDb db;
    db.exec(trip_sql("t1"));
    db.exec("UPDATE setting SET value = 'dark' WHERE id = 'theme'");
    auto current = take_snapshot(db.get());
    ASSERT_TRUE(current.ok());
    // sqlite3_total_changes64 counts every row inserted, updated or deleted on the connection, so
    // an equal count after the replace shows no row was rewritten.
    const auto before = sqlite3_total_changes64(db.get());
    db.exec("BEGIN");
    ASSERT_TRUE(replace_records(db.get(), *current).ok());
    db.exec("COMMIT");
    EXPECT_EQ(sqlite3_total_changes64(db.get()), before);

    // An empty target removes every synced record but not the local-only settings.
    db.exec("BEGIN");
    auto r = replace_records(db.get(), Snapshot{});
    ASSERT_TRUE(r.ok()) << r.error();
    db.exec("COMMIT");
    EXPECT_EQ(db.count("trip"), 0);
    EXPECT_EQ(db.count("template_item"), 0);
    // Only these two setting rows survive the empty snapshot, with theme keeping its changed
    // value.
    EXPECT_EQ(db.column("SELECT id || '=' || value FROM setting ORDER BY id"),
              (std::vector<std::string>{"backup_dir2=", "theme=dark"}));

    // And a target brings its records back exactly.
    db.exec("BEGIN");
    ASSERT_TRUE(replace_records(db.get(), *current).ok());
    db.exec("COMMIT");
    EXPECT_EQ(digest_snapshot(*take_snapshot(db.get())), digest_snapshot(*current));
}

// run calls dedupe_cities in a transaction of its own. place_sql writes a trip_place row with a
// chosen updated_at and deleted_at, which decide which duplicate stays.
class DedupeCities : public ::testing::Test {
protected:
    void run() {
        db.exec("BEGIN");
        auto r = dedupe_cities(db.get());
        ASSERT_TRUE(r.ok()) << r.error();
        db.exec("COMMIT");
    }
    std::string place_sql(const std::string& id, const std::string& trip, const std::string& city, const std::string& updated,
                          const std::string& deleted = "NULL") {
        return "INSERT INTO trip_place (id, trip_id, city_id, created_at, updated_at, deleted_at) VALUES ('" + id + "', '" +
               trip + "', '" + city + "', '" + kT0 + "', '" + updated + "', " + deleted + ")";
    }
    TestDb db;
};

// c-old and c-new carry the same second value. The one updated later, c-new, stays, and every
// reference to c-old moves to it: the item's city_id and from_city_id, and the home_city setting.
// After the move both places name t1 and c-new.
TEST_F(DedupeCities, LaterTownKeptReferencesMoved) {
    db.exec(trip_sql("t1"));
    db.exec(city_sql("c-old", "1273874", "2026-01-02T00:00:00.000Z"));
    db.exec(city_sql("c-new", "1273874", "2026-01-03T00:00:00.000Z"));
    db.exec(item_sql("i1", "t1", "'c-old'", "'c-old'"));
    db.exec(place_sql("pl-a", "t1", "c-old", "2026-01-05T00:00:00.000Z"));
    db.exec(place_sql("pl-b", "t1", "c-new", "2026-01-04T00:00:00.000Z"));
    db.exec("INSERT INTO setting (id, value, created_at, updated_at) VALUES ('home_city', 'c-old', '" + std::string(kT0) +
            "', '" + kT0 + "')");
    run();
    EXPECT_EQ(db.column("SELECT id FROM city"), std::vector<std::string>{"c-new"});
    EXPECT_EQ(db.one("SELECT city_id || '/' || from_city_id FROM item"), "c-new/c-new");
    EXPECT_EQ(db.one("SELECT value FROM setting WHERE id = 'home_city'"), "c-new");
    // Two live places for one trip and town: the later one stays.
    EXPECT_EQ(db.column("SELECT id FROM trip_place"), std::vector<std::string>{"pl-a"});
}

// c-a and c-b have the same value and the same time, so the smaller id, c-a, stays. c-deleted
// shares the value and is later, but it is deleted, so it is neither kept over c-a nor removed.
// c-own1 and c-own2, made with city_sql's defaults, are not merged with each other.
TEST_F(DedupeCities, EqualTimesKeepSmallestIdUnpickedAndDeletedTownsStay) {
    db.exec(city_sql("c-b", "7", kT0));
    db.exec(city_sql("c-a", "7", kT0));
    db.exec(city_sql("c-deleted", "7", "2026-05-01T00:00:00.000Z", "'2026-05-01T00:00:00.000Z'"));
    db.exec(city_sql("c-own1"));
    db.exec(city_sql("c-own2"));
    run();
    EXPECT_EQ(db.column("SELECT id FROM city ORDER BY id"),
              (std::vector<std::string>{"c-a", "c-deleted", "c-own1", "c-own2"}));
}

// Other tables lose duplicates the same way. The live travellers tt-1 and tt-2 share trip and
// person, so the later tt-2 stays, and the deleted tt-3 is left alone. Rates r1 and r2 share trip
// and currency with equal times, so the smaller id r1 stays; r3, in USD, is not a duplicate.
TEST_F(DedupeCities, DuplicatePairsAmongLiveRowsOnly) {
    db.exec(trip_sql("t1"));
    db.exec("INSERT INTO person (id, name, kind, weight, created_at, updated_at) VALUES ('p1', 'A', 'adult', 1, '" +
            std::string(kT0) + "', '" + kT0 + "')");
    auto traveller = [&](const std::string& id, const std::string& updated, const std::string& deleted) {
        db.exec("INSERT INTO trip_traveller (id, trip_id, person_id, weight, created_at, updated_at, deleted_at) VALUES ('" +
                id + "', 't1', 'p1', 1, '" + kT0 + "', '" + updated + "', " + deleted + ")");
    };
    traveller("tt-1", "2026-01-02T00:00:00.000Z", "NULL");
    traveller("tt-2", "2026-01-03T00:00:00.000Z", "NULL");
    traveller("tt-3", "2026-01-04T00:00:00.000Z", "'2026-01-04T00:00:00.000Z'");
    db.exec("INSERT INTO rate (id, trip_id, currency, rate, created_at, updated_at) VALUES ('r2', 't1', 'EUR', '90', '" +
            std::string(kT0) + "', '" + kT0 + "'), ('r1', 't1', 'EUR', '91', '" + kT0 + "', '" + kT0 + "'), ('r3', 't1', "
            "'USD', '83', '" + kT0 + "', '" + kT0 + "')");
    run();
    EXPECT_EQ(db.column("SELECT id FROM trip_traveller ORDER BY id"), (std::vector<std::string>{"tt-2", "tt-3"}));
    EXPECT_EQ(db.column("SELECT id FROM rate ORDER BY id"), (std::vector<std::string>{"r1", "r3"}));
}

// Each write stores the newest token whole and rewrites the previous token only where it differs
// from the newest; loading either token gives back its full snapshot.
TEST(WriteSnapshot, ByDifferenceFromThePreviousToken) {
    TestDb db;
    Snapshot s0 = snap({{"trip", R"({"id":"a","n":1})"}, {"trip", R"({"id":"b","n":1})"}, {"city", R"({"id":"c"})"}});
    Snapshot s1 = snap({{"trip", R"({"id":"a","n":2})"}, {"city", R"({"id":"c"})"}, {"city", R"({"id":"d","x":"y"})"}});
    ASSERT_TRUE(write_snapshot(db.get(), "peer", "T0", std::nullopt, s0).ok());
    ASSERT_TRUE(write_snapshot(db.get(), "peer", "T1", PreviousSnapshot{"T0", s0}, s1).ok());
    EXPECT_TRUE(snapshots_equal(*load_snapshot(db.get(), "peer", "T0"), s0));
    EXPECT_TRUE(snapshots_equal(*load_snapshot(db.get(), "peer", "T1"), s1));
    // T1 whole (one piece holds its three records, and its header); T0 only where it differs:
    // a, b, and d absent, and its header.
    EXPECT_EQ(db.count("sync_base"), 6);
    // tbl <> '' leaves out each token's header row and counts only T0's own records.
    EXPECT_EQ(db.count("sync_base", "token = 'T0' AND tbl <> ''"), 3);
    // Another peer's rows are not copied.
    ASSERT_TRUE(write_snapshot(db.get(), "other", "T0", std::nullopt, s1).ok());
    // T2 equals s1, so T1 becomes a difference with no record of its own, and T0, two tokens back,
    // is dropped.
    ASSERT_TRUE(write_snapshot(db.get(), "peer", "T2", PreviousSnapshot{"T1", s1}, s1).ok());
    // Newest first; the flag is set only on T2, the token now stored whole.
    EXPECT_EQ(*stored_tokens(db.get(), "peer"), (std::vector<StoredToken>{{"T2", true}, {"T1", false}}));
    EXPECT_EQ(db.count("sync_base", "token = 'T1' AND tbl <> ''"), 0);  // nothing differs
    EXPECT_TRUE(snapshots_equal(*load_snapshot(db.get(), "peer", "T1"), s1));
    EXPECT_TRUE(snapshots_equal(*load_snapshot(db.get(), "peer", "T2"), s1));
    EXPECT_TRUE(load_snapshot(db.get(), "peer", "T0")->empty());
    // The writes for "peer" left the other peer's T0 as it was.
    EXPECT_TRUE(snapshots_equal(*load_snapshot(db.get(), "other", "T0"), s1));
}

}  // namespace
}  // namespace trekmoor::sync
