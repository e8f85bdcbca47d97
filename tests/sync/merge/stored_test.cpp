// Stored snapshots: the newest kept token whole, the other as its difference, rows written in
// proportion to what changed, and every kept token read back exactly.
#include <gtest/gtest.h>

#include <string>

#include "helpers.hpp"
#include "sync/merge/stored.hpp"

namespace trekmoor::sync {
namespace {

using testing::snap;
using testing::TestDb;

// `n` trips t0000 … with a name each.
Snapshot trips(int n, const std::string& name = "x") {
    std::vector<std::pair<std::string, std::string>> rows;
    for (int i = 0; i < n; ++i) {
        char id[8];
        std::snprintf(id, sizeof id, "t%04d", i);
        rows.emplace_back("trip", R"({"id":")" + std::string(id) + R"(","name":")" + name + R"("})");
    }
    return snap(rows);
}

// `base` with some records changed, one removed and one added.
Snapshot edited(const Snapshot& base, std::initializer_list<const char*> changed) {
    ChangeSet c;
    for (const char* id : changed)
        c.push_back(Change{Key{"trip", id}, testing::rec(R"({"id":")" + std::string(id) + R"(","name":"edited"})")});
    c.push_back(Change{Key{"trip", "t0003"}, std::nullopt});
    c.push_back(Change{Key{"trip", "t9999"}, testing::rec(R"({"id":"t9999","name":"new"})")});
    return apply_to_snapshot(base, normalize_changes(std::move(c)));
}

class StoredSnapshots : public ::testing::Test {
protected:
    Status store(const std::string& token, const Snapshot& s, const std::string& kept = "",
                 const Snapshot* kept_snapshot = nullptr) {
        std::optional<KeptSnapshot> k;
        if (kept_snapshot) k.emplace(KeptSnapshot{kept, *kept_snapshot});
        before_ = sqlite3_total_changes64(db.get());
        return store_snapshot(db.get(), "peer", token, k, s);
    }
    // Rows inserted, replaced or deleted by the last store.
    sqlite3_int64 rows_written() const { return sqlite3_total_changes64(db.get()) - before_; }
    void expect_loads(const std::string& token, const Snapshot& s) {
        auto loaded = load_snapshot(db.get(), "peer", token);
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        EXPECT_TRUE(snapshots_equal(*loaded, s)) << token;
    }
    std::vector<StoredToken> tokens() { return *stored_tokens(db.get(), "peer"); }

