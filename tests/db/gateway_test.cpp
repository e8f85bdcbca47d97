// The SQL gateway: statement kinds, parameter and result conversion, all-or-nothing batches,
// the refusal sentences, and the data-change counter.
#include <gtest/gtest.h>

#include "db/gateway.hpp"
#include "db/startup.hpp"
#include "db_fixture.hpp"

namespace trekmoor::db {
namespace {

using testing::StoreTest;

// The refusal sentences are compared verbatim with error(), so any change of wording in the
// gateway must be made here too.
constexpr const char* kSelectOnly = "Only SELECT statements can be used to read data.";
constexpr const char* kChangesOnly = "Only INSERT, UPDATE and DELETE statements can change data.";
constexpr const char* kValuesOnly = "Only text, numbers, true/false and empty values can be stored.";

// Binds ?1 id, ?2 name, ?3 kind and ?4 weight, with fixed timestamps, so the rows a test writes
// differ only in what it binds.
const std::string kPersonSql =
    "INSERT INTO person (id, name, kind, weight, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, "
    "'2026-02-01T00:00:00.000Z', '2026-02-01T00:00:00.000Z')";

// Builds one batch entry in the {"sql", "params"} shape db_execute takes. For example,
// person("p1") binds ["p1", "Name p1", "adult", 1]. A kind outside the CHECK list, such as "teen",
// makes the insert fail.
Json person(const std::string& id, const std::string& kind = "adult", Json weight = 1) {
    return Json{{"sql", kPersonSql}, {"params", Json::array({id, "Name " + id, kind, weight})}};
}

class GatewayTest : public StoreTest {
protected:
    // Each test starts from a freshly opened store. The later checks about keys depend on the
    // database being encrypted, so the test stops here if it is not.
    void SetUp() override {
        StoreTest::SetUp();
        state_ = open_at_startup(data_dir(), protection());
        ASSERT_TRUE(state_->status()->encrypted);
    }

    // Records a failure with the SQL and its error but does not abort, so loops over cases keep
    // going. On failure it returns a null Json, which dumps as "null" in the comparisons.
    Json select(const std::string& sql, Json params = Json::array()) {
        auto r = db_select(*state_, sql, params);
        EXPECT_TRUE(r.ok()) << sql << ": " << (r.ok() ? "" : r.error());
        return r.ok() ? *r : Json();
    }

    // Everything a refused or failed command could have touched.
    std::string fingerprint() {
        // Reads every row of the five tables in id order and joins the dumps into one string. Two
        // equal fingerprints show that nothing in those tables changed between them.
        Json all = Json::array();
        for (std::string_view table : {"setting", "person", "trip", "document", "category"}) {
            all.push_back(*db_select_rows(*state_, "SELECT * FROM " + std::string(table) + " ORDER BY id", Json::array()));
        }
        return all.dump();
    }

    std::shared_ptr<DbState> state_;
};

// Leading white space, including the no-break, ideographic and em spaces, is skipped; then ASCII
// letters are taken up to the first non-letter and upper-cased. A leading comment, parenthesis,
// accented letter or zero-width space gives an empty word. WITH comes back as itself, and the read
// tests then refuse it as not SELECT.
TEST(FirstWord, SkipsUnicodeWhiteSpaceAndTakesAsciiLetters) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"SELECT 1", "SELECT"},     {"  select 1", "SELECT"},      {"\t\r\ninsert into", "INSERT"},
        {"\u00A0Update x", "UPDATE"}, {"\u3000\u2003delete", "DELETE"}, {"SELECT*", "SELECT"},
        {"INSERT2", "INSERT"},      {"-- note\nSELECT 1", ""},      {"(SELECT 1)", ""},
        {"/* c */ SELECT", ""},     {"", ""},                       {"   ", ""},
        {"\u00E9select", ""},       {"\u200BSELECT", ""},           {"WITH x AS (SELECT 1) SELECT 1", "WITH"},
    };
    for (const auto& [sql, word] : cases) EXPECT_EQ(first_word(sql), word) << sql;
}

