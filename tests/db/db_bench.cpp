// The SQL gateway against the same work done directly on SQLite, on the "lifetime" data set
// (about 50,000 records) in an encrypted data file opened as start-up opens it.
//
// For every record table: db_select_rows of the whole table beside a direct prepared read
// of every column value; and one db_execute of 1,000 upserts beside the same upserts run
// directly (one transaction, one prepared statement). After the runs it prints the ratio of
// each gateway figure to its direct figure.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <variant>

#include "db/gateway.hpp"
#include "db/schema.hpp"
#include "db/startup.hpp"
#include "support/lifetime.hpp"

namespace {

using trekmoor::Json;
namespace db = trekmoor::db;
namespace ts = trekmoor::test_support;

// Shared by every benchmark: the temporary folder, the store opened on its "data" subfolder, the
// records written into it, and the prepared upsert batches.
struct Fixture {
    std::filesystem::path dir;
    std::shared_ptr<db::DbState> state;
    std::vector<ts::Record> records;
    Json upserts[2];  // two alternating batches of 1,000 upserts, so every run changes rows
};

// Built on the first call only, because the function-local static is initialised once; each later
// call returns the same object. Nothing here deletes it. main builds it before any timing starts,
// so the setup cost stays out of the figures.
Fixture& fixture() {
    static Fixture* f = [] {
        auto* made = new Fixture;
        std::string pattern = (std::filesystem::temp_directory_path() / "trekmoor-bench-XXXXXX").string();
        // mkdtemp rewrites the trailing XXXXXX in the buffer itself and returns that buffer, which
        // is why the string's own data is passed.
        made->dir = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(made->dir / "data");
        made->state = db::open_at_startup(made->dir / "data", trekmoor::platform::KeyProtection(made->dir / "config"));
        made->records = ts::make_lifetime({1, 50000});
        // All records are inserted inside a single with_connection call on the store's connection.
        trekmoor::Status filled = made->state->with_connection(
            [&](sqlite3* conn) { return ts::insert_all(conn, made->records); });
        // Without the data set every figure would be meaningless, so the process stops at once.
        if (!filled.ok()) {
            std::fprintf(stderr, "could not fill the data set: %s\n", filled.error().c_str());
            std::exit(1);
        }
        std::size_t n = 0;
        for (int variant = 0; variant < 2; ++variant) made->upserts[variant] = Json::array();
        for (const ts::Record& r : made->records) {
            // Takes the first 1,000 "expense" records in data-set order; once n reaches 1,000,
            // every later record is passed over.
            if (r.table != "expense" || n == 1000) continue;
            // Each chosen record gives one statement to each batch. The batches differ only in
            // note and updated_at, so running them alternately always writes new values.
            for (int variant = 0; variant < 2; ++variant) {
                ts::Record changed = r;
                changed.row["note"] = variant == 0 ? "checked against the card statement" : "paid in cash at the hotel";
                changed.row["updated_at"] = variant == 0 ? "2026-05-01T10:00:00.000Z" : "2026-05-02T10:00:00.000Z";
                made->upserts[variant].push_back(ts::upsert_statement(changed));
            }
            ++n;
        }
        return made;
    }();
    return *f;
}

// ---- reads ----------------------------------------------------------------------------

void BM_GatewayRead(benchmark::State& st, std::string table) {
    Fixture& f = fixture();
    const std::string sql = "SELECT * FROM " + table;
    std::size_t rows = 0;
    for (auto _ : st) {
        auto result = db::db_select_rows(*f.state, sql, Json::array());
        if (!result.ok()) st.SkipWithError(result.error().c_str());
        // Only the last iteration's count is kept; it is the same on every pass because the table
        // does not change between reads.
        rows = (*result)["rows"].size();
        benchmark::DoNotOptimize(result);
    }
    st.counters["rows"] = static_cast<double>(rows);
}

using Value = std::variant<std::monostate, std::int64_t, double, std::string>;

void BM_DirectRead(benchmark::State& st, std::string table) {
    Fixture& f = fixture();
    const std::string sql = "SELECT * FROM " + table;
    std::size_t rows = 0;
    for (auto _ : st) {
        // Both containers are rebuilt on each iteration, so allocating them is part of the
        // measured work, just as it is for the gateway.
        std::vector<std::string> names;
        std::vector<std::vector<Value>> out;
        trekmoor::Status read = f.state->with_connection([&](sqlite3* conn) -> trekmoor::Status {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(conn, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
                return trekmoor::fail(sqlite3_errmsg(conn));
            }
            const int n = sqlite3_column_count(stmt);
            for (int i = 0; i < n; ++i) names.emplace_back(sqlite3_column_name(stmt, i));
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                std::vector<Value> row;
                row.reserve(static_cast<std::size_t>(n));
                for (int i = 0; i < n; ++i) {
                    // Integers, reals and text keep their own type; any other column type, NULL
                    // included, becomes the empty alternative.
                    switch (sqlite3_column_type(stmt, i)) {
                        case SQLITE_INTEGER: row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt, i))); break;
                        case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(stmt, i)); break;
                        case SQLITE_TEXT:
                            // sqlite3_column_text is called before sqlite3_column_bytes, so the
                            // byte count matches the UTF-8 text just fetched, and a length is
                            // never looked for with strlen.
                            row.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                                                         static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))));
                            break;
                        default: row.emplace_back(); break;
                    }
                }
                out.push_back(std::move(row));
            }
            sqlite3_finalize(stmt);
            return trekmoor::ok_status();
        });
        if (!read.ok()) st.SkipWithError(read.error().c_str());
        rows = out.size();
        benchmark::DoNotOptimize(out);
    }
    st.counters["rows"] = static_cast<double>(rows);
}

