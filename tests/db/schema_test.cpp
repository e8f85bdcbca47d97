// The schema: the tables as the engine records them, the seed rows, the data updates of
// versions 3 and 9, the stored snapshots of version 15, and the migration procedure's
// refusals and partial failures.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "db/schema.hpp"
#include "db_fixture.hpp"

namespace trekmoor::db {
namespace {

using testing::RawDb;
using testing::TempDir;

// Each test gets its own fresh in-memory database, so every test starts at user_version 0 with no
// tables. Foreign keys are switched on in the constructor because SQLite leaves them off per
// connection, and without this the references the scripts declare would not be enforced while
// migrate runs.
class SchemaTest : public ::testing::Test {
protected:
    SchemaTest() : db_(":memory:") { db_.exec("PRAGMA foreign_keys = ON"); }
    // The connection under test. The tests read exec as returning an empty string on success and
    // the error text otherwise, and rows and scalar as giving every value as text, with SQL NULL
    // shown as "NULL".
    RawDb db_;
};

// The created_at and updated_at value that the first test expects on every seed row, compared as
// exact text.
constexpr const char* kSeedStamp = "2026-01-01T00:00:00.000Z";

// Migrates an empty database straight to the last version. Each seeded table must have its full
// count, 5 + 9 + 3 + 37 = 54 rows in all, and the other 14 tables must be empty, so all 18 tables
// of the data model are covered.
TEST_F(SchemaTest, NewDatabaseEndsAtVersion15WithTheSeedRows) {
    ASSERT_TRUE(migrate(db_.get()).ok());
    EXPECT_EQ(db_.scalar("PRAGMA user_version"), "15");
    // The counts are strings because scalar answers text, so "5" is compared, not 5.
    const std::map<std::string, std::string> counts = {
        {"setting", "5"}, {"category", "9"}, {"template", "3"}, {"template_item", "37"}};
    for (const auto& [table, count] : counts) {
        EXPECT_EQ(db_.scalar("SELECT count(*) FROM " + table), count) << table;
        // Counts only the rows with both stamps equal to kSeedStamp and no deleted_at. Since this
        // must equal the plain count above, no seed row may be missing a stamp or be marked
        // deleted.
        EXPECT_EQ(db_.scalar("SELECT count(*) FROM " + table + " WHERE created_at = '" + kSeedStamp +
                             "' AND updated_at = '" + kSeedStamp + "' AND deleted_at IS NULL"),
                  count)
            << table;
    }
    // The tables the seed must leave empty, including both sync tables.
    for (const char* table : {"person", "trip", "trip_traveller", "city", "item", "budget", "rate", "forex",
                              "expense", "checklist_item", "trip_place", "document", "sync_peer", "sync_base"}) {
        EXPECT_EQ(db_.scalar(std::string("SELECT count(*) FROM ") + table), "0") << table;
    }
}

// Spot-checks the seed values. backup_dir2 holds an empty string rather than NULL, because rows
// would show a NULL as "NULL".
TEST_F(SchemaTest, SeedRowsCarryTheirValues) {
    ASSERT_TRUE(migrate(db_.get()).ok());
    using Rows = std::vector<std::vector<std::string>>;
    EXPECT_EQ(db_.rows("SELECT id, value FROM setting ORDER BY id"),
              (Rows{{"backup_dir2", ""}, {"home_currency", "INR"}, {"home_tz", "Asia/Kolkata"}, {"number_format", "IN"},
                    {"theme", "system"}}));
    EXPECT_EQ(db_.rows("SELECT name, icon, color, sort, builtin FROM category WHERE id = 'cat-visa'"),
              (Rows{{"Visa and fees", "stamp", "#8C6A4F", "7", "1"}}));
    // All nine categories are marked builtin, not just the one checked above.
    EXPECT_EQ(db_.rows("SELECT count(*) FROM category WHERE builtin = 1"), (Rows{{"9"}}));
    EXPECT_EQ(db_.rows("SELECT id, name, sort FROM template ORDER BY sort"),
              (Rows{{"tpl-international", "International trip", "1"},
                    {"tpl-beach", "Beach trip", "2"},
                    {"tpl-toddler", "Travelling with a toddler", "3"}}));
    // Two items from each end of two templates. person_id is NULL throughout, and due_days is NULL
    // for items with no due date.
    EXPECT_EQ(db_.rows("SELECT template_id, grp, text, qty, person_id, due_days, sort FROM template_item WHERE id IN "
                       "('tpi-int-01', 'tpi-int-12', 'tpi-tod-01', 'tpi-tod-14') ORDER BY id"),
              (Rows{{"tpl-international", "Before you go", "Check every passport is valid for 6 months after return",
                     "1", "NULL", "45", "1"},
                    {"tpl-international", "Documents", "Passport photos", "4", "NULL", "NULL", "12"},
                    {"tpl-toddler", "Essentials", "Diapers (one day's worth extra)", "1", "NULL", "NULL", "1"},
                    {"tpl-toddler", "Before you go", "Check the airline's infant rules (stroller, seat, food)", "1",
                     "NULL", "14", "14"}}));
    // Per template: the item count and how many items have a due date. 8 + 14 + 15 = 37 matches
    // the template_item count in the first test, and 0 + 7 + 2 = 9 items carry due_days.
    EXPECT_EQ(db_.rows("SELECT template_id, count(*), sum(due_days IS NOT NULL) FROM template_item GROUP BY "
                       "template_id ORDER BY template_id"),
              (Rows{{"tpl-beach", "8", "0"}, {"tpl-international", "14", "7"}, {"tpl-toddler", "15", "2"}}));
}

// Column lists as the data model gives them: name, declared type, not null, default, pk.
struct Column {
    std::string name, type;
    // Only an explicit NOT NULL sets this. table_info reports a TEXT primary key as nullable,
    // which is why kId passes false.
    bool not_null;
    // Compared as the literal SQL text, quotes included, so a string default appears as "''" or
    // "'planned'" while a number appears as "0".
    std::string dflt;  // "NULL" when none
    // Zero for a column outside the primary key; otherwise its 1-based position in the key, as in
    // sync_base's columns 1 to 4.
    int pk;
};

// With the defaults, c gives a nullable column with no default that is not part of the key. Only
// the type and flags that differ need to be passed.
Column c(std::string name, std::string type, bool not_null = false, std::string dflt = "NULL", int pk = 0) {
    return {std::move(name), std::move(type), not_null, std::move(dflt), pk};
}

// Adds created_at, updated_at and deleted_at after the base columns and then appends `later`. For
// person this gives id, name, kind, weight, sort, the three stamps, then birth_date. Order matters
// because the check below compares table_info row by row.
std::vector<Column> with_stamps(std::vector<Column> cols, std::vector<Column> later = {}) {
    cols.push_back(c("created_at", "TEXT", true));
    cols.push_back(c("updated_at", "TEXT", true));
    cols.push_back(c("deleted_at", "TEXT"));
    cols.insert(cols.end(), later.begin(), later.end());
    return cols;
}

// The TEXT primary key that most tables begin with, in key position 1.
const Column kId = c("id", "TEXT", false, "NULL", 1);

// The whole data model as table name mapped to ordered columns. sync_peer and sync_base are built
// without with_stamps, so they have no stamp columns. sync_base instead has a four-column key:
// peer, token, tbl, id.
std::map<std::string, std::vector<Column>> expected_tables() {
    return {
        {"setting", with_stamps({kId, c("value", "TEXT", true)})},
        {"person", with_stamps({kId, c("name", "TEXT", true), c("kind", "TEXT", true), c("weight", "REAL", true),
                                c("sort", "INTEGER", true, "0")},
                               {c("birth_date", "TEXT")})},
        {"trip", with_stamps({kId, c("name", "TEXT", true), c("start_date", "TEXT", true), c("end_date", "TEXT", true),
                              c("home_currency", "TEXT", true), c("main_currency", "TEXT", true),
                              c("color", "TEXT", true), c("notes", "TEXT", true, "''"),
                              c("status", "TEXT", true, "'planned'"), c("summary_only", "INTEGER", true, "0"),
                              c("summary_total_minor", "INTEGER")},
                             {c("budget_minor", "INTEGER"), c("wrap_note", "TEXT", true, "''"), c("wrapped_at", "TEXT"),
                              c("kind", "TEXT", true, "'personal'")})},
        {"trip_traveller", with_stamps({kId, c("trip_id", "TEXT", true), c("person_id", "TEXT", true),
                                        c("weight", "REAL", true)})},
        {"city", with_stamps({kId, c("name", "TEXT", true), c("country", "TEXT", true), c("tz", "TEXT", true),
                              c("geoname_id", "INTEGER")},
                             {c("lat", "REAL"), c("lon", "REAL")})},
        {"item",
         with_stamps({kId, c("trip_id", "TEXT", true), c("type", "TEXT", true), c("subtype", "TEXT", true, "''"),
                      c("title", "TEXT", true), c("from_city_id", "TEXT"), c("city_id", "TEXT"),
                      c("address", "TEXT", true, "''"), c("start_local", "TEXT", true), c("start_tz", "TEXT", true),
                      c("end_local", "TEXT", true), c("end_tz", "TEXT", true), c("planned_minor", "INTEGER"),
                      c("planned_currency", "TEXT"), c("booking_ref", "TEXT", true, "''"),
                      c("notes", "TEXT", true, "''"), c("status", "TEXT", true, "'planned'"),
                      c("unplanned", "INTEGER", true, "0"), c("actual_start", "TEXT"), c("actual_end", "TEXT")},
                     {c("booking_status", "TEXT", true, "'not_needed'"), c("cancel_by", "TEXT"), c("pay_by", "TEXT"),
                      c("start_time_set", "INTEGER", true, "1"), c("end_time_set", "INTEGER", true, "1"),
                      c("paid_minor", "INTEGER"), c("paid_by", "TEXT"), c("stay_verdict", "TEXT"),
                      c("stay_note", "TEXT", true, "''"), c("place_name", "TEXT", true, "''"),
                      c("driver_name", "TEXT", true, "''"), c("driver_phone", "TEXT", true, "''")})},
        {"category", with_stamps({kId, c("name", "TEXT", true), c("icon", "TEXT", true), c("color", "TEXT", true),
                                  c("sort", "INTEGER", true, "0"), c("builtin", "INTEGER", true, "0")})},
        {"budget", with_stamps({kId, c("trip_id", "TEXT", true), c("category_id", "TEXT", true),
                                c("amount_minor", "INTEGER", true)})},
        {"rate", with_stamps({kId, c("trip_id", "TEXT", true), c("currency", "TEXT", true), c("rate", "TEXT", true)})},
        {"forex", with_stamps({kId, c("trip_id", "TEXT", true), c("date", "TEXT", true), c("currency", "TEXT", true),
                               c("foreign_minor", "INTEGER", true), c("home_minor", "INTEGER", true),
                               c("form", "TEXT", true), c("note", "TEXT", true, "''")})},
        {"expense", with_stamps({kId, c("trip_id", "TEXT", true), c("date", "TEXT", true),
                                 c("amount_minor", "INTEGER", true), c("currency", "TEXT", true),
                                 c("home_minor", "INTEGER"), c("category_id", "TEXT", true), c("item_id", "TEXT"),
                                 c("method", "TEXT", true), c("for_whom", "TEXT"), c("note", "TEXT", true, "''")},
                                {c("paid_by", "TEXT")})},
        {"template", with_stamps({kId, c("name", "TEXT", true), c("sort", "INTEGER", true, "0")})},
        {"template_item", with_stamps({kId, c("template_id", "TEXT", true), c("grp", "TEXT", true, "''"),
                                       c("text", "TEXT", true), c("qty", "INTEGER", true, "1"), c("person_id", "TEXT"),
                                       c("due_days", "INTEGER"), c("sort", "INTEGER", true, "0")})},
        {"checklist_item",
         with_stamps({kId, c("trip_id", "TEXT", true), c("list_name", "TEXT", true), c("template_id", "TEXT"),
                      c("grp", "TEXT", true, "''"), c("text", "TEXT", true), c("qty", "INTEGER", true, "1"),
                      c("person_id", "TEXT"), c("due_days", "INTEGER"), c("done", "INTEGER", true, "0"),
                      c("sort", "INTEGER", true, "0")},
                     {c("bag", "TEXT", true, "''"), c("weight_g", "INTEGER")})},
        {"trip_place", with_stamps({kId, c("trip_id", "TEXT", true), c("city_id", "TEXT", true),
                                    c("sort", "INTEGER", true, "0")})},
        {"document", with_stamps({kId, c("person_id", "TEXT", true), c("kind", "TEXT", true),
                                  c("name", "TEXT", true, "''"), c("country", "TEXT", true, "''"), c("expires", "TEXT"),
                                  c("notes", "TEXT", true, "''")})},
        {"sync_peer", {kId, c("owner", "TEXT", true), c("name", "TEXT", true), c("role", "TEXT", true),
                       c("secret", "TEXT", true), c("address", "TEXT", true, "''"), c("token", "TEXT"),
                       c("prev_token", "TEXT"), c("last_sync_ms", "INTEGER"), c("paired_at", "TEXT", true),
                       c("restored", "INTEGER", true, "0"), c("next_mode", "TEXT")}},
        {"sync_base", {c("peer", "TEXT", true, "NULL", 1), c("token", "TEXT", true, "NULL", 2),
                       c("tbl", "TEXT", true, "NULL", 3), c("id", "TEXT", true, "NULL", 4), c("row", "TEXT")}},
    };
}

// Checks two things. The set of table names must match the model exactly, so no extra or missing
// table is allowed. Then every column must match on name, type, NOT NULL, default and key
// position.
TEST_F(SchemaTest, TablesHaveExactlyTheColumnsOfTheDataModel) {
    ASSERT_TRUE(migrate(db_.get()).ok());
    auto expected = expected_tables();
    std::set<std::string> tables;
    // type = 'table' leaves out indexes. Any internal table that SQLite lists here would also
    // break the equality below.
    for (auto& row : db_.rows("SELECT name FROM sqlite_master WHERE type = 'table'")) tables.insert(row[0]);
    std::set<std::string> wanted;
    for (auto& [name, _] : expected) wanted.insert(name);
    EXPECT_EQ(tables, wanted);
    for (const auto& [table, columns] : expected) {
        auto info = db_.rows("PRAGMA table_info(" + table + ")");
        // A fatal assertion, so a wrong column count stops the loop before info[i] could run past
        // the end.
        ASSERT_EQ(info.size(), columns.size()) << table;
        // table_info rows hold cid, name, type, notnull, dflt_value and pk, which is why fields 1
        // to 5 are read.
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const Column& col = columns[i];
            EXPECT_EQ(info[i][1], col.name) << table;
            EXPECT_EQ(info[i][2], col.type) << table << "." << col.name;
            EXPECT_EQ(info[i][3], col.not_null ? "1" : "0") << table << "." << col.name;
            EXPECT_EQ(info[i][4], col.dflt) << table << "." << col.name;
            EXPECT_EQ(info[i][5], std::to_string(col.pk)) << table << "." << col.name;
        }
    }
}

// Checks the declared indexes and every foreign key against the model.
TEST_F(SchemaTest, IndexesAndReferencesAreThoseOfTheDataModel) {
    ASSERT_TRUE(migrate(db_.get()).ok());
    using Rows = std::vector<std::vector<std::string>>;
    // sql IS NOT NULL drops SQLite's automatic indexes for primary keys, which have no SQL text.
    // That leaves only the ten declared indexes, one per child table listed.
    EXPECT_EQ(db_.rows("SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"),
              (Rows{{"budget_trip", "budget"},
                    {"checklist_item_trip", "checklist_item"},
                    {"document_person", "document"},
                    {"expense_trip", "expense"},
                    {"forex_trip", "forex"},
                    {"item_trip", "item"},
                    {"rate_trip", "rate"},
                    {"template_item_template", "template_item"},
                    {"trip_place_trip", "trip_place"},
                    {"trip_traveller_trip", "trip_traveller"}}));
    // For three of the indexes, checks the first indexed column. Field 2 of an index_info row is
    // the column name.
    for (auto& [index, column] : std::map<std::string, std::string>{{"budget_trip", "trip_id"},
                                                                    {"document_person", "person_id"},
                                                                    {"template_item_template", "template_id"}}) {
        EXPECT_EQ(db_.rows("PRAGMA index_info(" + index + ")").at(0).at(2), column) << index;
    }
    // (table, column) -> referenced table, every one on id.
    std::map<std::pair<std::string, std::string>, std::string> refs;
    for (auto& row : db_.rows("SELECT m.name, f.\"from\", f.\"table\", f.\"to\" FROM sqlite_master m, "
                              "pragma_foreign_key_list(m.name) f WHERE m.type = 'table'")) {
        // Every reference must target the id column of the other table.
        EXPECT_EQ(row[3], "id");
        refs[{row[0], row[1]}] = row[2];
    }
    // The twenty expected references. Tables absent from this list, such as setting, category and
    // the sync tables, must declare none.
    std::map<std::pair<std::string, std::string>, std::string> wanted = {
        {{"trip_traveller", "trip_id"}, "trip"},   {{"trip_traveller", "person_id"}, "person"},
        {{"item", "trip_id"}, "trip"},             {{"item", "from_city_id"}, "city"},
        {{"item", "city_id"}, "city"},             {{"budget", "trip_id"}, "trip"},
        {{"budget", "category_id"}, "category"},   {{"rate", "trip_id"}, "trip"},
        {{"forex", "trip_id"}, "trip"},            {{"expense", "trip_id"}, "trip"},
        {{"expense", "category_id"}, "category"},  {{"expense", "item_id"}, "item"},
        {{"template_item", "template_id"}, "template"}, {{"template_item", "person_id"}, "person"},
        {{"checklist_item", "trip_id"}, "trip"},   {{"checklist_item", "template_id"}, "template"},
        {{"checklist_item", "person_id"}, "person"}, {{"trip_place", "trip_id"}, "trip"},
        {{"trip_place", "city_id"}, "city"},       {{"document", "person_id"}, "person"},
    };
    EXPECT_EQ(refs, wanted);
}

// Each CHECK constraint: (statement, accepted?).
TEST_F(SchemaTest, ChecksAcceptAndRefuseAsTheDataModelSays) {
    // Runs each CHECK case on one migrated database.
    ASSERT_TRUE(migrate(db_.get()).ok());
    // Fills created_at and updated_at for both helpers below.
    const std::string stamps = "'2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z'";
    // Builds a person INSERT. weight and birth are spliced in unquoted, so callers pass numbers,
    // quoted dates or NULL.
    auto person = [&](const std::string& id, const std::string& kind, const std::string& weight,
                      const std::string& birth) {
        return "INSERT INTO person (id, name, kind, weight, created_at, updated_at, birth_date) VALUES ('" + id +
               "', 'P', '" + kind + "', " + weight + ", " + stamps + ", " + birth + ")";
    };
    // Builds a trip INSERT with every required column. extra_cols and extra_vals begin with a
    // comma, so passing two empty strings yields the bare insert.
    auto trip = [&](const std::string& id, const std::string& extra_cols, const std::string& extra_vals) {
        return "INSERT INTO trip (id, name, start_date, end_date, home_currency, main_currency, color, created_at, "
               "updated_at" + extra_cols + ") VALUES ('" + id + "', 'T', '2026-01-01', '2026-01-02', 'INR', 'THB', "
               "'#000000', " + stamps + extra_vals + ")";
    };
    struct Case {
        std::string sql;
        bool accepted;
    };
    // Accepted: kinds adult, child and infant, weights 0 and 0.5, status closed, kind work, and
    // budget_minor 0. Refused: teen, weight -0.1, status done, kind holiday, budget_minor -1, and
    // the three birth dates marked false.
    const std::vector<Case> cases = {
        {person("p1", "adult", "1", "'2024-19-39'"), true},  // only the digit pattern is checked
        {person("p2", "adult", "1", "'2024-01-40'"), false},
        {person("p3", "adult", "1", "'24-01-01'"), false},
        {person("p4", "child", "0.5", "NULL"), true},
        {person("p5", "infant", "0", "'1999-12-31'"), true},
        {person("p6", "teen", "1", "NULL"), false},
        {person("p7", "adult", "-0.1", "NULL"), false},
        {person("p8", "adult", "1", "'3024-01-01'"), false},
        {trip("t1", "", ""), true},
        {trip("t2", ", status", ", 'closed'"), true},
        {trip("t3", ", status", ", 'done'"), false},
        {trip("t4", ", kind", ", 'work'"), true},
        {trip("t5", ", kind", ", 'holiday'"), false},
        {trip("t6", ", budget_minor", ", -1"), false},
        {trip("t7", ", budget_minor", ", 0"), true},
    };
    // The cases run in order on the same database. Every id is distinct, so a primary key clash
    // can never stand in for the CHECK result being tested.
    for (const Case& tc : cases) {
        std::string error = db_.exec(tc.sql);
        if (tc.accepted) {
            EXPECT_EQ(error, "") << tc.sql;
        } else {
            // A refusal counts only when SQLite's message names a CHECK, so a NOT NULL or key
            // error would fail the test.
            EXPECT_NE(error.find("CHECK constraint failed"), std::string::npos) << tc.sql << " -> " << error;
        }
    }
    // t1 gave no kind, so it must have taken the column default.
    EXPECT_EQ(db_.scalar("SELECT kind FROM trip WHERE id = 't1'"), "personal");
}

// Builds rows in the version-2 shape and then runs every later script. booking_status comes from
// type and booking_ref: any item with a ref becomes booked, flight, transfer and stay without a
// ref become to_book, and activity, food and free without a ref become not_needed.
TEST_F(SchemaTest, VersionTwoPlansGetTheirBookingStatus) {
    ASSERT_TRUE(migrate_to(db_.get(), 2).ok());
    ASSERT_EQ(db_.scalar("PRAGMA user_version"), "2");
    const std::string stamps = "'2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z'";
    // The insert names only columns that exist at version 2. Later columns such as kind are not
    // available yet.
    ASSERT_EQ(db_.exec("INSERT INTO trip (id, name, start_date, end_date, home_currency, main_currency, color, "
                       "created_at, updated_at) VALUES ('t', 'T', '2025-02-01', '2025-02-05', 'INR', 'INR', '#111111', " +
                       stamps + ")"),
              "");
    struct Plan {
        std::string id, type, ref, expected;
    };
    const std::vector<Plan> plans = {
        {"i1", "flight", "PNR123", "booked"},   {"i2", "flight", "", "to_book"},
        {"i3", "transfer", "", "to_book"},      {"i4", "stay", "", "to_book"},
        {"i5", "stay", "HB-9", "booked"},       {"i6", "activity", "", "not_needed"},
        {"i7", "activity", "T-1", "booked"},    {"i8", "food", "", "not_needed"},
        {"i9", "free", "", "not_needed"},
    };
    for (const Plan& p : plans) {
        // booking_ref is an empty string, not NULL, for the plans without a reference.
        ASSERT_EQ(db_.exec("INSERT INTO item (id, trip_id, type, title, start_local, start_tz, end_local, end_tz, "
                           "booking_ref, created_at, updated_at) VALUES ('" + p.id + "', 't', '" + p.type +
                           "', 'x', '2025-02-01T10:00', 'Asia/Kolkata', '2025-02-01T11:00', 'Asia/Kolkata', '" + p.ref +
                           "', " + stamps + ")"),
                  "");
    }
    ASSERT_TRUE(migrate(db_.get()).ok());
    EXPECT_EQ(db_.scalar("PRAGMA user_version"), "15");
    for (const Plan& p : plans) {
        EXPECT_EQ(db_.rows("SELECT booking_status, start_time_set, end_time_set FROM item WHERE id = '" + p.id + "'"),
                  (std::vector<std::vector<std::string>>{{p.expected, "1", "1"}}))
            << p.id;
    }
    // The trip columns added after version 2 take their defaults: kind personal, wrap_note empty,
    // and budget_minor NULL, which ifnull shows as 'null'.
    EXPECT_EQ(db_.scalar("SELECT kind || '/' || wrap_note || '/' || ifnull(budget_minor, 'null') FROM trip"),
              "personal//null");
}

// Starts at version 8 so that the later scripts run over these rows. Only c1, with the name
// exactly Cochin and geoname_id 1273874, is renamed. A longer name, a NULL id or a different id
// keeps the name.
TEST_F(SchemaTest, VersionEightCochinBecomesKochiOnlyWhenPickedFromTheList) {
    ASSERT_TRUE(migrate_to(db_.get(), 8).ok());
    const std::string stamps = "'2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z'";
    struct Town {
        std::string id, name, geoname, expected;
    };
    const std::vector<Town> towns = {
        {"c1", "Cochin", "1273874", "Kochi"},
        {"c2", "Cochin (home)", "1273874", "Cochin (home)"},
        {"c3", "Cochin", "NULL", "Cochin"},
        {"c4", "Cochin", "1273875", "Cochin"},
    };
    for (const Town& t : towns) {
        ASSERT_EQ(db_.exec("INSERT INTO city (id, name, country, tz, geoname_id, created_at, updated_at) VALUES ('" +
                           t.id + "', '" + t.name + "', 'IN', 'Asia/Kolkata', " + t.geoname + ", " + stamps + ")"),
                  "");
    }
    ASSERT_TRUE(migrate(db_.get()).ok());
    for (const Town& t : towns) EXPECT_EQ(db_.scalar("SELECT name FROM city WHERE id = '" + t.id + "'"), t.expected);
}

// A file at user_version 16, one past the last script, must be refused. The file must also be left
// as it was.
TEST_F(SchemaTest, NewerFileIsRefusedAndLeftUnchanged) {
    TempDir tmp;
    const auto path = tmp.path() / "newer.db";
    {
        // The scoped block closes the connection, so the byte snapshot taken after it sees the
        // file as written.
        RawDb raw(path);
        raw.exec("CREATE TABLE x (a); INSERT INTO x VALUES (1); PRAGMA user_version = 16");
    }
    const std::string before = testing::read_bytes(path);
    {
        RawDb raw(path);
        Status done = migrate(raw.get());
        ASSERT_FALSE(done.ok());
        EXPECT_EQ(done.error(),
                  "This data file was made by a newer version of Trekmoor (data version 16). Install the newer version "
                  "to open it.");
        // Only table x is present, so no script ran before the refusal.
        EXPECT_EQ(raw.scalar("SELECT count(*) FROM sqlite_master"), "1");
    }
    // A byte-for-byte comparison, which also shows that user_version was not rewritten.
    EXPECT_EQ(testing::read_bytes(path), before);
}

// Starts at version 9, and a clashing sync_base table makes script 10 fail. The error names the
// target version and carries SQLite's own message.
TEST_F(SchemaTest, FailingScriptLeavesTheFileAtTheLastGoodVersion) {
    ASSERT_TRUE(migrate_to(db_.get(), 9).ok());
    // A table in the way of script 10.
    ASSERT_EQ(db_.exec("CREATE TABLE sync_base (x)"), "");
    Status done = migrate(db_.get());
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), "Upgrading the data file to version 10 failed: table sync_base already exists");
    // The version stays at the last script that succeeded.
    EXPECT_EQ(db_.scalar("PRAGMA user_version"), "9");
    // Script 10 created sync_peer before failing; its step was rolled back.
    EXPECT_EQ(db_.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'sync_peer'"), "0");
    // The connection is back in autocommit mode, so the failure left no transaction open.
    EXPECT_EQ(sqlite3_get_autocommit(db_.get()), 1);
}