// The object form sorts members by byte order, so Z (0x5A) comes before _ (0x5F), which comes
// before a (0x61). The rows form keeps the query's column order and gives each row as an array.
TEST_F(GatewayTest, MembersInByteOrderAndColumnsInQueryOrder) {
    EXPECT_EQ(select("SELECT 1 AS b, 2 AS a").dump(), R"([{"a":2,"b":1}])");
    EXPECT_EQ(db_select_rows(*state_, "SELECT 1 AS b, 2 AS a", Json::array())->dump(),
              R"({"columns":["b","a"],"rows":[[1,2]]})");
    EXPECT_EQ(select("SELECT 1 AS Z, 2 AS a, 3 AS _").dump(), R"([{"Z":1,"_":3,"a":2}])");
}

TEST_F(GatewayTest, DuplicateColumnNames) {
    // In the object form a repeated name keeps only the last value (x is 2). The rows form keeps
    // both values, so callers that need every column must use it.
    EXPECT_EQ(select("SELECT 1 AS x, 2 AS x").dump(), R"([{"x":2}])");
    EXPECT_EQ(db_select_rows(*state_, "SELECT 1 AS x, 2 AS x", Json::array())->dump(),
              R"({"columns":["x","x"],"rows":[[1,2]]})");
}

TEST_F(GatewayTest, NoRowsStillNamesTheColumns) {
    // An empty result is [] in the object form, while the rows form still names the prepared
    // statement's columns.
    EXPECT_EQ(select("SELECT id FROM person").dump(), "[]");
    EXPECT_EQ(db_select_rows(*state_, "SELECT id, name FROM person", Json::array())->dump(),
              R"({"columns":["id","name"],"rows":[]})");
}

TEST_F(GatewayTest, ReadsEveryRowInEngineOrder) {
    // The store is seeded with nine categories, and rows come back in the order the engine steps
    // them. Here that puts sort 9 first and sort 1 last.
    Json rows = *db_select_rows(*state_, "SELECT id, sort FROM category ORDER BY sort DESC", Json::array());
    ASSERT_EQ(rows["rows"].size(), 9u);
    EXPECT_EQ(rows["rows"][0].dump(), R"(["cat-other",9])");
    EXPECT_EQ(rows["rows"][8].dump(), R"(["cat-flights",1])");
}

TEST_F(GatewayTest, ParameterConversion) {
    struct Case {
        Json param;
        std::string type;
        std::string value;  // the engine's text of the bound value
    };
    // null binds NULL, and true and false bind the integers 1 and 0. Integers in the signed 64-bit
    // range stay integer, while unsigned values above that range bind as real. Any number written
    // with a fraction or exponent binds as real even when it is whole, so 1e2 reads back as 100.0.
    // Strings bind unchanged, the empty string included.
    const std::vector<Case> cases = {
        {nullptr, "null", "null"},
        {true, "integer", "1"},
        {false, "integer", "0"},
        {Json(42), "integer", "42"},
        {Json(-9223372036854775807LL - 1), "integer", "-9223372036854775808"},
        {Json(9223372036854775807LL), "integer", "9223372036854775807"},
        {Json::parse("9223372036854775808"), "real", "9.2233720368547758e+18"},
        {Json::parse("18446744073709551615"), "real", "1.8446744073709552e+19"},
        {Json::parse("1.5"), "real", "1.5"},
        {Json::parse("1e2"), "real", "100.0"},
        {Json::parse("2.0"), "real", "2.0"},
        {"1", "text", "1"},
        {"", "text", ""},
        {"na\u00EFve \u20B9", "text", "na\u00EFve \u20B9"},
    };
    for (const Case& tc : cases) {
        Json got = select("SELECT typeof(?1) AS t, quote(?1) AS q, CAST(?1 AS TEXT) AS v", Json::array({tc.param}));
        ASSERT_EQ(got.size(), 1u) << tc.param.dump();
        EXPECT_EQ(got[0]["t"], tc.type) << tc.param.dump();
        // CAST of NULL is NULL, which converts to JSON null and not to a string, so only the other
        // kinds compare their text.
        if (tc.type != "null") {
            EXPECT_EQ(got[0]["v"], tc.value) << tc.param.dump();
        }
    }
}