// The same read producing the same JSON result form (columns and rows of JSON values),
// written directly against the engine: no lock, no statement checks, no text validation.
void BM_DirectReadJson(benchmark::State& st, std::string table) {
    Fixture& f = fixture();
    const std::string sql = "SELECT * FROM " + table;
    std::size_t rows = 0;
    for (auto _ : st) {
        Json answer;
        trekmoor::Status read = f.state->with_connection([&](sqlite3* conn) -> trekmoor::Status {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(conn, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
                return trekmoor::fail(sqlite3_errmsg(conn));
            }
            const int n = sqlite3_column_count(stmt);
            Json columns = Json::array();
            for (int i = 0; i < n; ++i) columns.push_back(sqlite3_column_name(stmt, i));
            Json::array_t out;
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                Json::array_t row;
                row.reserve(static_cast<std::size_t>(n));
                for (int i = 0; i < n; ++i) {
                    switch (sqlite3_column_type(stmt, i)) {
                        case SQLITE_INTEGER: row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt, i))); break;
                        case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(stmt, i)); break;
                        case SQLITE_TEXT:
                            row.emplace_back(std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                                                              static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))));
                            break;
                        default: row.emplace_back(nullptr); break;
                    }
                }
                out.emplace_back(std::move(row));
            }
            sqlite3_finalize(stmt);
            // Same shape as the gateway's answer, with "columns" and "rows", so both sides build
            // comparable JSON.
            answer = Json{{"columns", std::move(columns)}, {"rows", std::move(out)}};
            return trekmoor::ok_status();
        });
        if (!read.ok()) st.SkipWithError(read.error().c_str());
        rows = answer["rows"].size();
        benchmark::DoNotOptimize(answer);
    }
    st.counters["rows"] = static_cast<double>(rows);
}

// ---- one batch of 1,000 upserts --------------------------------------------------------

void BM_GatewayUpserts(benchmark::State& st) {
    Fixture& f = fixture();
    // Flips 0, 1, 0, ... so that consecutive runs write different values.
    int variant = 0;
    for (auto _ : st) {
        trekmoor::Status done = db::db_execute(*f.state, f.upserts[variant]);
        if (!done.ok()) st.SkipWithError(done.error().c_str());
        variant ^= 1;
    }
}