// Calling migrate on a file already at the last version must do nothing. total_changes counts the
// rows changed on this connection, so an unchanged total after two more calls means no seed row
// was inserted or updated again.
TEST_F(SchemaTest, CurrentFileRunsNoScript) {
    ASSERT_TRUE(migrate(db_.get()).ok());
    ASSERT_EQ(db_.exec("UPDATE setting SET value = 'USD' WHERE id = 'home_currency'"), "");
    const int changes = sqlite3_total_changes(db_.get());
    const std::string schema = db_.scalar("SELECT group_concat(sql, ';') FROM sqlite_master");
    ASSERT_TRUE(migrate(db_.get()).ok());
    ASSERT_TRUE(migrate(db_.get()).ok());
    EXPECT_EQ(sqlite3_total_changes(db_.get()), changes);
    EXPECT_EQ(db_.scalar("SELECT group_concat(sql, ';') FROM sqlite_master"), schema);
    // The user's own edit survives, and the setting count stays at 5, so no seed row was added
    // twice.
    EXPECT_EQ(db_.scalar("SELECT value FROM setting WHERE id = 'home_currency'"), "USD");
    EXPECT_EQ(db_.scalar("SELECT count(*) FROM setting"), "5");
}

TEST_F(SchemaTest, VersionFifteenKeepsEachPeersOtherTokenAsItsDifference) {
    ASSERT_TRUE(migrate_to(db_.get(), 14).ok());
    // Peers as earlier versions left them: every kept token stored whole.
    //   p-two: token t2 and prev_token t1, which differ in three ways (a changed, b only in
    //          t1, c only in t2) and share d;
    //   p-one: only a token;
    //   p-prev-only: only a prev_token (a restore cleared nothing else; it stays whole);
    //   p-none: no tokens, so its rows are nobody's base any more.
    // Rows of tokens the peer no longer names, and of peers that are gone, are dropped.
    ASSERT_EQ(db_.exec("INSERT INTO sync_peer (id, owner, name, role, secret, token, prev_token, paired_at) VALUES "
                       "('p-two', 'me', 'A', 'client', 's', 't2', 't1', 'x'), "
                       "('p-one', 'me', 'B', 'client', 's', 'u1', NULL, 'x'), "
                       "('p-prev-only', 'me', 'C', 'client', 's', NULL, 'v1', 'x'), "
                       "('p-none', 'me', 'D', 'client', 's', NULL, NULL, 'x')"),
              "");
    // t0 is a token p-two no longer names, w1 belongs to p-none, which names no tokens, and g1
    // belongs to p-gone, which has no sync_peer row. None of their rows may appear below.
    ASSERT_EQ(db_.exec("INSERT INTO sync_base (peer, token, tbl, id, row) VALUES "
                       "('p-two', 't1', 'trip', 'a', '{\"id\":\"a\",\"n\":1}'), "
                       "('p-two', 't1', 'trip', 'b', '{\"id\":\"b\"}'), "
                       "('p-two', 't1', 'trip', 'd', '{\"id\":\"d\"}'), "
                       "('p-two', 't2', 'trip', 'a', '{\"id\":\"a\",\"n\":2}'), "
                       "('p-two', 't2', 'city', 'c', '{\"id\":\"c\"}'), "
                       "('p-two', 't2', 'trip', 'd', '{\"id\":\"d\"}'), "
                       "('p-two', 't0', 'trip', 'a', '{\"id\":\"a\",\"n\":0}'), "
                       "('p-one', 'u1', 'trip', 'a', '{\"id\":\"a\"}'), "
                       "('p-prev-only', 'v1', 'trip', 'a', '{\"id\":\"a\"}'), "
                       "('p-none', 'w1', 'trip', 'a', '{\"id\":\"a\"}'), "
                       "('p-gone', 'g1', 'trip', 'a', '{\"id\":\"a\"}')"),
              "");
    ASSERT_TRUE(migrate(db_.get()).ok());
    EXPECT_EQ(db_.scalar("PRAGMA user_version"), "15");
    using Rows = std::vector<std::vector<std::string>>;
    // Each remaining peer has a whole set under the empty token, headed by a row with empty tbl
    // and id whose row names the source token. p-two keeps t1 only as a difference from t2: a with
    // t1's value, b found only in t1, c as NULL because t1 lacks it, and d left out because both
    // match.
    EXPECT_EQ(db_.rows("SELECT peer, token, tbl, id, row FROM sync_base ORDER BY peer, token, tbl, id"),
              (Rows{
                  {"p-one", "", "", "", "u1"},
                  {"p-one", "", "trip", "a", R"({"id":"a"})"},
                  {"p-prev-only", "", "", "", "v1"},
                  {"p-prev-only", "", "trip", "a", R"({"id":"a"})"},
                  {"p-two", "", "", "", "t2"},
                  {"p-two", "", "city", "c", R"({"id":"c"})"},
                  {"p-two", "", "trip", "a", R"({"id":"a","n":2})"},
                  {"p-two", "", "trip", "d", R"({"id":"d"})"},
                  {"p-two", "t1", "", "", "t2"},
                  {"p-two", "t1", "city", "c", "NULL"},
                  {"p-two", "t1", "trip", "a", R"({"id":"a","n":1})"},
                  {"p-two", "t1", "trip", "b", R"({"id":"b"})"},
              }));
    // No working table is left behind.
    EXPECT_EQ(db_.scalar("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE name LIKE '%sync_%' "
                         "ORDER BY name)"),
              "sqlite_autoindex_sync_base_1,sqlite_autoindex_sync_peer_1,sync_base,sync_peer");
    // No temporary table or other temporary object is left on the connection either.
    EXPECT_EQ(db_.scalar("SELECT count(*) FROM sqlite_temp_master"), "0");
}