    TestDb db;
    sqlite3_int64 before_ = 0;
};

TEST_F(StoredSnapshots, ASyncWritesRowsInProportionToTheChanges) {
    const Snapshot s0 = trips(2000);
    ASSERT_TRUE(store("T0", s0).ok());
    EXPECT_EQ(rows_written(), 2001);  // the first snapshot is written whole, with its header
    const Snapshot s1 = edited(s0, {"t0001", "t0500"});
    ASSERT_TRUE(store("T1", s1, "T0", &s0).ok());
    // Whole: two changed, one removed, one added, the header. T0: the same four keys, its header.
    EXPECT_EQ(rows_written(), 10);
    expect_loads("T0", s0);
    expect_loads("T1", s1);
    EXPECT_EQ(tokens(), (std::vector<StoredToken>{{"T1", true}, {"T0", false}}));

    // The next sync from T1: T0 goes, T1 becomes the difference.
    const Snapshot s2 = edited(s1, {"t0002"});
    ASSERT_TRUE(store("T2", s2, "T1", &s1).ok());
    EXPECT_LT(rows_written(), 20);
    expect_loads("T1", s1);
    expect_loads("T2", s2);
    EXPECT_TRUE(load_snapshot(db.get(), "peer", "T0")->empty());
    EXPECT_EQ(tokens(), (std::vector<StoredToken>{{"T2", true}, {"T1", false}}));
}

TEST_F(StoredSnapshots, KeepingTheTokenThatIsStoredAsADifference) {
    // The PC moved on to T1 but the phone never heard: the next sync's base is T0, which is
    // the difference; the whole snapshot (T1's) is brought to the new one row by row.
    const Snapshot s0 = trips(300);
    const Snapshot s1 = edited(s0, {"t0010", "t0020"});
    ASSERT_TRUE(store("T0", s0).ok());
    ASSERT_TRUE(store("T1", s1, "T0", &s0).ok());
    const Snapshot s2 = edited(s0, {"t0030"});
    ASSERT_TRUE(store("T2", s2, "T0", &s0).ok());
    EXPECT_LT(rows_written(), 20);
    expect_loads("T0", s0);
    expect_loads("T2", s2);
    EXPECT_TRUE(load_snapshot(db.get(), "peer", "T1")->empty());
    EXPECT_EQ(tokens(), (std::vector<StoredToken>{{"T2", true}, {"T0", false}}));
}

TEST_F(StoredSnapshots, WithoutAKeptTokenOnlyTheNewOneStays) {
    const Snapshot s0 = trips(50);
    const Snapshot s1 = edited(s0, {"t0001"});
    ASSERT_TRUE(store("T0", s0).ok());
    ASSERT_TRUE(store("T1", s1, "T0", &s0).ok());
    const Snapshot s2 = trips(40, "other");
    ASSERT_TRUE(store("T2", s2).ok());
    expect_loads("T2", s2);
    EXPECT_EQ(tokens(), (std::vector<StoredToken>{{"T2", true}}));
    EXPECT_EQ(db.count("sync_base"), 41);
    // Keeping the new token itself is the same as keeping none.
    ASSERT_TRUE(store("T2", s0, "T2", &s2).ok());
    expect_loads("T2", s0);
    EXPECT_EQ(tokens(), (std::vector<StoredToken>{{"T2", true}}));
}

TEST_F(StoredSnapshots, TheDigestAskedForIsTheSnapshotsWhetherWrittenWholeOrNot) {
    const Snapshot s0 = trips(120);
    const Snapshot s1 = edited(s0, {"t0007"});
    const Snapshot s2 = edited(s1, {"t0100"});
    struct Case {
        const char* what;
        std::string token;
        const Snapshot* snapshot;
        std::string kept;
        const Snapshot* kept_snapshot;
    };
    const Case cases[] = {
        {"the first, written whole", "T0", &s0, "", nullptr},
        {"by difference from the whole one", "T1", &s1, "T0", &s0},
        {"against the stored whole one", "T2", &s2, "T0", &s0},
        {"whole again, keeping nothing", "T3", &s0, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<KeptSnapshot> k;
        if (c.kept_snapshot) k.emplace(KeptSnapshot{c.kept, *c.kept_snapshot});
        std::string digest = "not made";
        ASSERT_TRUE(store_snapshot(db.get(), "peer", c.token, k, *c.snapshot, &digest).ok());
        EXPECT_EQ(digest, digest_snapshot(*c.snapshot));
        expect_loads(c.token, *c.snapshot);
    }
}

TEST_F(StoredSnapshots, PeersAreKeptApart) {
    const Snapshot a = trips(5, "a");
    const Snapshot b = trips(7, "b");
    ASSERT_TRUE(store("T0", a).ok());
    ASSERT_TRUE(store_snapshot(db.get(), "other", "T0", std::nullopt, b).ok());
    const Snapshot a1 = edited(a, {"t0001"});
    ASSERT_TRUE(store("T1", a1, "T0", &a).ok());
    expect_loads("T0", a);
    expect_loads("T1", a1);
    auto other = load_snapshot(db.get(), "other", "T0");
    ASSERT_TRUE(other.ok());
    EXPECT_TRUE(snapshots_equal(*other, b));
    // Deleting a peer's rows, as unpairing does, leaves nothing of it.
    db.exec("DELETE FROM sync_base WHERE peer = 'peer'");
    EXPECT_TRUE(tokens().empty());
    EXPECT_TRUE(load_snapshot(db.get(), "peer", "T1")->empty());
}

TEST_F(StoredSnapshots, ReadingABaseSharesTheRecordsThatEqualTheCurrentData) {
    const Snapshot s0 = trips(100);
    const Snapshot s1 = edited(s0, {"t0001", "t0050"});
    ASSERT_TRUE(store("T0", s0).ok());
    ASSERT_TRUE(store("T1", s1, "T0", &s0).ok());
    // The current data differs from both in t0002 as well.
    const Snapshot now = apply_to_snapshot(
        s1, normalize_changes({Change{Key{"trip", "t0002"}, testing::rec(R"({"id":"t0002","name":"x","n":1})")}}));
    for (const char* token : {"T0", "T1"}) {
        auto plain = load_snapshot(db.get(), "peer", token);
        auto shared = load_snapshot_sharing(db.get(), "peer", token, now);
        ASSERT_TRUE(plain.ok() && shared.ok());
        EXPECT_TRUE(snapshots_equal(*plain, *shared)) << token;
        std::size_t sharing = 0;
        for (const auto& e : *shared) {
            const Record* current = now.find(e.key);
            if (current && current->shares_body(e.record)) {
                ++sharing;
                EXPECT_TRUE(records_equal(*current, e.record));
            }
        }
        // Every record but the ones that differ from `now` is shared (T0 lacks t9999, which
        // counts as a difference without being one of its records).
        EXPECT_EQ(sharing, shared->size() - diff_snapshots(now, *shared).size() + (std::string(token) == "T0" ? 1 : 0))
            << token;
    }
}

TEST_F(StoredSnapshots, AnIntegerIsNeverSharedForAReal) {
    const Snapshot stored = snap({{"trip", R"({"id":"a","n":1.0})"}, {"trip", R"({"id":"b","n":2})"}});
    const Snapshot now = snap({{"trip", R"({"id":"a","n":1})"}, {"trip", R"({"id":"b","n":2})"}});
    ASSERT_TRUE(store("T0", stored).ok());
    auto shared = load_snapshot_sharing(db.get(), "peer", "T0", now);
    ASSERT_TRUE(shared.ok());
    EXPECT_TRUE(snapshots_equal(*shared, stored));
    EXPECT_FALSE(snapshots_equal(*shared, now));
    EXPECT_TRUE(shared->find(Key{"trip", "b"})->shares_body(*now.find(Key{"trip", "b"})));
}

TEST_F(StoredSnapshots, AnEmptySnapshotIsKeptToo) {
    const Snapshot empty;
    const Snapshot s0 = trips(3);
    ASSERT_TRUE(store("T0", empty).ok());
    ASSERT_TRUE(store("T1", s0, "T0", &empty).ok());
    expect_loads("T0", empty);  // every record of T1 is absent from it
    expect_loads("T1", s0);
    EXPECT_EQ(tokens(), (std::vector<StoredToken>{{"T1", true}, {"T0", false}}));
    ASSERT_TRUE(store("T2", empty, "T1", &s0).ok());
    expect_loads("T1", s0);
    expect_loads("T2", empty);
    EXPECT_EQ(tokens(), (std::vector<StoredToken>{{"T2", true}, {"T1", false}}));
}

}  // namespace
}  // namespace trekmoor::sync
