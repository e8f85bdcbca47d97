// Stored snapshots: the newest kept token whole (in pieces), the other as its difference, rows
// written in proportion to what changed, and every kept token read back exactly.
#include <gtest/gtest.h>

#include <map>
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
    // The pieces of the peer's whole snapshot: where each begins, and its stored bytes.
    std::map<std::string, std::string> pieces() {
        std::map<std::string, std::string> out;
        const auto ids = db.column("SELECT id FROM sync_base WHERE peer = 'peer' AND token = '' AND tbl = '' AND id > ''");
        const auto rows = db.column(
            "SELECT hex(row) FROM sync_base WHERE peer = 'peer' AND token = '' AND tbl = '' AND id > '' ORDER BY id");
        for (std::size_t i = 0; i < ids.size() && i < rows.size(); ++i) out[ids[i]] = rows[i];
        return out;
    }

    TestDb db;
    sqlite3_int64 before_ = 0;
};

TEST_F(StoredSnapshots, ASyncWritesRowsInProportionToTheChanges) {
    const Snapshot s0 = trips(9000);
    ASSERT_TRUE(store("T0", s0).ok());
    const auto first = pieces();
    ASSERT_GT(first.size(), 4u);  // the first snapshot is written whole: its pieces and its header
    EXPECT_EQ(rows_written(), static_cast<sqlite3_int64>(first.size()) + 1);
    EXPECT_EQ(db.count("sync_base", "tbl <> ''"), 0);
    const Snapshot s1 = edited(s0, {"t0001", "t0500", "t6000"});
    ASSERT_TRUE(store("T1", s1, "T0", &s0).ok());
    // Whole: the pieces that hold t0001, t0003 and t0500 (the first), t6000 and t9999 (the last),
    // and the header. T0: the five keys that differ, and its header.
    const auto second = pieces();
    std::size_t rewritten = 0;
    for (const auto& [id, bytes] : second) {
        auto before = first.find(id);
        if (before == first.end() || before->second != bytes) ++rewritten;
    }
    EXPECT_EQ(second.size(), first.size());
    EXPECT_EQ(rewritten, 3u);
    EXPECT_EQ(rows_written(), 3 + 1 + 5 + 1);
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
    EXPECT_EQ(db.count("sync_base", "token <> ''"), 0);
    EXPECT_EQ(db.count("sync_base"), 2);  // forty small records are one piece, and the header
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

TEST_F(StoredSnapshots, APieceThatGrowsIsSplitAndOneLeftEmptyGoes) {
    const Snapshot few = trips(10);
    ASSERT_TRUE(store("T0", few).ok());
    EXPECT_EQ(pieces().size(), 1u);
    // Grown by thousands of records at once: the one piece is split into pieces of the usual size.
    const Snapshot many = trips(12000, "a longer name that makes each record take some room");
    ASSERT_TRUE(store("T1", many, "T0", &few).ok());
    const auto grown = pieces();
    EXPECT_GT(grown.size(), 4u);
    expect_loads("T0", few);
    expect_loads("T1", many);
    ASSERT_TRUE(store("T2", many, "T1", &many).ok());
    EXPECT_EQ(pieces(), grown);  // nothing changed, nothing written
    // Everything deleted: no piece is left, only the header.
    const Snapshot none;
    ASSERT_TRUE(store("T3", none, "T2", &many).ok());
    EXPECT_TRUE(pieces().empty());
    expect_loads("T3", none);
    expect_loads("T2", many);
    // And records again, into a snapshot with no piece to put them in.
    ASSERT_TRUE(store("T4", few, "T3", &none).ok());
    EXPECT_EQ(pieces().size(), 1u);
    expect_loads("T4", few);
    expect_loads("T3", none);
}

TEST_F(StoredSnapshots, RecordsBeforeTheFirstPieceAndBetweenPiecesKeepTheirOrder) {
    // Keys that sort before every stored one (another table, a smaller id) go into the first
    // piece; keys between two pieces into the earlier one; the snapshot still reads in order.
    const Snapshot s0 = trips(6000);
    ASSERT_TRUE(store("T0", s0).ok());
    ASSERT_GT(pieces().size(), 2u);
    ChangeSet c;
    c.push_back(Change{Key{"city", "c1"}, testing::rec(R"({"id":"c1","name":"Pune"})")});
    c.push_back(Change{Key{"trip", "s"}, testing::rec(R"({"id":"s","name":"before t0000"})")});
    c.push_back(Change{Key{"trip", "t3000a"}, testing::rec(R"({"id":"t3000a","name":"between"})")});
    c.push_back(Change{Key{"trip_place", "p1"}, testing::rec(R"({"id":"p1","trip_id":"t0001"})")});
    const Snapshot s1 = apply_to_snapshot(s0, normalize_changes(std::move(c)));
    std::string digest;
    ASSERT_TRUE(store_snapshot(db.get(), "peer", "T1", KeptSnapshot{"T0", s0}, s1, &digest).ok());
    EXPECT_EQ(digest, digest_snapshot(s1));
    expect_loads("T1", s1);
    expect_loads("T0", s0);
}

TEST_F(StoredSnapshots, AWholeSnapshotKeptAsRowsByAnOlderVersionIsReadAndThenWrittenInPieces) {
    // Before pieces, the whole snapshot was one row per record under the empty token.
    const Snapshot s0 = trips(30);
    for (const auto& e : s0)
        db.exec("INSERT INTO sync_base (peer, token, tbl, id, row) VALUES ('peer', '', '" + e.key.table + "', '" + e.key.id +
                "', '" + canonical_text(e.record) + "')");
    db.exec("INSERT INTO sync_base (peer, token, tbl, id, row) VALUES ('peer', '', '', '', 'T0')");
    expect_loads("T0", s0);
    const Snapshot s1 = edited(s0, {"t0001"});
    std::string digest;
    ASSERT_TRUE(store_snapshot(db.get(), "peer", "T1", KeptSnapshot{"T0", s0}, s1, &digest).ok());
    EXPECT_EQ(digest, digest_snapshot(s1));
    EXPECT_EQ(db.count("sync_base", "token = '' AND tbl <> ''"), 0);  // no record rows are left
    EXPECT_EQ(pieces().size(), 1u);
    expect_loads("T0", s0);
    expect_loads("T1", s1);
}

TEST_F(StoredSnapshots, PiecesPreparedAheadAreWrittenAndThenChangedWhereTheSnapshotDiffers) {
    const Snapshot s0 = trips(5000);
    auto prepared = prepare_pieces(s0);
    ASSERT_TRUE(prepared.ok()) << prepared.error();
    EXPECT_EQ(prepared->digest, digest_snapshot(s0));
    const Snapshot s1 = edited(s0, {"t0001", "t4000"});
    struct Case {
        const char* what;
        const Snapshot* snapshot;
    };
    for (const Case& c : {Case{"the snapshot they were made of", &s0}, Case{"one that differs a little", &s1}}) {
        SCOPED_TRACE(c.what);
        db.exec("DELETE FROM sync_base");
        std::string digest;
        ASSERT_TRUE(store_snapshot(db.get(), "peer", "T0", std::nullopt, *c.snapshot, &digest, Prepared{s0, *prepared}).ok());
        EXPECT_EQ(digest, digest_snapshot(*c.snapshot));
        expect_loads("T0", *c.snapshot);
        // The same pieces as when the snapshot is cut into pieces while it is written.
        const auto from_prepared = pieces();
        db.exec("DELETE FROM sync_base");
        ASSERT_TRUE(store("T0", *c.snapshot).ok());
        if (c.snapshot == &s0) {
            EXPECT_EQ(from_prepared, pieces());
        } else {
            EXPECT_EQ(from_prepared.size(), pieces().size());
        }
    }
    // With a whole snapshot stored already, only the pieces that change are written.
    const auto before = pieces();
    ASSERT_TRUE(store_snapshot(db.get(), "peer", "T1", KeptSnapshot{"T0", s1}, s0, nullptr, Prepared{s0, *prepared}).ok());
    std::size_t rewritten = 0;
    for (const auto& [id, bytes] : pieces()) rewritten += before.count(id) == 0 || before.at(id) != bytes;
    EXPECT_EQ(rewritten, 2u);
    expect_loads("T1", s0);
    expect_loads("T0", s1);
}

TEST_F(StoredSnapshots, ADamagedPieceIsAnErrorNotAnotherSnapshot) {
    const Snapshot s0 = trips(50);
    const std::string damages[] = {
        "UPDATE sync_base SET row = substr(row, 1, length(row) - 5) WHERE token = '' AND id > ''",  // cut short
        "UPDATE sync_base SET row = x'05000000' WHERE token = '' AND id > ''",  // not compressed text
        "UPDATE sync_base SET row = x'' WHERE token = '' AND id > ''",
    };
    for (const std::string& damage : damages) {
        SCOPED_TRACE(damage);
        db.exec("DELETE FROM sync_base");
        ASSERT_TRUE(store("T0", s0).ok());
        db.exec(damage);
        auto loaded = load_snapshot(db.get(), "peer", "T0");
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error(), "A stored snapshot is damaged and can't be read.");
        // A sync that would change it fails the same way, writing nothing.
        EXPECT_FALSE(store("T1", edited(s0, {"t0001"}), "T9", &s0).ok());
    }
}

}  // namespace
}  // namespace trekmoor::sync
