// Timed run of syncs between two real processes on loopback, beside the bare work:
//   - a first sync (merge mode) of the lifetime data set (about 50,000 records) held by the
//     phone into an empty PC, beside a bare bulk insert of the same rows and a bare
//     take_snapshot of them;
//   - an incremental sync of 10 changed records, beside two bare take_snapshots.
// Prints times, ratios and the peak memory of both processes. Not a test: run it by hand.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>

#include "db/file.hpp"
#include "session_harness.hpp"
#include "support/host.hpp"
#include "support/lifetime.hpp"
#include "support/ports.hpp"
#include "sync/apply/apply.hpp"
#include "sync/merge/snapshot.hpp"
#include "sync/merge/wire_text.hpp"
#include "sync/net/socket.hpp"

using namespace trekmoor;
using namespace trekmoor::sync;
using namespace trekmoor::sync::testing;
using test_support::free_port_base;
using test_support::Host;
using test_support::TempDir;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Peak resident memory of a process, in MiB.
double peak_mib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

db::Connection open_with_key(Host& app) {
    auto key = db::normalize_key(app.ok("encryption_key").get<std::string>());
    auto c = db::open_database(app.data_dir() / "travel.db", *key);
    if (!c.ok()) throw std::runtime_error(c.error());
    return std::move(*c);
}

}  // namespace

