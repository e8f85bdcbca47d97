// The three-way merge and what the PC derives from it in each mode.
#include <gtest/gtest.h>

#include "helpers.hpp"

namespace trekmoor::sync {
namespace {

using namespace testing;

// The three times rise in order and their text order matches, so comparing updated_at as text
// ranks them kOld < kMid < kNew.
const char* kOld = "2026-03-01T10:00:00.000Z";
const char* kMid = "2026-03-02T10:00:00.000Z";
const char* kNew = "2026-03-03T10:00:00.000Z";

// Builds the JSON for trip t1. The name and notes are placed inside quotes without escaping.
// deleted is pasted in as raw JSON, so callers pass null or a quoted timestamp.
std::string trip(const std::string& name, const std::string& notes, const std::string& updated,
                 const std::string& deleted = "null", const std::string& created = "2026-01-01T00:00:00.000Z") {
    return R"({"id":"t1","name":")" + name + R"(","notes":")" + notes + R"(","created_at":")" + created +
           R"(","updated_at":")" + updated + R"(","deleted_at":)" + deleted + "}";
}

std::string conflicts_text(const std::vector<Conflict>& c) { return conflicts_to_json(c).dump(); }

// base, pc, phone and merged hold JSON record text. conflicts holds the expected conflicts_to_json
// output as compact text.
struct MergeCase {
    const char* what;
    std::string base;   // "" for no base record
    std::string pc;     // record the PC changed to
    std::string phone;  // record the phone changed to
    std::string merged;
    std::string conflicts;
};

// The cases show the per-column rule. A column changed on one side takes that side's value. When
// both sides change a column, the side with the later updated_at wins and a conflict is recorded:
// "client" marks the phone and "host" marks the PC, and a tie goes to the PC. In the non-text
// case, the PC's updated_at of 5 counts as empty, so the phone's "0" is later and its n=2 is kept.
TEST(MergeChanges, ColumnRules) {
    const MergeCase cases[] = {
        {"each side changed another column", trip("Goa", "", kOld), trip("Goa 2026", "", kMid), trip("Goa", "bring hats", kNew),
         trip("Goa 2026", "bring hats", kNew), "[]"},
        {"each side changed another column, the PC later", trip("Goa", "", kOld), trip("Goa 2026", "", kNew),
         trip("Goa", "bring hats", kMid), trip("Goa 2026", "bring hats", kNew), "[]"},
        {"both changed the name, the phone later", trip("Goa", "", kOld), trip("Goa PC", "", kMid), trip("Goa phone", "", kNew),
         trip("Goa phone", "", kNew),
         R"([{"table":"trip","id":"t1","column":"name","kept":"Goa phone","other":"Goa PC","kept_from":"client"}])"},
        {"both changed the name, the PC later", trip("Goa", "", kOld), trip("Goa PC", "", kNew), trip("Goa phone", "", kMid),
         trip("Goa PC", "", kNew),
         R"([{"table":"trip","id":"t1","column":"name","kept":"Goa PC","other":"Goa phone","kept_from":"host"}])"},
        {"both changed the name at the same time", trip("Goa", "", kOld), trip("Goa PC", "x", kMid), trip("Goa phone", "", kMid),
         trip("Goa PC", "x", kMid),
         R"([{"table":"trip","id":"t1","column":"name","kept":"Goa PC","other":"Goa phone","kept_from":"host"}])"},
        {"phone soft-deletes while the PC edits", trip("Goa", "", kOld), trip("Goa", "pack", kMid),
         trip("Goa", "", kNew, "\"2026-03-03T10:00:00.000Z\""), trip("Goa", "pack", kNew, "\"2026-03-03T10:00:00.000Z\""), "[]"},
        {"no base record: the newer wins without conflict", "", trip("A", "x", kNew), trip("B", "y", kMid), trip("A", "x", kNew),
         "[]"},
        {"created_at: the earlier text", trip("Goa", "", kOld), trip("Goa", "a", kMid, "null", "2026-01-02T00:00:00.000Z"),
         trip("Goa", "", kNew, "null", "2026-01-01T12:00:00.000Z"), trip("Goa", "a", kNew, "null", "2026-01-01T12:00:00.000Z"),
         "[]"},
        {"same change on both sides besides the time", trip("Goa", "", kOld), trip("Goa", "same", kMid),
         trip("Goa", "same", kNew), trip("Goa", "same", kNew), "[]"},
        {"a missing member counts as null", R"({"id":"t1","a":1,"updated_at":"1"})", R"({"id":"t1","a":2,"updated_at":"2"})",
         R"({"id":"t1","b":null,"updated_at":"3"})", R"({"id":"t1","a":null,"b":null,"updated_at":"3"})",
         R"([{"table":"trip","id":"t1","column":"a","kept":null,"other":2,"kept_from":"client"}])"},
        {"1 and 1.0 differ", R"({"id":"t1","w":1,"updated_at":"1"})", R"({"id":"t1","w":1.0,"updated_at":"1"})",
         R"({"id":"t1","w":1,"updated_at":"0"})", R"({"id":"t1","w":1.0,"updated_at":"1"})", "[]"},
        {"a non-text updated_at counts as empty", R"({"id":"t1","n":0,"updated_at":"1"})", R"({"id":"t1","n":1,"updated_at":5})",
         R"({"id":"t1","n":2,"updated_at":"0"})", R"({"id":"t1","n":2,"updated_at":"0"})",
         R"([{"table":"trip","id":"t1","column":"n","kept":2,"other":1,"kept_from":"client"}])"},
    };
    // An empty base string selects a default Snapshot, which is the no-base path.
    for (const auto& c : cases) {
        Snapshot base = c.base.empty() ? Snapshot{} : snap({{"trip", c.base}});
        // The PC's changes are the second argument and the phone's are the third; the order
        // decides which side is "host" and which is "client".
        auto m = merge_changes(&base, changes({upsert("trip", c.pc)}), changes({upsert("trip", c.phone)}));
        // One key goes in on each side, so exactly one merged change is expected.
        ASSERT_EQ(m.changes.size(), 1u) << c.what;
        ASSERT_TRUE(m.changes[0].record.has_value()) << c.what;
        EXPECT_EQ(text(*m.changes[0].record), text(rec(c.merged))) << c.what;
        EXPECT_EQ(conflicts_text(m.conflicts), c.conflicts) << c.what;
    }
}

