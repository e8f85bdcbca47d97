// The "lifetime" data set: what a household gathers over years of use, about 50,000 records
// over the sixteen record tables in realistic proportions (most of them expenses, checklist
// items and plans), deterministic for a seed. Benchmarks and tests of the data store, backups
// and sync use it (reads, batches, backups, sync snapshots and merges).
//
// Rows are valid against schema version 14: every reference points at an existing row,
// every CHECK holds; about 3 % of the records are deleted (deleted_at set).
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace trekmoor::test_support {

struct LifetimeOptions {
    std::uint64_t seed = 1;
    // Roughly how many records to make; the trip count follows from it (about 190 records
    // per trip with everything around it).
    std::size_t target_records = 50000;
};

struct Record {
    std::string table;
    Json row;  // an object with every column of the table, in table order
};

// The records in an order that satisfies foreign keys (the sync order of tables). The seed
// rows of a new data file (settings, categories, templates and their items) are not repeated;
// the data set references the seeded categories and templates and adds its own.
std::vector<Record> make_lifetime(const LifetimeOptions& options = {});

// Records per table.
std::map<std::string, std::size_t> count_by_table(const std::vector<Record>& records);

// One INSERT statement for a record: {"sql": "INSERT INTO t (a, b) VALUES (?1, ?2)",
// "params": [...]}, ready for db_execute.
Json insert_statement(const Record& record);

// An upsert that sets every column but id from the record
// ("INSERT ... ON CONFLICT(id) DO UPDATE SET a = excluded.a, ...").
Json upsert_statement(const Record& record);

// Inserts every record directly on a connection in one transaction.
Status insert_all(sqlite3* db, const std::vector<Record>& records);

// A small deterministic random source (the same sequence on every platform).
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E5Full) {}
    std::uint64_t next();
    // 0 <= n < bound
    std::uint64_t below(std::uint64_t bound) { return bound == 0 ? 0 : next() % bound; }
    std::int64_t between(std::int64_t lo, std::int64_t hi) {  // inclusive
        return lo + static_cast<std::int64_t>(below(static_cast<std::uint64_t>(hi - lo + 1)));
    }
    bool chance(unsigned percent) { return below(100) < percent; }
    template <class T>
    const T& pick(const std::vector<T>& items) {
        return items[below(items.size())];
    }

private:
    std::uint64_t state_;
};

}  // namespace trekmoor::test_support