// The JSON parameters are converted to native values before the timed loop, so only binding and
// stepping are measured.
void BM_DirectUpserts(benchmark::State& st) {
    Fixture& f = fixture();
    // The values as the direct code would hold them.
    std::vector<std::vector<Value>> values[2];
    for (int v = 0; v < 2; ++v) {
        for (const Json& s : f.upserts[v]) {
            std::vector<Value> row;
            for (const Json& p : s["params"]) {
                // Integers are tested before the general number check so that they bind as int64
                // rather than double; any parameter that is not null or a number is read as a
                // string.
                if (p.is_null()) row.emplace_back();
                else if (p.is_number_integer()) row.emplace_back(p.get<std::int64_t>());
                else if (p.is_number()) row.emplace_back(p.get<double>());
                else row.emplace_back(p.get<std::string>());
            }
            values[v].push_back(std::move(row));
        }
    }
    // The SQL text of the first statement is prepared once and used for every row in both batches.
    const std::string sql = f.upserts[0][0]["sql"].get<std::string>();
    int variant = 0;
    for (auto _ : st) {
        trekmoor::Status done = f.state->with_connection([&](sqlite3* conn) -> trekmoor::Status {
            // One transaction around all 1,000 rows, so there is a single commit per run.
            sqlite3_exec(conn, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(conn, sql.c_str(), -1, &stmt, nullptr);
            for (const auto& row : values[variant]) {
                // SQLite parameter indexes start at 1.
                int i = 1;
                for (const Value& v : row) {
                    if (std::holds_alternative<std::monostate>(v)) sqlite3_bind_null(stmt, i);
                    else if (auto* n = std::get_if<std::int64_t>(&v)) sqlite3_bind_int64(stmt, i, *n);
                    else if (auto* d = std::get_if<double>(&v)) sqlite3_bind_double(stmt, i, *d);
                    else {
                        const auto& s = std::get<std::string>(v);
                        // SQLITE_TRANSIENT makes SQLite take its own copy of the text, so the
                        // string's lifetime does not matter once the bind returns.
                        sqlite3_bind_text(stmt, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
                    }
                    ++i;
                }
                if (sqlite3_step(stmt) != SQLITE_DONE) {
                    // The message is copied first, because finalize and rollback may replace the
                    // connection's error text.
                    std::string error = sqlite3_errmsg(conn);
                    sqlite3_finalize(stmt);
                    sqlite3_exec(conn, "ROLLBACK", nullptr, nullptr, nullptr);
                    return trekmoor::fail(error);
                }
                // Reset lets the same statement be stepped for the next row. Each row binds every
                // one of its parameters again.
                sqlite3_reset(stmt);
            }
            sqlite3_finalize(stmt);
            if (sqlite3_exec(conn, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
                return trekmoor::fail(sqlite3_errmsg(conn));
            }
            return trekmoor::ok_status();
        });
        if (!done.ok()) st.SkipWithError(done.error().c_str());
        variant ^= 1;
    }
}

// Keeps every run's time so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Stores only plain iteration runs that finished without error, keyed by name, as adjusted
    // wall and CPU time in the unit each benchmark was registered with. A later run with the same
    // name replaces an earlier one. The runs are then passed to the normal console output.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times_[run.benchmark_name()] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Each line compares one gateway figure with its direct counterpart. The target is 1.3 for
    // reads and 1.5 for the upsert batch, and a line is marked "over" when the wall-clock ratio
    // exceeds it.
    void print_ratios() const {
        std::printf("\nGateway against direct work (milliseconds; ratios of wall-clock and of CPU time)\n");
        header("direct reads into native values");
        for (const auto& table : db::kRecordTables) {
            print_one("read " + std::string(table), "BM_GatewayRead/" + std::string(table),
                      "BM_DirectRead/" + std::string(table), 1.3);
        }
        // "all tables" sums over a name prefix. "BM_DirectRead/" does not match
        // "BM_DirectReadJson/expense", because the slash comes straight after "Read".
        print_one("all tables", "BM_GatewayRead/", "BM_DirectRead/", 1.3);
        header("direct reads into the same JSON result");
        for (const auto& table : db::kRecordTables) {
            print_one("read " + std::string(table), "BM_GatewayRead/" + std::string(table),
                      "BM_DirectReadJson/" + std::string(table), 1.3);
        }
        print_one("all tables", "BM_GatewayRead/", "BM_DirectReadJson/", 1.3);
        header("one batch");
        print_one("1,000 upserts", "BM_GatewayUpserts", "BM_DirectUpserts", 1.5);
    }

private:
    static void header(const char* title) {
        std::printf("\n%s\n%-22s %10s %10s %10s %10s %8s %8s %7s\n", title, "work", "gw wall", "direct", "gw cpu",
                    "direct", "ratio", "cpu", "target");
    }
    void print_one(const std::string& label, const std::string& gateway, const std::string& direct, double target) const {
        auto g = find(gateway);
        auto d = find(direct);
        // A line is skipped when either figure is missing (-1) or a direct figure is zero, which
        // also avoids dividing by zero.
        if (g.first < 0 || d.first <= 0 || d.second <= 0) return;
        // Worked example: gateway 13.0 ms against direct 10.0 ms gives 1.30, which meets the 1.3
        // target. Against 13.1 ms the ratio is 1.31 and the line is marked "over".
        const double wall = g.first / d.first;
        const double cpu = g.second / d.second;
        std::printf("%-22s %10.3f %10.3f %10.3f %10.3f %8.2f %8.2f %7.1f%s\n", label.c_str(), g.first, d.first, g.second,
                    d.second, wall, cpu, target, wall <= target ? "" : "  over");
    }
    // One benchmark's times, or the sum over every benchmark whose name starts with a prefix
    // ending in "/".
    std::pair<double, double> find(const std::string& name) const {
        // A name ending in "/" is a prefix. Every stored name that starts with it (rfind at
        // position 0) is added into the total, and a total of zero is reported as missing.
        if (!name.empty() && name.back() == '/') {
            std::pair<double, double> sum{0, 0};
            for (const auto& [n, t] : times_) {
                if (n.rfind(name, 0) == 0) sum = {sum.first + t.first, sum.second + t.second};
            }
            return sum.first > 0 ? sum : std::make_pair(-1.0, -1.0);
        }
        // Any other name must match exactly; if it is absent, the pair is -1, -1.
        auto it = times_.find(name);
        return it == times_.end() ? std::make_pair(-1.0, -1.0) : it->second;
    }
    std::map<std::string, std::pair<double, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
    // The names built here are the exact strings print_ratios later looks up. Read benchmarks are
    // registered in three forms for each record table.
    for (const auto& table : db::kRecordTables) {
        const std::string t(table);
        benchmark::RegisterBenchmark(("BM_GatewayRead/" + t).c_str(), BM_GatewayRead, t)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_DirectRead/" + t).c_str(), BM_DirectRead, t)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_DirectReadJson/" + t).c_str(), BM_DirectReadJson, t)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_GatewayUpserts", BM_GatewayUpserts)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_DirectUpserts", BM_DirectUpserts)->Unit(benchmark::kMillisecond);

    // Initialize runs after registration so that filter arguments can see every registered
    // benchmark. Any argument it does not recognise ends the program with status 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Building the fixture here keeps the setup out of the first benchmark's time, and lets the
    // data-set sizes print first.
    Fixture& f = fixture();
    std::printf("lifetime data set: %zu records\n", f.records.size());
    for (const auto& [table, count] : ts::count_by_table(f.records)) std::printf("  %-16s %6zu\n", table.c_str(), count);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    // The store is released before its folder is removed, so its connection closes before the
    // files go.
    f.state.reset();
    std::error_code ec;
    // The error_code overload is used so that a failed clean-up does not throw after the results
    // are printed.
    std::filesystem::remove_all(f.dir, ec);
    return 0;
}