// The output is the union of keys from both sides in key order. A delete on either side beats an
// edit on the other: i1 and t1 come out null. Identical upserts of p1 give no conflict.
TEST(MergeChanges, KeysFromEitherSideAndDeletesWin) {
    Snapshot base = snap({{"trip", trip("Goa", "", kOld)}});
    ChangeSet pc = changes({upsert("city", R"({"id":"c1","name":"Kochi"})"), removal("trip", "t1"), removal("item", "i1"),
                            upsert("person", R"({"id":"p1","name":"A"})")});
    ChangeSet phone = changes({upsert("trip", trip("Goa", "edited", kNew)), upsert("budget", R"({"id":"b1"})"),
                               upsert("item", R"({"id":"i1","title":"x"})"), upsert("person", R"({"id":"p1","name":"A"})")});
    auto m = merge_changes(&base, pc, phone);
    EXPECT_EQ(wire(m.changes), R"([["budget","b1",{"id":"b1"}],["city","c1",{"id":"c1","name":"Kochi"}],["item","i1",null],)"
                               R"(["person","p1",{"id":"p1","name":"A"}],["trip","t1",null]])");
    EXPECT_TRUE(m.conflicts.empty());
    // And a delete on the phone beats an edit on the PC.
    auto m2 = merge_changes(&base, changes({upsert("trip", trip("Goa", "pc", kNew))}), changes({removal("trip", "t1")}));
    EXPECT_EQ(wire(m2.changes), R"([["trip","t1",null]])");
}

