// Change sets written as message text and read back by the streaming reader, stored rows
// read as records, and refreshing a snapshot after a write.
#include <gtest/gtest.h>

#include "helpers.hpp"
#include "sync/apply/apply.hpp"
#include "sync/merge/wire_text.hpp"

namespace trekmoor::sync {
namespace {

using namespace testing;

// The member name is fixed to "rows", and the nesting limit defaults to 128, which
// UnreadableMessages shows is exactly deep enough for 128 nested arrays.
Result<ParsedMessage> parse(const std::string& text, std::size_t nesting = 128) {
    return parse_message_with_changes(text, "rows", nesting);
}

TEST(WireText, RoundTripMatchesTheJsonWireForm) {
    // The record mixes escapes, a non-ASCII character, the largest unsigned 64-bit integer, a
    // boolean and a nested null, so each must come back unchanged after writing and reading.
    ChangeSet c = changes({upsert("trip", R"({"id":"a","n":1.0,"s":"x\n\"y\"","u":"₹","big":18446744073709551615,"b":true,"l":[1,{"z":null}]})"),
                           removal("city", "b"), upsert("setting", R"({"id":"home_tz","value":"Asia/Kolkata"})")});
    // Head members come first and the change set is written under the "rows" member, as the
    // expected value built next shows.
    const std::string text = message_with_changes(Json{{"t", "changes"}, {"x", 5}}, "rows", c);
    // The same value as the JSON wire form.
    Json expected{{"t", "changes"}, {"x", 5}};
    expected["rows"] = encode_changes(c);
    // The text is compared as a parsed value with json_equal, and the streamed text is printed if
    // they differ.
    EXPECT_TRUE(json_equal(Json::parse(text), expected)) << text;
    auto back = parse(text);
    ASSERT_TRUE(back.ok()) << back.error();
    // The parsed head keeps only the members other than "rows", in their order, so its dump shows
    // just t and x.
    EXPECT_EQ(back->head.dump(), R"({"t":"changes","x":5})");
    ASSERT_TRUE(back->has_changes);
    ASSERT_TRUE(back->changes.ok());
    // Change sets are compared through wire(), so two sets count as equal when they have the same
    // wire form.
    EXPECT_EQ(wire(*back->changes), wire(c));
    // An empty head and an empty set.
    EXPECT_EQ(message_with_changes(Json::object(), "rows", {}), R"({"rows":[]})");
}

TEST(WireText, LargeSetsOfUnevenRecordsAreWrittenWhole) {
    // Enough changes for the writer to size the text in advance from a sample, with records
    // far longer in one table than in the others, so that the guess falls short of the text.
    std::vector<Change> list;
    // Every i divisible by 3 is a city removal (1000 of them). Upserts below 2990 are short, and
    // the seven upserts at 2990, 2992, 2993, 2995, 2996, 2998 and 2999 carry 20000-character
    // notes. Ids 100000+i keep all ids distinct.
    for (int i = 0; i < 3000; ++i) {
        const std::string id = std::to_string(100000 + i);
        if (i % 3 == 0)
            list.push_back(removal("city", id));
        else if (i < 2990)
            list.push_back(upsert("trip", R"({"id":")" + id + R"(","n":)" + std::to_string(i) + "}"));
        else
            list.push_back(upsert("trip", R"({"id":")" + id + R"(","note":")" + std::string(20000, 'w') + R"("})"));
    }
    const ChangeSet c = changes(std::move(list));
    const std::string text = message_with_changes(Json{{"t", "result"}}, "patch", c);
    Json expected{{"t", "result"}};
    expected["patch"] = encode_changes(c);
    // The text must match the library's compact dump byte for byte, not just as a value.
    EXPECT_EQ(text, expected.dump());
    auto back = parse_message_with_changes(text, "patch", 128);
    ASSERT_TRUE(back.ok()) << back.error();
    ASSERT_TRUE(back->changes.ok());
    EXPECT_EQ(wire(*back->changes), wire(c));

    // A snapshot's records, written straight from it, are the same text as its upserts.
    std::vector<Entry> entries;
    // Removals carry no record, so only the 2000 upserts become snapshot entries, keeping the
    // order of c.
    for (const Change& change : c)
        if (change.record) entries.push_back(Entry{change.key, *change.record});
    const Snapshot s = Snapshot::from_sorted(std::move(entries));
    // Writing from a snapshot directly must give the same text as first turning it into upserts
    // with all_as_upserts.
    EXPECT_EQ(message_with_records(Json{{"t", "changes"}}, "rows", s),
              message_with_changes(Json{{"t", "changes"}}, "rows", all_as_upserts(s)));
    // An empty snapshot still writes the member, as an empty array after the head.
    EXPECT_EQ(message_with_records(Json{{"t", "changes"}}, "rows", Snapshot{}), R"({"t":"changes","rows":[]})");
}

// The texts cover a valid list, rows of the wrong type, changes with too few or too many elements,
// wrong element types, a member that isn't an object, nested records, a repeated "rows" member,
// and records whose key sets shift from one change to the next.
TEST(WireText, ReadsLikeDecodeChanges) {
    // Each text is read by both readers: they must agree.
    const char* texts[] = {
        R"({"t":"x","rows":[["trip","b",{"id":"b"}],["city","a",null],["trip","b",null]]})",
        R"({"t":"x","rows":[]})",
        R"({"t":"x","rows":{}})",
        R"({"t":"x","rows":"no"})",
        R"({"t":"x","rows":null})",
        R"({"t":"x","rows":[["trip","a"]]})",
        R"({"t":"x","rows":[["trip","a",{},1]]})",
        R"({"t":"x","rows":[["trip","a",{},[1]]]})",
        R"({"t":"x","rows":[[1,"a",null]]})",
        R"({"t":"x","rows":[["trip",["a"],null]]})",
        R"({"t":"x","rows":[["trip","a",[]]]})",
        R"({"t":"x","rows":[["trip","a",true]]})",
        R"({"t":"x","rows":[{"trip":1}]})",
        R"({"t":"x","rows":["trip"]})",
        R"({"t":"x","rows":[["trip","a",{"id":"a","v":{"deep":[1,2,{"k":"v"}]},"w":2}]]})",
        R"({"rows":[["trip","a",null]],"t":"x","rows":[["city","c",null]]})",
        // Records whose members differ from the one before in every way.
        R"({"t":"x","rows":[["t","1",{"a":1,"b":2}],["t","2",{"a":1,"c":2}],["t","3",{"b":1,"a":2}],["t","4",{"a":1}],)"
        R"(["t","5",{"a":1,"b":2,"c":3}],["t","6",{}],["t","7",{"a":1,"b":2}],["t","8",{"a":1,"a":2,"b":3}],)"
        R"(["t","9",{"a":{"b":1},"b":2}],["t","10",{"a":1,"b":2}]]})",
    };
    for (const char* t : texts) {
        const Json j = Json::parse(t);
        // A message with no "rows" member is handed to decode_changes as a null Json, so both
        // readers see the same input.
        auto expected = decode_changes(j.contains("rows") ? j["rows"] : Json());
        auto got = parse(t);
        // A bad change list never fails the message itself: the head still reads, and only changes
        // carries the error.
        ASSERT_TRUE(got.ok()) << t;
        ASSERT_TRUE(got->has_changes) << t;
        ASSERT_EQ(got->changes.ok(), expected.ok()) << t;
        // When decode_changes accepts, both sets must have the same wire form. When it refuses,
        // the streaming reader must give its fixed sentence.
        if (expected.ok())
            EXPECT_EQ(wire(*got->changes), wire(*expected)) << t;
        else
            EXPECT_EQ(got->changes.error(), "The other device sent changes this version can't read.") << t;
        // The head is kept even when the changes are refused.
        EXPECT_EQ(got->head["t"], "x") << t;
    }
}

// The library's own parse decides whether each text is valid. The texts cover escapes and
// surrogates, integers beyond 64 bits, out-of-range exponents, leading zeros, bare decimal points,
// a raw tab, a bad escape, invalid UTF-8, a misspelled literal and spacing everywhere.
TEST(WireText, AgreesWithTheLibraryReaderOnEveryKindOfText) {
    // Texts the fast reader leaves to the library as well as ones it reads itself.
    const std::string texts[] = {
        R"({"t":"x","rows":[["t","a",{"s":"\u00e9\ud83d\ude00 \/ \" \\ \b\f\n\r\t","u":"₹"}]]})",
        R"({"t":"x","rows":[["t","a",{"big":18446744073709551616,"neg":-9223372036854775809,"max":18446744073709551615}]]})",
        R"({"t":"x","rows":[["t","a",{"tiny":1e-400,"e":1E+2,"z":-0,"zf":-0.0,"f":0.1}]]})",
        R"({"t":"x","rows":[["t","a",{"huge":1e400}]]})",
        R"({"t":"x","rows":[["t","a",{"s":"\ud800"}]]})",
        R"({"t":"x","rows":[["t","a",{"n":01}]]})",
        R"({"t":"x","rows":[["t","a",{"n":1.}]]})",
        R"({"t":"x","rows":[["t","a",{"n":.5}]]})",
        R"({"t":"x","rows":[["t","a",{"s":"tab	inside"}]]})",
        R"({"t":"x","rows":[["t","a",{"s":"\x"}]]})",
        "{\"t\":\"x\",\"rows\":[[\"t\",\"a\",{\"s\":\"\xc3\x28\"}]]}",
        R"({"t":"x","rows":[["t","a",{"b":tru}]]})",
        R"( { "t" : "x" , "rows" : [ [ "t" , "a" , { "k" : [ 1 , { } , [ ] ] } ] ] } )",
    };
    for (const std::string& t : texts) {
        Json library;
        bool library_ok = true;
        try {
            library = Json::parse(t);
        } catch (const std::exception&) {
            library_ok = false;
        }
        auto ours = parse(t);
        // The streaming reader must fail exactly when the library throws, whatever the reason.
        ASSERT_EQ(ours.ok(), library_ok) << t;
        if (!library_ok) continue;
        // For texts the library accepts, decode_changes on the library's value is the reference
        // the streamed changes must match.
        auto expected = decode_changes(library["rows"]);
        ASSERT_TRUE(expected.ok()) << t;
        ASSERT_TRUE(ours->changes.ok()) << t;
        EXPECT_EQ(wire(*ours->changes), wire(*expected)) << t;
    }
}