TEST_F(GatewayTest, ListsAndObjectsAreRefusedAsParameters) {
    // Arrays and objects, the empty array among them, are refused by both read commands. They are
    // refused in the second position too, so every parameter is checked and not just the first.
    for (const Json& bad : {Json::parse("[1]"), Json::parse("{\"a\":1}"), Json::array()}) {
        EXPECT_EQ(db_select(*state_, "SELECT ?1", Json::array({bad})).error(), kValuesOnly);
        EXPECT_EQ(db_select_rows(*state_, "SELECT ?1, ?2", Json::array({1, bad})).error(), kValuesOnly);
    }
    // The conversion comes before the count check.
    EXPECT_EQ(db_select(*state_, "SELECT 1", Json::array({Json::array({1})})).error(), kValuesOnly);
}

TEST_F(GatewayTest, ResultConversion) {
    struct Case {
        std::string expr;
        std::string json;
    };
    // A REAL that overflows to infinity in either direction becomes null. Every BLOB, whatever its
    // bytes, also becomes null. A whole REAL keeps its ".0", and integers stay exact up to the
    // signed 64-bit maximum. In text that is not valid UTF-8, the bad byte is replaced by U+FFFD.
    const std::vector<Case> cases = {
        {"1e308*10", "null"},
        {"-1e308*10", "null"},
        {"x'00ff'", "null"},
        {"zeroblob(4)", "null"},
        {"NULL", "null"},
        {"1.5", "1.5"},
        {"2.0", "2.0"},
        {"9223372036854775807", "9223372036854775807"},
        {"-3", "-3"},
        {"'text'", "\"text\""},
        {"CAST(x'61ff62' AS TEXT)", "\"a\xEF\xBF\xBD" "b\""},
        {"'\u20B9 100'", "\"\u20B9 100\""},
    };
    for (const Case& tc : cases) {
        EXPECT_EQ(select("SELECT " + tc.expr + " AS v")[0]["v"].dump(), tc.json) << tc.expr;
    }
}