// Conflicts are ordered by key, with city a before trip b, and then by column, x before y,
// whatever order the input took. City a goes to the client because the phone is later (2 > 1);
// trip b goes to the host because the PC is later (2 > 1).
TEST(MergeChanges, ConflictsInKeyThenColumnOrder) {
    Snapshot base = snap({{"trip", R"({"id":"b","x":0,"y":0,"updated_at":"0"})"}, {"city", R"({"id":"a","z":0,"updated_at":"0"})"}});
    auto m = merge_changes(&base,
                           changes({upsert("trip", R"({"id":"b","x":1,"y":1,"updated_at":"2"})"),
                                    upsert("city", R"({"id":"a","z":1,"updated_at":"1"})")}),
                           changes({upsert("trip", R"({"id":"b","x":2,"y":2,"updated_at":"1"})"),
                                    upsert("city", R"({"id":"a","z":2,"updated_at":"2"})")}));
    EXPECT_EQ(conflicts_text(m.conflicts),
              R"([{"table":"city","id":"a","column":"z","kept":2,"other":1,"kept_from":"client"},)"
              R"({"table":"trip","id":"b","column":"x","kept":1,"other":2,"kept_from":"host"},)"
              R"({"table":"trip","id":"b","column":"y","kept":1,"other":2,"kept_from":"host"}])");
}

// With a base the mode has no effect and replace stays false. own_changes lists only what alters
// pc_now: the new town c3 and the merged trip, with the PC's name, the phone's notes and kNew. c1
// is unchanged, and c2's delete is already present.
TEST(MergeForPc, WithBaseModeDoesNotMatter) {
    Snapshot base = snap({{"trip", trip("Goa", "", kOld)}, {"city", R"({"id":"c1","v":1})"}, {"city", R"({"id":"c2","v":1})"}});
    // The PC renamed the trip and deleted c2; the phone added notes and a new town.
    Snapshot pc_now = snap({{"trip", trip("Goa PC", "", kMid)}, {"city", R"({"id":"c1","v":1})"}});
    ChangeSet phone = changes({upsert("trip", trip("Goa", "notes", kNew)), upsert("city", R"({"id":"c3","v":3})")});
    for (Mode mode : {Mode::Merge, Mode::Replace, Mode::Push}) {
        PcMerge m = merge_for_pc(&base, pc_now, phone, mode);
        EXPECT_FALSE(m.replace);
        EXPECT_TRUE(m.conflicts.empty());
        // Only what alters the PC's data: the merged trip and the new town (c2's delete is already done).
        EXPECT_EQ(wire(m.own_changes), R"([["city","c3",{"id":"c3","v":3}],["trip","t1",)" +
                                           encode_changes({upsert("trip", trip("Goa PC", "notes", kNew))})[0][2].dump() + "]]");
        // phone_view is the base with the phone's changes applied, which is what the phone now
        // holds.
        EXPECT_TRUE(snapshots_equal(m.phone_view, apply_to_snapshot(base, phone)));
    }
}

// With no base, Replace makes no change to the PC and discards the phone's c9: replace is true,
// and own_changes and phone_view are both empty.
TEST(MergeForPc, NoBaseReplace) {
    Snapshot pc_now = snap({{"trip", trip("Goa", "", kOld)}});
    PcMerge m = merge_for_pc(nullptr, pc_now, changes({upsert("city", R"({"id":"c9"})")}), Mode::Replace);
    EXPECT_TRUE(m.replace);
    EXPECT_TRUE(m.own_changes.empty());
    EXPECT_TRUE(m.phone_view.empty());
    EXPECT_TRUE(m.conflicts.empty());
    // Passing true asks for every record of the PC, so the phone receives all of pc_now and no
    // deletes.
    EXPECT_EQ(wire(patch_for_phone(m.phone_view, pc_now, true)),
              std::string(R"([["trip","t1",)") + text(rec(trip("Goa", "", kOld))) + "]]");
}