TEST(WireText, MessagesWithoutTheMemberOrNotObjects) {
    // An object without the member is read but has_changes stays false, and the whole object is
    // kept as the head, member order included.
    auto error = parse(R"({"t":"error","why":"Disk full.","from":"x"})");
    ASSERT_TRUE(error.ok());
    EXPECT_FALSE(error->has_changes);
    EXPECT_EQ(error->head.dump(), R"({"t":"error","why":"Disk full.","from":"x"})");
    // A top-level array is not searched for the member, even though its element contains "rows".
    auto list = parse(R"([{"rows":[]}])");
    ASSERT_TRUE(list.ok());
    EXPECT_FALSE(list->has_changes);
    EXPECT_EQ(list->head.dump(), R"([{"rows":[]}])");
    auto number = parse("5");
    ASSERT_TRUE(number.ok());
    EXPECT_EQ(number->head, Json(5));
}

TEST(WireText, UnreadableMessages) {
    // 128 nested arrays is the deepest text the default limit accepts. Wrapping it once more fails
    // (see the deep case below).
    const std::string too_deep = std::string(128, '[') + std::string(128, ']');
    EXPECT_TRUE(parse(too_deep).ok());
    // These are all JSON errors rather than bad change lists: empty text, a cut-off object,
    // trailing text, a trailing comma, an invalid UTF-8 byte, and a mismatched bracket inside
    // rows. Each fails the whole message with the message-level sentence.
    const char* bad[] = {"", "{", R"({"t":"x"} x)", R"({"t":"x",})", "{\"t\":\"\xff\"}", R"({"rows":[["trip","a",{"id":"a"]]})"};
    for (const char* t : bad) {
        auto r = parse(t);
        ASSERT_FALSE(r.ok()) << t;
        EXPECT_EQ(r.error(), "The other device sent a message this version can't read.") << t;
    }
    auto deep = parse("[" + too_deep + "]");
    ASSERT_FALSE(deep.ok());
    // Five levels pass a limit of five, six do not.
    EXPECT_TRUE(parse(R"({"rows":[["t","a",{"v":[1]}]]})", 5).ok());
    EXPECT_FALSE(parse(R"({"rows":[["t","a",{"v":[[1]]}]]})", 5).ok());
    // Whitespace and a newline around the message are allowed.
    EXPECT_TRUE(parse(" {\"t\":\"x\"} \n").ok());
}

