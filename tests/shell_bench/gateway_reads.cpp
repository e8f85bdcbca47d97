// The reference of the interface's load benchmark: the same work done in-process, through the
// SQL gateway on a data file opened as start-up opens it, with no carrier and no page.
//
//   gateway_reads WORK.json [seed] [records] [rounds]
//
// WORK.json is {"purge": [statements], "reads": [sql texts]}: the store's start-up purge and its
// table reads, written by the benchmark from the interface's own statement builders. The tool
// fills a new data file with the "lifetime" data set of the seed, then prints:
//   - the purge as one db_execute (once: later ones find nothing to purge),
//   - the reads run one after the other through db_select_rows (median over the rounds),
//   - the same reads each followed by writing its answer as JSON text, as a carrier sends it;
//   - the reads written straight as JSON text (db_select_rows_written), as the command answers.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "db/gateway.hpp"
#include "db/startup.hpp"
#include "platform/key_protection.hpp"
#include "support/lifetime.hpp"
#include "support/temp_dir.hpp"

namespace {

using trekmoor::Json;
namespace db = trekmoor::db;
namespace ts = trekmoor::test_support;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> xs) {
    std::sort(xs.begin(), xs.end());
    const std::size_t mid = xs.size() / 2;
    return xs.size() % 2 != 0 ? xs[mid] : (xs[mid - 1] + xs[mid]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s WORK.json [seed] [records] [rounds]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Json work = Json::parse(text, nullptr, false);
    if (!work.is_object() || !work.contains("purge") || !work.contains("reads")) {
        std::fprintf(stderr, "%s is not a list of purge statements and reads\n", argv[1]);
        return 2;
    }
    ts::LifetimeOptions options;
    if (argc > 2) options.seed = std::strtoull(argv[2], nullptr, 10);
    if (argc > 3) options.target_records = std::strtoull(argv[3], nullptr, 10);
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 7;

    ts::TempDir tmp;
    std::filesystem::create_directories(tmp.path() / "data");
    auto state = db::open_at_startup(tmp.path() / "data", trekmoor::platform::KeyProtection(tmp.path() / "config"));
    const auto records = ts::make_lifetime(options);
    trekmoor::Status filled = state->with_connection([&](sqlite3* conn) { return ts::insert_all(conn, records); });
    if (!filled.ok()) {
        std::fprintf(stderr, "could not fill the data set: %s\n", filled.error().c_str());
        return 1;
    }

    const auto purge_start = Clock::now();
    trekmoor::Status purged = db::db_execute(*state, work["purge"]);
    const double purge_ms = ms_since(purge_start);
    if (!purged.ok()) {
        std::fprintf(stderr, "the purge failed: %s\n", purged.error().c_str());
        return 1;
    }

    std::vector<double> reads;
    std::vector<double> reads_written;
    std::vector<double> reads_text;
    std::size_t rows = 0;
    std::size_t bytes = 0;
    for (int round = 0; round < rounds; ++round) {
        for (bool write : {false, true}) {
            rows = 0;
            bytes = 0;
            const auto start = Clock::now();
            for (const Json& sql : work["reads"]) {
                auto answer = db::db_select_rows(*state, sql.get<std::string>(), Json::array());
                if (!answer.ok()) {
                    std::fprintf(stderr, "a read failed: %s\n", answer.error().c_str());
                    return 1;
                }
                rows += (*answer)["rows"].size();
                if (write) bytes += answer->dump(-1, ' ', false, Json::error_handler_t::replace).size();
            }
            (write ? reads_written : reads).push_back(ms_since(start));
        }
        const auto start = Clock::now();
        for (const Json& sql : work["reads"]) {
            auto answer = db::db_select_rows_written(*state, sql.get<std::string>(), Json::array());
            if (!answer.ok()) {
                std::fprintf(stderr, "a read failed: %s\n", answer.error().c_str());
                return 1;
            }
        }
        reads_text.push_back(ms_since(start));
    }
    std::printf("in-process purge through the gateway:           %.0f ms\n", purge_ms);
    std::printf("in-process reads of the %zu tables (gateway):    median %.0f ms (min %.0f, max %.0f), %zu rows\n",
                work["reads"].size(), median(reads), *std::min_element(reads.begin(), reads.end()),
                *std::max_element(reads.begin(), reads.end()), rows);
    std::printf("the same reads written as JSON text:            median %.0f ms (min %.0f, max %.0f), %.1f MiB\n",
                median(reads_written), *std::min_element(reads_written.begin(), reads_written.end()),
                *std::max_element(reads_written.begin(), reads_written.end()),
                static_cast<double>(bytes) / (1024.0 * 1024.0));
    std::printf("the reads written straight as JSON text:        median %.0f ms (min %.0f, max %.0f)\n",
                median(reads_text), *std::min_element(reads_text.begin(), reads_text.end()),
                *std::max_element(reads_text.begin(), reads_text.end()));
    return 0;
}