// With no base, Push makes the PC match the phone. c1 exists only on the PC, so it is deleted; c2
// is added; and the phone's older trip replaces the PC's newer one. Applying own_changes to pc_now
// gives phone_view exactly.
TEST(MergeForPc, NoBasePushMakesThePcThePhone) {
    Snapshot pc_now = snap({{"trip", trip("Goa", "", kNew)}, {"city", R"({"id":"c1"})"}});
    ChangeSet phone = changes({upsert("trip", trip("Old", "", kOld)), upsert("city", R"({"id":"c2"})")});
    PcMerge m = merge_for_pc(nullptr, pc_now, phone, Mode::Push);
    EXPECT_FALSE(m.replace);
    EXPECT_TRUE(m.conflicts.empty());
    EXPECT_TRUE(snapshots_equal(apply_to_snapshot(pc_now, m.own_changes), m.phone_view));
    EXPECT_EQ(wire(m.own_changes), R"([["city","c1",null],["city","c2",{"id":"c2"}],["trip","t1",)" +
                                       record_to_json(rec(trip("Old", "", kOld))).dump() + "]]");
}

// With no base, Merge takes the newer record for each key without reporting conflicts. The phone's
// EUR setting is later, so it is applied. c1 is identical and yields nothing. The phone-only t9 is
// added.
TEST(MergeForPc, NoBaseMergeNewerWinsNoConflict) {
    // Both devices carry the seeded home_currency; the phone's is newer.
    Snapshot pc_now = snap({{"setting", R"({"id":"home_currency","value":"INR","updated_at":"2026-01-01T00:00:00.000Z"})"},
                            {"city", R"({"id":"c1"})"}});
    ChangeSet phone = changes({upsert("setting", R"({"id":"home_currency","value":"EUR","updated_at":"2026-02-01T00:00:00.000Z"})"),
                               upsert("city", R"({"id":"c1"})"), upsert("trip", R"({"id":"t9"})")});
    PcMerge m = merge_for_pc(nullptr, pc_now, phone, Mode::Merge);
    EXPECT_FALSE(m.replace);
    EXPECT_TRUE(m.conflicts.empty());
    EXPECT_EQ(wire(m.own_changes),
              R"([["setting","home_currency",{"id":"home_currency","updated_at":"2026-02-01T00:00:00.000Z","value":"EUR"}],)"
              R"(["trip","t9",{"id":"t9"}]])");
    EXPECT_TRUE(snapshots_equal(m.phone_view, apply_to_snapshot(Snapshot{}, phone)));
    // The patch brings the phone from what it sent to the PC's result, here the PC-only nothing.
    Snapshot p1 = apply_to_snapshot(pc_now, m.own_changes);
    // Once own_changes are applied, the PC's data equals phone_view, so the difference patch is
    // empty.
    EXPECT_TRUE(patch_for_phone(m.phone_view, p1, false).empty());
}

// With false, the patch is the full difference: it upserts c and the changed a, and deletes b,
// which is absent from p1. With true, every record of p1 is sent and no deletes are listed.
TEST(PatchForPhone, DifferenceOrEverything) {
    Snapshot w = snap({{"trip", R"({"id":"a","n":1})"}, {"trip", R"({"id":"b","n":1})"}});
    Snapshot p1 = snap({{"trip", R"({"id":"a","n":2})"}, {"city", R"({"id":"c"})"}});
    EXPECT_EQ(wire(patch_for_phone(w, p1, false)), R"([["city","c",{"id":"c"}],["trip","a",{"id":"a","n":2}],["trip","b",null]])");
    EXPECT_EQ(wire(patch_for_phone(w, p1, true)), R"([["city","c",{"id":"c"}],["trip","a",{"id":"a","n":2}]])");
}

// Only the exact lowercase strings select Push or Replace. Any other text, a different case, a
// null or a number falls back to Merge. mode_name gives back those lowercase strings.
TEST(Modes, ReadFromMessages) {
    EXPECT_EQ(mode_from_json("push"), Mode::Push);
    EXPECT_EQ(mode_from_json("replace"), Mode::Replace);
    EXPECT_EQ(mode_from_json("merge"), Mode::Merge);
    EXPECT_EQ(mode_from_json("Push"), Mode::Merge);
    EXPECT_EQ(mode_from_json(Json()), Mode::Merge);
    EXPECT_EQ(mode_from_json(2), Mode::Merge);
    EXPECT_STREQ(mode_name(Mode::Replace), "replace");
    EXPECT_STREQ(mode_name(Mode::Push), "push");
    EXPECT_STREQ(mode_name(Mode::Merge), "merge");
}

}  // namespace
}  // namespace trekmoor::sync