TEST(RecordText, StoredRowsReadAsRecords) {
    NamePool pool;
    // The repeated key "a" keeps its later value, "y". The text written back sorts members by name
    // and keeps 1.0 as a real.
    auto r = parse_record_text(R"({"b":1.0,"a":"x","a":"y","n":null,"o":{"k":[1]}})", pool);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(text(*r), R"({"a":"y","b":1.0,"n":null,"o":{"k":[1]}})");
    EXPECT_TRUE(records_equal(*r, rec(R"({"a":"y","b":1.0,"n":null,"o":{"k":[1]}})")));
    // Non-object values fail with the library's type_error text, so these expectations follow that
    // exact wording.
    auto list = parse_record_text("[1]", pool);
    ASSERT_FALSE(list.ok());
    EXPECT_EQ(list.error(), "[json.exception.type_error.302] type must be object, but is array");
    auto text_value = parse_record_text(R"("x")", pool);
    ASSERT_FALSE(text_value.ok());
    EXPECT_EQ(text_value.error(), "[json.exception.type_error.302] type must be object, but is string");
    auto cut = parse_record_text(R"({"id":)", pool);
    ASSERT_FALSE(cut.ok());
    EXPECT_NE(cut.error().find("parse error"), std::string::npos) << cut.error();
    // Text after the first value is refused.
    EXPECT_FALSE(parse_record_text(R"({"id":"a"} {})", pool).ok());
}