// Migrates to version 15 with no sync rows. The first insert shows that row may be NULL. The
// second reuses the same four key values and must be refused.
TEST_F(SchemaTest, VersionFifteenOnAFileWithoutSyncs) {
    ASSERT_TRUE(migrate_to(db_.get(), 14).ok());
    ASSERT_TRUE(migrate(db_.get()).ok());
    EXPECT_EQ(db_.scalar("SELECT count(*) FROM sync_base"), "0");
    EXPECT_EQ(db_.exec("INSERT INTO sync_base (peer, token, tbl, id, row) VALUES ('p', 't', 'trip', 'a', NULL)"), "");
    EXPECT_NE(db_.exec("INSERT INTO sync_base (peer, token, tbl, id, row) VALUES ('p', 't', 'trip', 'a', 'x')"), "");
}

// read_schema_version answers 0 on a fresh database and follows migrate_to. The 15 scripts match
// the final version 15 seen in the other tests.
TEST_F(SchemaTest, ReadSchemaVersionAnswersUserVersion) {
    EXPECT_EQ(*read_schema_version(db_.get()), 0);
    ASSERT_TRUE(migrate_to(db_.get(), 5).ok());
    EXPECT_EQ(*read_schema_version(db_.get()), 5);
    EXPECT_EQ(migration_scripts().size(), 15u);
}

}  // namespace
}  // namespace trekmoor::db
