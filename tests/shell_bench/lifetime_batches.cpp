// Writes the "lifetime" data set as a JSON list of db_execute batches (each a list of
// {"sql", "params"} INSERT statements, in foreign-key order), for loading through the bridge.
//   lifetime_batches OUT.json [seed] [records] [statements per batch]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/lifetime.hpp"

namespace ts = trekmoor::test_support;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT.json [seed] [records] [per-batch]\n", argv[0]);
        return 2;
    }
    ts::LifetimeOptions options;
    if (argc > 2) options.seed = std::strtoull(argv[2], nullptr, 10);
    if (argc > 3) options.target_records = std::strtoull(argv[3], nullptr, 10);
    const std::size_t per_batch = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 5000;

    const auto records = ts::make_lifetime(options);
    trekmoor::Json batches = trekmoor::Json::array();
    trekmoor::Json batch = trekmoor::Json::array();
    for (const auto& record : records) {
        batch.push_back(ts::insert_statement(record));
        if (batch.size() >= per_batch) {
            batches.push_back(std::move(batch));
            batch = trekmoor::Json::array();
        }
    }
    if (!batch.empty()) batches.push_back(std::move(batch));

    std::ofstream out(argv[1], std::ios::binary);
    out << batches.dump();
    if (!out) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    std::printf("%zu records in %zu batches\n", records.size(), batches.size());
    for (const auto& [table, count] : ts::count_by_table(records)) std::printf("  %-16s %6zu\n", table.c_str(), count);
    return 0;
}