TEST(RefreshSnapshot, SameAsANewSnapshotAfterANamedWrite) {
    TestDb db;
    db.exec(trip_sql("t1"));
    db.exec(trip_sql("t2"));
    auto before = take_snapshot(db.get());
    ASSERT_TRUE(before.ok());
    // Integer 2 in the REAL column and a whole real in the INTEGER one come back as the
    // column types make them.
    ChangeSet c = changes({removal("trip", "t2"), removal("trip", "gone"),
                           upsert("person", R"({"id":"p1","name":"A","kind":"adult","weight":2,"sort":3.0,)"
                                            R"("created_at":"x","updated_at":"y"})"),
                           upsert("trip", R"({"id":"t1","name":"Renamed"})")});
    // The write and both snapshots happen inside one open transaction, so the refreshed and the
    // fresh snapshot see the same uncommitted rows.
    db.exec("BEGIN");
    ApplyReport report;
    ASSERT_TRUE(apply_changes(db.get(), c, &report).ok());
    // only_named says the write touched no rows beyond those the change set names, which is the
    // case this test expects a refresh from c alone to cover.
    EXPECT_TRUE(report.only_named);
    // The refresh starts from the snapshot taken before the write. It must handle a removal of a
    // key that never existed ("gone") as well as the new person and the renamed trip.
    auto refreshed = refresh_snapshot(db.get(), *before, c);
    auto fresh = take_snapshot(db.get());
    db.exec("COMMIT");
    ASSERT_TRUE(refreshed.ok() && fresh.ok());
    // Equal digests mean the refreshed snapshot holds the same entries as one read from scratch.
    EXPECT_EQ(digest_snapshot(*refreshed), digest_snapshot(*fresh));
    const std::string person = text(*refreshed->find(Key{"person", "p1"}));
    EXPECT_NE(person.find(R"("sort":3,)"), std::string::npos) << person;
    EXPECT_NE(person.find(R"("weight":2.0})"), std::string::npos) << person;
}

// Each block rolls back, so every apply starts from the same t1 and i1 rows.
TEST(ApplyReport, OtherRowsWrittenAreNoticed) {
    TestDb db;
    db.exec(trip_sql("t1"));
    db.exec(item_sql("i1", "t1"));
    {
        // A repair pass deletes a row the change set does not name.
        db.exec("BEGIN");
        ApplyReport report;
        // Removing t1 leaves i1 referring to it, which is what makes the repair pass delete a row
        // the set does not name.
        ASSERT_TRUE(apply_changes(db.get(), changes({removal("trip", "t1")}), &report).ok());
        EXPECT_FALSE(report.only_named);
        db.exec("ROLLBACK");
    }
    {
        // A trigger writes another row.
        db.exec("CREATE TRIGGER touch AFTER UPDATE ON trip BEGIN UPDATE item SET notes = 'touched'; END");
        db.exec("BEGIN");
        ApplyReport report;
        ASSERT_TRUE(apply_changes(db.get(), changes({upsert("trip", R"({"id":"t1","name":"x"})")}), &report).ok());
        EXPECT_FALSE(report.only_named);
        db.exec("ROLLBACK");
        db.exec("DROP TRIGGER touch");
    }
    db.exec("BEGIN");
    ApplyReport report;
    // The same upsert with no trigger reports only_named, so the false above comes from the
    // trigger's write alone.
    ASSERT_TRUE(apply_changes(db.get(), changes({upsert("trip", R"({"id":"t1","name":"x"})")}), &report).ok());
    EXPECT_TRUE(report.only_named);
    db.exec("ROLLBACK");
}

}  // namespace
}  // namespace trekmoor::sync