TEST_F(GatewayTest, RowsWrittenAsTextAreTheTextOfTheRowsValue) {
    // Values of every kind, with the characters a JSON string must escape, a REAL that
    // overflows, text that is not UTF-8, a BLOB, a column named with an escaped character,
    // duplicate column names, no rows at all, and a row written by the interface with tabs
    // and quotes in it.
    ASSERT_TRUE(db_execute(*state_, Json::array({person("p\"1\\", "adult", 0.25), person("p2\t\n", "child", 1e-7)})).ok());
    // These cover special column names, REAL edge values (overflow, -0.0, 0.1), 64-bit integer
    // limits, control characters, an empty table and real stored rows.
    const std::vector<std::string> queries = {
        "SELECT 1 AS b, 2 AS a",
        "SELECT 1 AS x, 2 AS x",
        "SELECT NULL, 1.5, 2.0, 1e308 * 10, -0.0, 0.1, 123456789.125, 9223372036854775807, -9223372036854775808",
        "SELECT CAST(x'61ff62' AS TEXT), x'00ff', '\u20B9 \u2212 \u201Cq\u201D', char(0, 1, 8, 9, 10, 12, 13, 27, 31, 32, 127)",
        "SELECT '\"\\/' AS \"a\"\"b\\\", 'x' AS \"tab\there\"",
        "SELECT id, name, kind, weight FROM person ORDER BY id",
        "SELECT * FROM person WHERE id = 'nobody'",
        "SELECT * FROM setting ORDER BY id",
        "SELECT ?1, ?2, ?3",
    };
    // Answers written over several blocks: many rows, and rows longer than a block's room.
    std::string many = "[0";
    // Builds the JSON text of an array of 60000 zeros, bound as one text parameter. json_each then
    // yields 60000 rows with keys 0 to 59999.
    for (int i = 1; i < 60000; ++i) many += ",0";
    many += "]";
    // The first query gives 60000 short rows. The second gives 40 rows whose second column repeats
    // a multibyte character key * 5003 times, so key 39 gives 195117 copies. That makes single
    // rows longer than a block's room.
    const std::vector<std::pair<std::string, Json>> long_answers = {
        {"SELECT key, printf('%.40c', 'x'), key * 0.5 FROM json_each(?1)", Json::array({many})},
        {"SELECT key, printf('%.' || (key * 5003) || 'c', '\u20B9') FROM json_each(?1) WHERE key < 40",
         Json::array({many})},
    };
    std::vector<std::pair<std::string, Json>> cases = long_answers;
    for (const std::string& sql : queries) {
        // Only the parameterised query gets values: a text holding a control character, an integer
        // and a real.
        cases.emplace_back(sql, sql.find('?') != std::string::npos ? Json::array({"t\x01", 7, 0.5}) : Json::array());
    }
    for (const auto& [sql, params] : cases) {
        auto value = db_select_rows(*state_, sql, params);
        auto written = db_select_rows_written(*state_, sql, params);
        ASSERT_TRUE(value.ok()) << sql << ": " << value.error();
        ASSERT_TRUE(written.ok()) << sql << ": " << written.error();
        // written_text exposes the serialised answer. It must match a compact dump that keeps
        // non-ASCII characters as they are and replaces invalid UTF-8, and it must parse back to
        // the same value.
        const std::optional<std::string_view> text = written_text(*written);
        ASSERT_TRUE(text.has_value()) << sql;
        EXPECT_EQ(*text, value->dump(-1, ' ', false, Json::error_handler_t::replace)) << sql;
        EXPECT_EQ(Json::parse(*text), *value) << sql;
    }
    // Refusals and failures are the same sentences.
    for (const std::string& sql : {std::string("PRAGMA user_version"), std::string("SELECT * FROM nowhere"),
                                   std::string("DELETE FROM person")}) {
        EXPECT_EQ(db_select_rows_written(*state_, sql, Json::array()).error(),
                  db_select_rows(*state_, sql, Json::array()).error())
            << sql;
    }
}

TEST_F(GatewayTest, ReadRefusals) {
    const std::string before = fingerprint();
    struct Case {
        std::string sql;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"WITH x AS (SELECT 1 AS a) SELECT a FROM x", kSelectOnly},
        {"PRAGMA user_version", kSelectOnly},
        {"DELETE FROM person", kSelectOnly},
        {"UPDATE setting SET value = 'x'", kSelectOnly},
        {"(SELECT 1)", "near \"(\": syntax error"},  // the engine refuses it first
        {"-- a comment\nSELECT 1", kSelectOnly},
        {"   ", kSelectOnly},
        {"", kSelectOnly},
        {"SELECT * FROM nowhere", "no such table: nowhere"},
        {"SELEC 1", "near \"SELEC\": syntax error"},
        {"SELECT 1; DELETE FROM setting", "Only one statement can be given in one SQL text."},
        {"SELECT id FROM setting;DELETE FROM setting;", "Only one statement can be given in one SQL text."},
        {"SELECT ?1, ?2", "The statement takes 2 parameters but 0 were given."},
    };
    for (const Case& tc : cases) {
        EXPECT_EQ(db_select(*state_, tc.sql, Json::array()).error(), tc.error) << tc.sql;
        EXPECT_EQ(db_select_rows(*state_, tc.sql, Json::array()).error(), tc.error) << tc.sql;
    }
    // Too many parameters are refused as well as too few, and "parameter" is singular when the
    // count is one.
    EXPECT_EQ(db_select(*state_, "SELECT ?1", Json::array({1, 2})).error(),
              "The statement takes 1 parameter but 2 were given.");
    // None of the refused reads changed any data.
    EXPECT_EQ(fingerprint(), before);
    // A lower-case read after two blanks, and a trailing semicolon with nothing after it.
    EXPECT_EQ(select("  select count(*) AS n from setting;  ").dump(), R"([{"n":5}])");
}

