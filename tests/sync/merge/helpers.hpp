// Small builders shared by the merge and apply tests: records and change sets from JSON
// text, and a migrated database on a fresh connection.
#pragma once

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/schema.hpp"
#include "sync/merge/merge.hpp"
#include "sync/merge/record.hpp"
#include "sync/merge/snapshot.hpp"

namespace trekmoor::sync::testing {

// Parses the JSON text and converts it with a NamePool local to this call, which goes out of scope
// when the function returns.
inline Record rec(const std::string& json_text) {
    NamePool pool;
    return record_from_json(Json::parse(json_text), pool);
}

// The key's id is read from the record's own "id" member through text_or_empty, so the key and the
// record agree unless that member is absent or not text.
inline Change upsert(std::string table, const std::string& json_text) {
    Record r = rec(json_text);
    std::string id(r.text_or_empty("id"));
    return Change{Key{std::move(table), std::move(id)}, std::move(r)};
}

// An upsert under an explicit key, whatever the record's own id says.
inline Change upsert_as(std::string table, std::string id, const std::string& json_text) {
    return Change{Key{std::move(table), std::move(id)}, rec(json_text)};
}

// A change whose record is std::nullopt stands for a delete of that key; merge and wire output
// show it as null.
inline Change removal(std::string table, std::string id) { return Change{Key{std::move(table), std::move(id)}, std::nullopt}; }

// A change set from changes in any order.
inline ChangeSet changes(std::vector<Change> list) {
    // Sorts by key so callers may list changes in any order; the wire strings the tests expect are
    // in key order. std::sort is not stable, so the order of two changes with one key is
    // unspecified.
    std::sort(list.begin(), list.end(), [](const Change& a, const Change& b) { return a.key < b.key; });
    return list;
}

// Each entry's key pairs the given table with the record's "id" text; the entries are then handed
// to Snapshot::from_entries in list order.
inline Snapshot snap(std::vector<std::pair<std::string, std::string>> table_and_json) {
    std::vector<Entry> entries;
    for (auto& [table, text] : table_and_json) {
        Record r = rec(text);
        entries.push_back(Entry{Key{table, std::string(r.text_or_empty("id"))}, std::move(r)});
    }
    return Snapshot::from_entries(std::move(entries));
}

// Tests compare records through canonical_text, so two records built from JSON with different
// member order can still be checked for equality as strings.
inline std::string text(const Record& r) { return canonical_text(r); }

// The wire form as compact text, for readable comparisons.
inline std::string wire(const ChangeSet& c) { return encode_changes(c).dump(); }

// A fresh in-memory database at the current schema with foreign keys on.
class TestDb {
public:
    // Foreign keys are switched on before migrate, so the migration and every later statement run
    // with the constraints enforced. Open failure and a migrate error both throw, and the test
    // using it fails.
    TestDb() {
        if (sqlite3_open(":memory:", &db_) != SQLITE_OK) throw std::runtime_error("open");
        exec("PRAGMA foreign_keys = ON");
        auto migrated = db::migrate(db_);
        if (!migrated) throw std::runtime_error(migrated.error());
    }
    // The copy operations are deleted so that exactly one object closes this handle.
    ~TestDb() { sqlite3_close_v2(db_); }
    TestDb(const TestDb&) = delete;
    TestDb& operator=(const TestDb&) = delete;

    sqlite3* get() const { return db_; }

    // On failure the engine's message, or "?" when it gives none, is freed and rethrown with the
    // SQL appended, so a failing test shows which statement broke.
    void exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message ? message : "?";
            sqlite3_free(message);
            throw std::runtime_error(text + " in: " + sql);
        }
    }
    // Runs sql, answering "" or the engine's text.
    std::string try_exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return "";
        std::string text = message ? message : "?";
        sqlite3_free(message);
        return text;
    }
    // The first column of every row, as text ("NULL" for null).
    std::vector<std::string> column(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        // The loop ends at the first step that does not return a row. Only column 0 is read, and a
        // null value becomes the text "NULL".
        while (sqlite3_step(st) == SQLITE_ROW) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            out.emplace_back(t ? t : "NULL");
        }
        // The statement is finalized on the normal path after all rows are read.
        sqlite3_finalize(st);
        return out;
    }
    std::string one(const std::string& sql) {
        auto c = column(sql);
        return c.empty() ? "<none>" : c.front();
    }
    // The table and the condition are spliced into the SQL as given; the default "1" counts every
    // row. std::stol throws if the result is not a number.
    long count(const std::string& table, const std::string& where = "1") {
        return std::stol(one("SELECT count(*) FROM " + table + " WHERE " + where));
    }

private:
    sqlite3* db_ = nullptr;
};

// Common rows, with fixed timestamps.
inline constexpr const char* kT0 = "2026-01-01T00:00:00.000Z";

// Builds an INSERT with fixed dates and currencies, where created_at is always kT0. The id, name
// and updated arguments are placed inside single quotes without escaping.
inline std::string trip_sql(const std::string& id, const std::string& name = "Trip", const std::string& updated = kT0) {
    return "INSERT INTO trip (id, name, start_date, end_date, home_currency, main_currency, color, created_at, "
           "updated_at) VALUES ('" + id + "', '" + name + "', '2026-02-01', '2026-02-05', 'INR', 'EUR', '#123456', '" +
           kT0 + "', '" + updated + "')";
}
// geoname and deleted are pasted in as raw SQL expressions, so callers pass NULL, a number, or a
// literal that already has its quotes.
inline std::string city_sql(const std::string& id, const std::string& geoname = "NULL", const std::string& updated = kT0,
                            const std::string& deleted = "NULL") {
    return "INSERT INTO city (id, name, country, tz, geoname_id, created_at, updated_at, deleted_at) VALUES ('" + id +
           "', 'Kochi', 'IN', 'Asia/Kolkata', " + geoname + ", '" + kT0 + "', '" + updated + "', " + deleted + ")";
}
// city and from_city are raw SQL too, so a city reference must be passed with its own quotes, for
// example "'c1'".
inline std::string item_sql(const std::string& id, const std::string& trip, const std::string& city = "NULL",
                            const std::string& from_city = "NULL") {
    return "INSERT INTO item (id, trip_id, type, title, city_id, from_city_id, start_local, start_tz, end_local, "
           "end_tz, created_at, updated_at) VALUES ('" + id + "', '" + trip + "', 'stay', 'Hotel', " + city + ", " +
           from_city + ", '2026-02-01T14:00', 'Asia/Kolkata', '2026-02-02T11:00', 'Asia/Kolkata', '" + kT0 + "', '" +
           kT0 + "')";
}

}  // namespace trekmoor::sync::testing