int main() {
    const auto records = test_support::make_lifetime({1, 50000});
    std::printf("lifetime data set: %zu records\n", records.size());
    TempDir folder;

    // ---- bare work, in this process, on a data file like the real one ----------------------
    const std::string key = db::make_data_key();
    auto bare = db::open_data_file(folder.path() / "bare.db", key);
    if (!bare.ok()) {
        std::fprintf(stderr, "%s\n", bare.error().c_str());
        return 1;
    }
    auto t = Clock::now();
    if (auto r = test_support::insert_all(bare->get(), records); !r.ok()) {
        std::fprintf(stderr, "%s\n", r.error().c_str());
        return 1;
    }
    const double bare_insert = ms_since(t);
    std::vector<double> snaps;
    std::size_t snapshot_size = 0;
    for (int i = 0; i < 5; ++i) {
        t = Clock::now();
        auto s = take_snapshot(bare->get());
        snaps.push_back(ms_since(t));
        snapshot_size = s->size();
    }
    const double bare_snapshot = median(snaps);
    std::printf("bare bulk insert            %9.1f ms\n", bare_insert);
    std::printf("bare take_snapshot (%zu)  %9.1f ms\n", snapshot_size, bare_snapshot);
    if (std::getenv("SYNC_BENCH_STEPS") != nullptr) {
        // The steps of a sync one by one, on the same data.
        auto step = [](const char* what, auto&& fn) {
            auto t0 = Clock::now();
            fn();
            std::printf("  step %-28s %9.1f ms\n", what, ms_since(t0));
        };
        sqlite3* db = bare->get();
        Snapshot s = *take_snapshot(db);
        std::string digest;
        ChangeSet all;
        Json wire_form;
        std::string text;
        step("digest_snapshot", [&] { digest = digest_snapshot(s); });
        step("all_as_upserts", [&] { all = all_as_upserts(s); });
        step("encode_changes", [&] { wire_form = encode_changes(all); });
        step("dump", [&] { text = wire_form.dump(); });
        step("parse", [&] { wire_form = Json::parse(text); });
        step("decode_changes", [&] { all = *decode_changes(wire_form); });
        step("message_with_changes", [&] { text = message_with_changes(Json{{"t", "changes"}}, "rows", all); });
        step("parse_message_with_changes", [&] { all = *parse_message_with_changes(text, "rows", 128)->changes; });
        step("check_changes", [&] { all = *check_changes(db, all); });
        step("diff_snapshots (equal)", [&] { (void)diff_snapshots(s, s); });
        step("apply_to_snapshot", [&] { (void)apply_to_snapshot(s, {}); });
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        step("write_snapshot (whole)", [&] { (void)write_snapshot(db, "peer", "t1", std::nullopt, s); });
        step("write_snapshot (by difference)", [&] { (void)write_snapshot(db, "peer", "t2", PreviousSnapshot{"t1", s}, s); });
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        step("load_snapshot", [&] { (void)load_snapshot(db, "peer", "t1"); });
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        step("apply_changes (nothing)", [&] { (void)apply_changes(db, {}); });
        step("dedupe_cities", [&] { (void)dedupe_cities(db); });
        step("delete old snapshot rows", [&] {
            sqlite3_exec(db, "DELETE FROM sync_base WHERE peer = 'peer' AND token <> 't2'", nullptr, nullptr, nullptr);
        });
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    // ---- two processes -------------------------------------------------------------------------
    const std::uint16_t base = free_port_base();
    Host pc(folder.path() / "pc", Host::Options{false, base, "BenchPC", {}});
    Host phone(folder.path() / "phone", Host::Options{true, base, "BenchPhone", {}});
    const Json code = pc.ok("sync_start_pairing");
    phone.ok("sync_pair", Json{{"address", "127.0.0.1:" + std::to_string(base)}, {"code", code["code"]}});
    {
        db::Connection c = open_with_key(phone);
        if (auto r = test_support::insert_all(c.get(), records); !r.ok()) {
            std::fprintf(stderr, "%s\n", r.error().c_str());
            return 1;
        }
    }
    const double phone_base_mib = peak_mib(phone.pid());
    const double pc_base_mib = peak_mib(pc.pid());

    t = Clock::now();
    auto [status, outcome] = phone.call("sync_now", Json{{"mode", "merge"}, {"auto", false}});
    const double first = ms_since(t);
    if (status != 200) {
        std::fprintf(stderr, "first sync failed: %s\n", outcome.dump().c_str());
        return 1;
    }
    const double phone_peak = peak_mib(phone.pid());
    const double pc_peak = peak_mib(pc.pid());
    std::printf("\nfirst sync, merge mode      %9.1f ms   (%s)\n", first, outcome.dump().c_str());
    std::printf("  bare work (insert + snapshot) %6.1f ms   ratio %.2f (target <= 3)\n", bare_insert + bare_snapshot,
                first / (bare_insert + bare_snapshot));
    std::printf("  peak memory: phone %.0f MiB (before the sync %.0f), PC %.0f MiB (before %.0f)\n", phone_peak,
                phone_base_mib, pc_peak, pc_base_mib);

    // ---- incremental syncs of 10 changes ---------------------------------------------------------
    const Json ids = phone.select("SELECT id FROM expense ORDER BY id LIMIT 10");
    std::vector<double> incremental;
    for (int round = 0; round < 5; ++round) {
        Json batch = Json::array();
        for (const Json& row : ids)
            batch.push_back(Json{{"sql", "UPDATE expense SET note = ?2, updated_at = ?3 WHERE id = ?1"},
                                 {"params", Json::array({row["id"], "round " + std::to_string(round),
                                                         "2030-01-01T00:00:0" + std::to_string(round) + ".000Z"})}});
        phone.ok("db_execute", Json{{"statements", batch}});
        t = Clock::now();
        auto [s2, o2] = phone.call("sync_now", Json{{"mode", nullptr}, {"auto", false}});
        incremental.push_back(ms_since(t));
        if (s2 != 200) {
            std::fprintf(stderr, "incremental sync failed: %s\n", o2.dump().c_str());
            return 1;
        }
    }
    const double inc = median(incremental);
    std::printf("\nincremental sync, 10 changes %8.1f ms (median of %zu)\n", inc, incremental.size());
    std::printf("  two bare snapshots         %9.1f ms   ratio %.2f (target <= 1.5)\n", 2 * bare_snapshot,
                inc / (2 * bare_snapshot));
    std::printf("  peak memory: phone %.0f MiB, PC %.0f MiB\n", peak_mib(phone.pid()), peak_mib(pc.pid()));
    return 0;
}