TEST_F(GatewayTest, NothingTheGatewayPreparesCanRekeyAttachOrWrite) {
    const std::string before = fingerprint();
    // Each text is refused, and preparing it did nothing either: the connection still reads
    // the file with the data key, and no statistics table was made.
    const struct {
        const char* command;  // "select", "rows" or "execute"
        std::string sql;
    } cases[] = {
        {"select", "PRAGMA key = 'x'"},
        {"rows", "PRAGMA rekey = 'x'"},
        {"execute", "DELETE FROM setting WHERE 0; PRAGMA key = 'x'"},
        {"execute", "DELETE FROM setting WHERE 0; PRAGMA rekey = 'x'"},
        {"execute", "UPDATE setting SET value = value WHERE 0; PRAGMA journal_mode = DELETE"},
        {"select", "SELECT * FROM pragma_optimize"},
        {"select", "SELECT * FROM pragma_optimize(0x10002)"},
        {"rows", "SELECT name FROM pragma_table_info('setting')"},
        {"execute", "INSERT INTO setting (id, value, created_at, updated_at) SELECT 'x', name, 'a', 'b' FROM "
                    "pragma_database_list"},
        {"execute", "DELETE FROM setting WHERE 0; ATTACH DATABASE 'elsewhere.db' AS other"},
        {"execute", "DELETE FROM setting WHERE 0; DETACH DATABASE temp"},
        {"execute", "DELETE FROM setting WHERE 0; CREATE VIRTUAL TABLE t USING json_each"},
        {"select", "SELECT load_extension('x')"},
    };
    for (const auto& c : cases) {
        const std::string which(c.command);
        bool ran = false;
        if (which == "execute") {
            ran = db_execute(*state_, Json::array({Json{{"sql", c.sql}}})).ok();
        } else if (which == "rows") {
            ran = db_select_rows(*state_, c.sql, Json::array()).ok();
        } else {
            ran = db_select(*state_, c.sql, Json::array()).ok();
        }
        EXPECT_FALSE(ran) << c.sql;
        // The setting table must still be readable after each case, which shows no key change took
        // effect on the open connection.
        auto still = db_select(*state_, "SELECT count(*) AS n FROM setting", Json::array());
        ASSERT_TRUE(still.ok()) << c.sql << ": " << still.error();
        // Running an analysis creates sqlite_stat1, so its absence shows the optimize texts did no
        // work even in part.
        EXPECT_TRUE(db_select(*state_, "SELECT name FROM sqlite_master WHERE name = 'sqlite_stat1'", Json::array())
                        ->empty())
            << c.sql;
    }
    EXPECT_EQ(fingerprint(), before);

    // The file on disk still opens with the data key alone.
    auto key = state_->get_data_key();
    ASSERT_TRUE(key.ok());
    // Opens the file on disk through a separate raw handle that has only the data key. The test
    // expects exec to answer an empty string for this count query.
    testing::RawDb reopened(data_file(), *key);
    EXPECT_EQ(reopened.exec("SELECT count(*) FROM setting"), "");

    // The host's own statements on the same connection are not affected.
    auto own = state_->with_connection([](sqlite3* db) -> Result<std::string> {
        auto rows = select_objects(db, "SELECT 1 AS one FROM pragma_table_info('setting') LIMIT 1", Json::array());
        if (!rows) return rows.failure();
        return rows->dump();
    });
    ASSERT_TRUE(own.ok()) << own.error();
    EXPECT_EQ(*own, R"([{"one":1}])");
}

