// Snapshots and change sets: reading from the data file, differences, the wire form, the
// receiving check, the digest and tokens.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "helpers.hpp"
#include "sync/apply/apply.hpp"

namespace trekmoor::sync {
namespace {

using namespace testing;

// Keys sort by table name first, then by id, both compared as bytes. "B" sorts before "a", a
// prefix comes before its extension, and the multi-byte "é" comes after every ASCII id.
TEST(KeyOrder, TableNameThenIdBytewise) {
    std::vector<Key> keys = {{"city", "b"}, {"budget", "z"}, {"checklist_item", "a"}, {"category", "a"},
                             {"city", "a"},  {"city", "B"},   {"city", "ab"},          {"city", "é"}};
    std::sort(keys.begin(), keys.end());
    std::vector<Key> expected = {{"budget", "z"}, {"category", "a"}, {"checklist_item", "a"}, {"city", "B"},
                                 {"city", "a"},   {"city", "ab"},    {"city", "b"},           {"city", "é"}};
    EXPECT_EQ(keys, expected);
}

// take_snapshot reads every synced table of the seeded test database. Local-only settings are left
// out, and the inserted key_saved row shows that such a setting is excluded even when it is added
// later.
TEST(TakeSnapshot, SeededFileWithoutLocalOnlySettings) {
    TestDb db;
    db.exec("INSERT INTO setting (id, value, created_at, updated_at) VALUES ('key_saved', '1', '" + std::string(kT0) +
            "', '" + kT0 + "')");
    auto s = take_snapshot(db.get());
    // take_snapshot returns a result object: ok() reports success, error() holds the message, and
    // dereferencing gives the snapshot.
    ASSERT_TRUE(s.ok()) << s.error();
    // 5 seeded settings less theme and backup_dir2, 9 categories, 3 templates, 37 template items.
    EXPECT_EQ(s->size(), 3u + 9u + 3u + 37u);
    // find returns nullptr for a key the snapshot does not hold, which is how the excluded
    // settings are detected.
    EXPECT_EQ(s->find(Key{"setting", "theme"}), nullptr);
    EXPECT_EQ(s->find(Key{"setting", "backup_dir2"}), nullptr);
    EXPECT_EQ(s->find(Key{"setting", "key_saved"}), nullptr);
    ASSERT_NE(s->find(Key{"setting", "home_currency"}), nullptr);
    // The canonical text lists every column in byte order of its name, and a NULL column such as
    // deleted_at appears as null rather than being left out.
    EXPECT_EQ(text(*s->find(Key{"setting", "home_currency"})),
              R"({"created_at":"2026-01-01T00:00:00.000Z","deleted_at":null,"id":"home_currency",)"
              R"("updated_at":"2026-01-01T00:00:00.000Z","value":"INR"})");
    // Key order: category before setting before template before template_item.
    EXPECT_EQ(s->entries().front().key.table, "category");
    EXPECT_EQ(s->entries().back().key.table, "template_item");
    // Strictly ascending keys across all entries also prove that no key repeats.
    for (std::size_t i = 1; i < s->size(); ++i) EXPECT_TRUE(s->entries()[i - 1].key < s->entries()[i].key);
}

// The integer weight 1 reads back as the real 1.0, and a tiny real takes exponent form. Invalid
// UTF-8 in the name is replaced, and a blob in the tz column reads as null. Columns left out of
// the insert show up with their defaults: sort 0 and null for the rest.
TEST(TakeSnapshot, ValueConversions) {
    TestDb db;
    db.exec("INSERT INTO person (id, name, kind, weight, created_at, updated_at) VALUES ('p1', 'Asha', 'adult', 1, '" +
            std::string(kT0) + "', '" + kT0 + "')");
    // Text with invalid UTF-8, and a blob where text belongs.
    db.exec("INSERT INTO city (id, name, country, tz, lat, lon, created_at, updated_at) VALUES ('c1', CAST(X'4BFF69' AS "
            "TEXT), 'IN', X'00', 0.000001234, 12.9716, '" + std::string(kT0) + "', '" + kT0 + "')");
    auto s = take_snapshot(db.get());
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(text(*s->find(Key{"person", "p1"})),
              R"({"birth_date":null,"created_at":"2026-01-01T00:00:00.000Z","deleted_at":null,"id":"p1",)"
              R"("kind":"adult","name":"Asha","sort":0,"updated_at":"2026-01-01T00:00:00.000Z","weight":1.0})");
    EXPECT_EQ(text(*s->find(Key{"city", "c1"})),
              R"({"country":"IN","created_at":"2026-01-01T00:00:00.000Z","deleted_at":null,"geoname_id":null,)"
              R"("id":"c1","lat":1.234e-6,"lon":12.9716,"name":"K)" "\xEF\xBF\xBD" R"(i","tz":null,)"
              R"("updated_at":"2026-01-01T00:00:00.000Z"})");
}

// take_snapshot_sharing must give exactly what take_snapshot gives. It reuses a record body from
// the snapshot passed in only when that record equals what the row reads as, value kinds included.
TEST(TakeSnapshotSharing, SameAsANewSnapshotSharingOnlyWhatReadsExactlyAsMeant) {
    TestDb db;
    db.exec("INSERT INTO person (id, name, kind, weight, created_at, updated_at) VALUES ('p1', 'Asha', 'adult', 1, '" +
            std::string(kT0) + "', '" + kT0 + "'), ('p2', 'Ravi', 'adult', 2, '" + kT0 + "', '" + kT0 + "'), ('p3', 'Mira', "
            "'child', 0.5, '" + kT0 + "', '" + kT0 + "')");
    db.exec("INSERT INTO city (id, name, country, tz, lat, lon, created_at, updated_at) VALUES ('c1', CAST(X'4BFF69' AS "
            "TEXT), 'IN', X'00', 0.000001234, 12.9716, '" + std::string(kT0) + "', '" + kT0 + "')");
    db.exec("INSERT INTO setting (id, value, created_at, updated_at) VALUES ('key_saved', '1', '" + std::string(kT0) +
            "', '" + kT0 + "')");
    const Snapshot fresh = *take_snapshot(db.get());
    // The fresh records' texts are kept so they can be edited below into records that differ from
    // the rows in a single value.
    const std::string p1 = text(*fresh.find(Key{"person", "p1"}));
    const std::string p2 = text(*fresh.find(Key{"person", "p2"}));
    const std::string p3 = text(*fresh.find(Key{"person", "p3"}));
    const std::string c1 = text(*fresh.find(Key{"city", "c1"}));
    // Replaces the first occurrence of from with to. The lambda relies on from being present in
    // the text.
    auto with = [](std::string json, const std::string& from, const std::string& to) {
        json.replace(json.find(from), from.size(), to);
        return json;
    };
    // What the data was meant to become: records as read, and records that differ from the
    // rows in a value's kind, a value, a member, or that no row holds.
    const Snapshot like = snap({
        {"person", p1},                                      // reads as meant: shared
        {"person", with(p2, "\"weight\":2.0", "\"weight\":2")},  // an integer where a real is read
        {"person", with(p3, "\"weight\":0.5", "\"weight\":0.25")},  // another value
        {"city", with(c1, "\"lat\":1.234e-6", "\"lat\":0")},     // a real meant as an integer
        {"setting", R"({"id":"key_saved","value":"1","created_at":"2026-01-01T00:00:00.000Z",)"
                    R"("updated_at":"2026-01-01T00:00:00.000Z","deleted_at":null})"},  // local-only
        {"trip", R"({"id":"gone","name":"x"})"},            // no such row
    });
    // The name of c1 as meant with its invalid byte: the row reads with a replacement.
    std::vector<Entry> entries(like.begin(), like.end());
    {
        // Rebuilds c1 with the raw invalid bytes in its name and every other value unchanged. The
        // result is a record the row can't read back exactly, because the row yields a replacement
        // character.
        const Record& r = *fresh.find(Key{"city", "c1"});
        std::vector<Value> values;
        for (std::size_t i = 0; i < r.size(); ++i)
            values.push_back(r.name(i) == "name" ? Value(std::string("K\xFFi")) : r.value(i));
        for (auto& e : entries)
            if (e.key == Key{"city", "c1"}) e.record = Record(r.names(), std::move(values));
    }
    // from_sorted takes entries already in key order. Copying like's entries and swapping one
    // record in place keeps that order.
    const Snapshot meant = Snapshot::from_sorted(std::move(entries));

    // Both the edited texts and the snapshot with invalid bytes must give the same outcome.
    for (const Snapshot* l : {&like, &meant}) {
        auto shared = take_snapshot_sharing(db.get(), *l);
        ASSERT_TRUE(shared.ok()) << shared.error();
        EXPECT_TRUE(snapshots_equal(*shared, fresh));
        // Equal digests confirm that sharing bodies leaves the content and the canonical text
        // unchanged.
        EXPECT_EQ(digest_snapshot(*shared), digest_snapshot(fresh));
        // Entries in the given snapshot that have no row, or that are local-only settings, must
        // not be carried into the result.
        EXPECT_EQ(shared->find(Key{"setting", "key_saved"}), nullptr);
        EXPECT_EQ(shared->find(Key{"trip", "gone"}), nullptr);
        struct Case {
            Key key;
            bool shares;
        };
        for (const Case& c : {Case{{"person", "p1"}, true}, Case{{"person", "p2"}, false},
                              Case{{"person", "p3"}, false}, Case{{"city", "c1"}, false}}) {
            SCOPED_TRACE(c.key.table + "/" + c.key.id);
            ASSERT_NE(shared->find(c.key), nullptr);
            ASSERT_NE(l->find(c.key), nullptr);
            // shares_body reports whether two records use the same body. Only p1, which reads
            // exactly as given, may share. A different kind, a different value or the invalid-byte
            // name each force a fresh body.
            EXPECT_EQ(shared->find(c.key)->shares_body(*l->find(c.key)), c.shares);
        }
    }
}

// One row with a NULL id makes the whole snapshot fail, with a message that names the table.
TEST(TakeSnapshot, RowWithoutTextIdFails) {
    TestDb db;
    db.exec("INSERT INTO category (id, name, icon, color, created_at, updated_at) VALUES (NULL, 'x', 'i', '#000', '" +
            std::string(kT0) + "', '" + kT0 + "')");
    auto s = take_snapshot(db.get());
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "A record in category has no id.");
}

// diff_snapshots lists changes in key order: an upsert for each added or changed record and a null
// record for each removed one. In this example b counts as changed only because 1 became 1.0, a is
// equal on both sides and yields nothing, and c is removed.
TEST(Diff, ChangesThatTurnOneIntoTheOther) {
    Snapshot from = snap({{"trip", R"({"id":"a","n":1})"}, {"trip", R"({"id":"b","n":1})"}, {"trip", R"({"id":"c","n":1})"}});
    Snapshot to = snap({{"trip", R"({"id":"a","n":1})"}, {"trip", R"({"id":"b","n":1.0})"}, {"trip", R"({"id":"d","n":1})"},
                        {"city", R"({"id":"z"})"}});
    ChangeSet d = diff_snapshots(from, to);
    EXPECT_EQ(wire(d), R"([["city","z",{"id":"z"}],["trip","b",{"id":"b","n":1.0}],["trip","c",null],)"
                       R"(["trip","d",{"id":"d","n":1}]])");
    // Applying the difference to from must rebuild to exactly, and a snapshot compared with itself
    // must give no changes.
    EXPECT_TRUE(snapshots_equal(apply_to_snapshot(from, d), to));
    EXPECT_TRUE(diff_snapshots(to, to).empty());
    // Member order does not make a difference.
    EXPECT_TRUE(diff_snapshots(snap({{"trip", R"({"id":"a","x":1,"y":2})"}}), snap({{"trip", R"({"y":2,"x":1,"id":"a"})"}}))
                    .empty());
}

// An upsert replaces or adds a record, and a removal drops one. Removing the absent key x is
// ignored rather than reported as an error.
TEST(ApplyToSnapshot, UpsertReplacesDeleteRemovesMissingDeleteIgnored) {
    Snapshot s = snap({{"trip", R"({"id":"a","n":1})"}, {"trip", R"({"id":"b","n":1})"}});
    Snapshot out = apply_to_snapshot(s, changes({upsert("trip", R"({"id":"a","n":2})"), removal("trip", "b"),
                                                 removal("trip", "x"), upsert("city", R"({"id":"c"})")}));
    EXPECT_TRUE(snapshots_equal(out, snap({{"trip", R"({"id":"a","n":2})"}, {"city", R"({"id":"c"})"}})));
    // apply_to_snapshot returns a new snapshot, so s still holds its two records.
    EXPECT_EQ(s.size(), 2u);  // the original is untouched
}

// The wire form is an array of [table, id, record or null] triples in key order. Parsing and
// decoding the encoded text must give a change set that encodes the same way.
TEST(WireForm, EncodeDecodeRoundTrip) {
    ChangeSet c = changes({upsert("trip", R"({"id":"a","n":1.0,"s":"x"})"), removal("city", "b")});
    Json encoded = encode_changes(c);
    EXPECT_EQ(encoded.dump(), R"([["city","b",null],["trip","a",{"id":"a","n":1.0,"s":"x"}]])");
    auto decoded = decode_changes(Json::parse(encoded.dump()));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(wire(*decoded), encoded.dump());
}

// Decoding sorts the changes by key and keeps only the last one for a repeated key. Here the later
// null overrides trip/b's upsert, and v:2 overrides v:1 for trip/a.
TEST(WireForm, DecodeSortsAndLaterDuplicateWins) {
    auto decoded = decode_changes(Json::parse(
        R"([["trip","b",{"id":"b"}],["city","a",null],["trip","b",null],["trip","a",{"id":"a","v":1}],["trip","a",{"id":"a","v":2}]])"));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(wire(*decoded), R"([["city","a",null],["trip","a",{"id":"a","v":2}],["trip","b",null]])");
}

// Anything other than an array of three-element arrays, each holding a string table, a string id
// and an object or null, is refused with one fixed message.
TEST(WireForm, DecodeRefusesOtherShapes) {
    const char* bad[] = {
        R"({})",
        R"("rows")",
        R"(null)",
        R"([["trip","a"]])",
        R"([["trip","a",{},1]])",
        R"([[1,"a",null]])",
        R"([["trip",2,null]])",
        R"([["trip","a",[]]])",
        R"([["trip","a","x"]])",
        R"([["trip","a",true]])",
        R"(["trip"])",
    };
    for (const char* t : bad) {
        auto d = decode_changes(Json::parse(t));
        ASSERT_FALSE(d.ok()) << t;
        EXPECT_EQ(d.error(), "The other device sent changes this version can't read.") << t;
    }
    // An empty array is valid input and decodes to no changes.
    EXPECT_TRUE(decode_changes(Json::array()).ok());
}

// check_changes compares each change with the database schema. It refuses unknown tables, the sync
// bookkeeping tables among them, and fields the table lacks. It also refuses a record whose id
// member is missing, not a string, or different from the key, even for a local-only setting.
// Columns that are simply absent are accepted.
TEST(CheckChanges, RefusalsAndDrops) {
    TestDb db;
    struct Case {
        Change change;
        const char* error;  // nullptr: accepted
    };
    const Case cases[] = {
        {upsert("trip", R"({"id":"a","name":"x"})"), nullptr},
        {upsert("trip", R"({"id":"a"})"), nullptr},  // missing columns are no error here
        {removal("trip", "a"), nullptr},
        {removal("sync_peer", "a"), "The other device sent an unknown kind of record (sync_peer)."},
        {upsert("sync_base", R"({"id":"a"})"), "The other device sent an unknown kind of record (sync_base)."},
        {upsert_as("trip", "a", R"({"name":"x"})"), "The other device sent a record whose id doesn't match."},
        {upsert_as("trip", "1", R"({"id":1})"), "The other device sent a record whose id doesn't match."},
        {upsert_as("trip", "a", R"({"id":"b"})"), "The other device sent a record whose id doesn't match."},
        {upsert("trip", R"({"id":"a","zeta":1,"colour":2})"), "The other device sent a field this version doesn't have (trip.colour)."},
        {upsert_as("setting", "theme", R"({"id":"other"})"), "The other device sent a record whose id doesn't match."},
    };
    // Each case runs in a change set of its own, and an accepted change must come back as the
    // single remaining change.
    for (const auto& c : cases) {
        auto r = check_changes(db.get(), changes({c.change}));
        if (c.error == nullptr) {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(r->size(), 1u);
        } else {
            ASSERT_FALSE(r.ok()) << c.error;
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

// Upserts and removals of local-only settings are dropped without error, so only the shared
// setting home_tz remains.
TEST(CheckChanges, LocalOnlySettingsDroppedSilently) {
    TestDb db;
    auto r = check_changes(db.get(), changes({upsert("setting", R"({"id":"theme","value":"dark"})"),
                                              removal("setting", "backup_dir2"),
                                              upsert("setting", R"({"id":"key_saved","value":"1"})"),
                                              upsert("setting", R"({"id":"home_tz","value":"Europe/Paris"})")}));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(wire(*r), R"([["setting","home_tz",{"id":"home_tz","value":"Europe/Paris"}]])");
}

TEST(Digest, HashOfTableIdAndCanonicalText) {
    Snapshot s = snap({{"setting", R"({"id":"home_currency","value":"INR","created_at":"2026-01-01T00:00:00.000Z",)"
                                   R"("updated_at":"2026-01-01T00:00:00.000Z","deleted_at":null})"},
                       {"category", R"({"n":1.0,"id":"c1"})"}});
    // SHA-256 of "category\0c1\0{...}\n" followed by "setting\0home_currency\0{...}\n", worked out apart.
    EXPECT_EQ(digest_snapshot(s), "4e285cc175e85f8527323d79d9e3585fc7c420e8604dbbaf83499519d924c2f8");
    // A snapshot with no entries adds nothing to the hash, so the digest is that of empty input.
    EXPECT_EQ(digest_snapshot(Snapshot{}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // 1 and 1.0 give different digests.
    EXPECT_NE(digest_snapshot(snap({{"category", R"({"n":1,"id":"c1"})"}})),
              digest_snapshot(snap({{"category", R"({"n":1.0,"id":"c1"})"}})));
}

// Each token must be 32 lowercase hex characters, and 50 calls must give 50 distinct values.
TEST(Token, ThirtyTwoLowerHexDigitsFresh) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string t = new_token();
        ASSERT_EQ(t.size(), 32u);
        for (char c : t) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << t;
        seen.insert(t);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(LoadSnapshot, StoredRowsAndUnreadableOnes) {
    TestDb db;
    Snapshot s = snap({{"trip", R"({"id":"a","n":1.0,"s":"x\ny"})"}, {"city", R"({"id":"b","lat":0.00001234})"}});
    // write_snapshot stores the records under the peer and token pair. With no previous snapshot
    // passed in, tok1 is stored whole.
    ASSERT_TRUE(write_snapshot(db.get(), "peer1", "tok1", std::nullopt, s).ok());
    auto loaded = load_snapshot(db.get(), "peer1", "tok1");
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_TRUE(snapshots_equal(*loaded, s));
    // A token kept beside a newer one holds the records that differ as their canonical text.
    ASSERT_TRUE(write_snapshot(db.get(), "peer1", "tok3", PreviousSnapshot{"tok1", s}, Snapshot{}).ok());
    // The difference row holds the record's canonical text, with the small latitude in plain form.
    EXPECT_EQ(db.one("SELECT row FROM sync_base WHERE token = 'tok1' AND id = 'b'"), R"({"id":"b","lat":0.00001234})");
    // Although tok1 is now stored as its difference from the empty tok3, it still loads as the
    // original snapshot.
    EXPECT_TRUE(snapshots_equal(*load_snapshot(db.get(), "peer1", "tok1"), s));
    // Another peer or token reads nothing.
    EXPECT_TRUE(load_snapshot(db.get(), "peer1", "tok2")->empty());

    // A stored row holding cut-off JSON makes loading fail with the parser's message.
    db.exec("INSERT INTO sync_base (peer, token, tbl, id, row) VALUES ('peer1', 'bad', 'trip', 'a', '{\"id\":')");
    auto bad = load_snapshot(db.get(), "peer1", "bad");
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().find("parse error"), std::string::npos) << bad.error();
    // A row that parses but holds an array instead of an object also fails to load.
    db.exec("INSERT INTO sync_base (peer, token, tbl, id, row) VALUES ('peer1', 'list', 'trip', 'a', '[1]')");
    auto list = load_snapshot(db.get(), "peer1", "list");
    ASSERT_FALSE(list.ok());
    EXPECT_NE(list.error().find("must be object"), std::string::npos) << list.error();
}

}  // namespace
}  // namespace trekmoor::sync