TEST_F(GatewayTest, BatchRunsAllOrNothing) {
    // Two valid inserts commit together, giving the baseline for the failing batch below.
    ASSERT_TRUE(db_execute(*state_, Json::array({person("p1"), person("p2")})).ok());
    EXPECT_EQ(select("SELECT count(*) AS n FROM person").dump(), R"([{"n":2}])");

    const std::string before = fingerprint();
    // p3 alone is valid, but the CHECK failure on p4 rolls back the whole batch. The error is the
    // engine's message, passed through unchanged.
    Status failed = db_execute(*state_, Json::array({person("p3"), person("p4", "teen")}));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "CHECK constraint failed: kind IN ('adult', 'child', 'infant')");
    EXPECT_EQ(fingerprint(), before);
    EXPECT_EQ(select("SELECT count(*) AS n FROM person WHERE id IN ('p3', 'p4')").dump(), R"([{"n":0}])");

    // One text used many times in a batch, failing on a later use.
    EXPECT_EQ(db_execute(*state_, Json::array({person("p5"), person("p6"), person("p5")})).error(),
              "UNIQUE constraint failed: person.id");
    EXPECT_EQ(fingerprint(), before);
    // The same ids succeed once the duplicate is gone, which shows the failed batch left no p5 or
    // p6 behind.
    ASSERT_TRUE(db_execute(*state_, Json::array({person("p5"), person("p6"), person("p7")})).ok());
    EXPECT_EQ(select("SELECT group_concat(id) AS ids FROM (SELECT id FROM person ORDER BY id)").dump(),
              R"([{"ids":"p1,p2,p5,p6,p7"}])");
}

TEST_F(GatewayTest, BatchRefusalsAndEngineFailuresChangeNothing) {
    ASSERT_TRUE(db_execute(*state_, Json::array({person("p1")})).ok());
    // update_theme is a valid change placed beside each bad statement, before it in most cases and
    // after it in "create". An unchanged fingerprint therefore shows the valid change is not kept
    // either.
    const std::string before = fingerprint();
    const Json update_theme = {{"sql", "UPDATE setting SET value = ?1 WHERE id = 'theme'"}, {"params", {"dark"}}};
    struct Case {
        std::string name;
        Json statements;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"replace", Json::array({update_theme, {{"sql", "REPLACE INTO setting (id, value, created_at, updated_at) "
                                                        "VALUES ('a', 'b', 'c', 'd')"}}}),
         kChangesOnly},
        {"with", Json::array({update_theme, {{"sql", "WITH x AS (SELECT 1) DELETE FROM person"}}}), kChangesOnly},
        {"create", Json::array({{{"sql", "CREATE TABLE z (a)"}}, update_theme}), kChangesOnly},
        {"drop", Json::array({update_theme, {{"sql", "DROP TABLE person"}}}), kChangesOnly},
        {"pragma", Json::array({update_theme, {{"sql", "PRAGMA foreign_keys = OFF"}}}), kChangesOnly},
        {"select", Json::array({update_theme, {{"sql", "SELECT 1"}}}), kChangesOnly},
        {"comment first", Json::array({update_theme, {{"sql", "-- x\nDELETE FROM person"}}}), kChangesOnly},
        {"empty text", Json::array({update_theme, {{"sql", "  "}}}), kChangesOnly},
        {"list param", Json::array({update_theme, {{"sql", "DELETE FROM person WHERE id = ?1"}, {"params", {{1}}}}}),
         kValuesOnly},
        {"object param",
         Json::array({update_theme, {{"sql", "DELETE FROM person WHERE id = ?1"}, {"params", {Json::object()}}}}),
         kValuesOnly},
        {"second statement in a text",
         Json::array({update_theme, {{"sql", "DELETE FROM person WHERE id = 'x'; DELETE FROM setting"}}}),
         "Only one statement can be given in one SQL text."},
        {"foreign key", Json::array({update_theme, {{"sql", "INSERT INTO document (id, person_id, kind, created_at, "
                                                            "updated_at) VALUES ('d', 'nobody', 'visa', 'a', 'b')"}}}),
         "FOREIGN KEY constraint failed"},
        {"not null", Json::array({update_theme, {{"sql", "UPDATE person SET name = NULL"}}}),
         "NOT NULL constraint failed: person.name"},
        {"unique", Json::array({update_theme, person("p1")}), "UNIQUE constraint failed: person.id"},
        {"syntax", Json::array({update_theme, {{"sql", "DELETE FROM"}}}), "incomplete input"},
        {"returns rows", Json::array({update_theme, {{"sql", "DELETE FROM person RETURNING id"}}}),
         "A statement that changes data may not return rows."},
        {"parameter count", Json::array({update_theme, {{"sql", "DELETE FROM person WHERE id = ?1"}}}),
         "The statement takes 1 parameter but 0 were given."},
        {"no sql", Json::array({update_theme, {{"params", Json::array()}}}),
         "Each statement must be an object with its sql text."},
        {"not an object", Json::array({update_theme, "DELETE FROM person"}),
         "Each statement must be an object with its sql text."},
    };
    for (const Case& tc : cases) {
        EXPECT_EQ(db_execute(*state_, tc.statements).error(), tc.error) << tc.name;
        EXPECT_EQ(fingerprint(), before) << tc.name;
    }
}

TEST_F(GatewayTest, UpsertsLowerCaseAndLeftOutParamsPass) {
    // An upsert with ON CONFLICT passes because its first word is INSERT. It uses ?3 twice, so
    // three values match its three numbered parameters.
    Json upsert = {{"sql", "INSERT INTO setting (id, value, created_at, updated_at) VALUES (?1, ?2, ?3, ?3) "
                           "ON CONFLICT(id) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at"},
                   {"params", {"theme", "dark", "2026-03-01T00:00:00.000Z"}}};
    Json lower = {{"sql", "  update setting set value = 'IN2' where id = 'number_format'"}};
    // A leading newline is skipped before the first word, and null params are taken as no
    // parameters.
    Json with_null_params = {{"sql", "\nDELETE FROM setting WHERE id = 'nothing'"}, {"params", nullptr}};
    ASSERT_TRUE(db_execute(*state_, Json::array({upsert, lower, with_null_params})).ok());
    EXPECT_EQ(select("SELECT value, updated_at FROM setting WHERE id = 'theme'").dump(),
              R"([{"updated_at":"2026-03-01T00:00:00.000Z","value":"dark"}])");
    EXPECT_EQ(select("SELECT value FROM setting WHERE id = 'number_format'").dump(), R"([{"value":"IN2"}])");
    ASSERT_TRUE(db_execute(*state_, Json::array({person("p9", "child", Json::parse("0.5"))})).ok());
    // 0.5 is bound as a real and stored as a REAL.
    EXPECT_EQ(select("SELECT typeof(weight) AS t, weight AS w FROM person").dump(), R"([{"t":"real","w":0.5}])");
    // true is stored as 1.
    ASSERT_TRUE(db_execute(*state_, Json::array({{{"sql", "UPDATE person SET sort = ?1"}, {"params", {true}}}})).ok());
    // Every person row now has sort set to the integer 1.
    EXPECT_EQ(select("SELECT typeof(sort) AS t, sort AS s FROM person").dump(), R"([{"s":1,"t":"integer"}])");
}

TEST_F(GatewayTest, EmptyBatchAnswersNull) {
    // An empty batch succeeds and still raises the change counter from 0 to 1.
    EXPECT_TRUE(db_execute(*state_, Json::array()).ok());
    EXPECT_EQ(state_->data_changes(), 1u);
}

TEST_F(GatewayTest, CounterCountsEveryExecuteThatReachedTheConnection) {
    // The counter rises by one for each db_execute that reaches an open connection, whether it
    // commits, rolls back or is refused. Reads do not change it, and neither does a refused DELETE
    // sent through db_select.
    EXPECT_EQ(state_->data_changes(), 0u);
    ASSERT_TRUE(db_execute(*state_, Json::array({person("p1")})).ok());
    EXPECT_EQ(state_->data_changes(), 1u);
    EXPECT_FALSE(db_execute(*state_, Json::array({person("p1")})).ok());  // rolled back
    EXPECT_EQ(state_->data_changes(), 2u);
    EXPECT_FALSE(db_execute(*state_, Json::array({{{"sql", "DROP TABLE person"}}})).ok());  // refused
    EXPECT_EQ(state_->data_changes(), 3u);
    (void)db_select(*state_, "SELECT 1", Json::array());
    (void)db_select_rows(*state_, "SELECT 1", Json::array());
    (void)db_select(*state_, "DELETE FROM person", Json::array());
    EXPECT_EQ(state_->data_changes(), 3u);

    // A DbState built directly, without open_at_startup, has no connection. Execute fails with
    // "The database is not open." and leaves its counter at 0.
    DbState closed(data_dir() / "elsewhere", protection());
    EXPECT_EQ(db_execute(closed, Json::array()).error(), "The database is not open.");
    EXPECT_EQ(closed.data_changes(), 0u);
}

TEST_F(GatewayTest, CommandsWithoutAConnection) {
    DbState closed(data_dir() / "elsewhere", protection());
    // Once a failed status is recorded, every command reports that status's message in place of
    // the generic "not open" sentence.
    ASSERT_TRUE(closed.set_status(StatusRecord::failed("Could not read the data file: Is a directory")).ok());
    EXPECT_EQ(db_select(closed, "SELECT 1", Json::array()).error(), "Could not read the data file: Is a directory");
    EXPECT_EQ(db_select_rows(closed, "SELECT 1", Json::array()).error(), "Could not read the data file: Is a directory");
    EXPECT_EQ(db_execute(closed, Json::array()).error(), "Could not read the data file: Is a directory");
}

TEST_F(GatewayTest, FailedBatchLeavesNoTransactionOpen) {
    EXPECT_FALSE(db_execute(*state_, Json::array({person("p1"), person("p1")})).ok());
    // sqlite3_get_autocommit returns 0 while a transaction is open, so a non-zero value shows the
    // failed batch's rollback ended it.
    EXPECT_TRUE(state_->with_connection([](sqlite3* db) -> Status {
        if (sqlite3_get_autocommit(db) == 0) return fail("a transaction is still open");
        return ok_status();
    }).ok());
    // Inserting p1 again succeeds, so the rolled-back batch left neither the row nor a lock
    // behind.
    ASSERT_TRUE(db_execute(*state_, Json::array({person("p1")})).ok());
}

TEST_F(GatewayTest, RowObjectAndValuesForOtherSubsystems) {
    ASSERT_TRUE(db_execute(*state_, Json::array({person("p1")})).ok());
    Status read = state_->with_connection([](sqlite3* db) -> Status {
        // prepare_one hands back a statement that the caller steps and must finalize itself.
        auto prepared = prepare_one(db, "SELECT name, id, weight FROM person");
        if (!prepared) return prepared.failure();
        sqlite3_stmt* stmt = *prepared;
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW);
        // row_object sorts members by name, while row_values keeps the selected column order. The
        // weight bound as integer 1 reads back as 1.0, so the column stored it as a REAL.
        EXPECT_EQ(row_object(stmt).dump(), R"({"id":"p1","name":"Name p1","weight":1.0})");
        EXPECT_EQ(row_values(stmt).dump(), R"(["Name p1","p1",1.0])");
        sqlite3_finalize(stmt);
        return ok_status();
    });
    EXPECT_TRUE(read.ok());
}

}  // namespace
}  // namespace trekmoor::db
