// Timed run of syncs between two real processes on loopback, beside the bare work:
//   - a first sync (merge mode) of the lifetime data set (about 50,000 records) held by the
//     phone into an empty PC, beside a bare bulk insert of the same rows and a bare
//     take_snapshot of them;
//   - an incremental sync of 10 changed records, beside two bare take_snapshots;
//   - the resident memory of both processes after each of twenty syncs, with the PC's
//     interface reading every table through the bridge between them.
// Prints times, ratios and the memory of both processes. Not a test: run it by hand.
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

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
#include "sync/merge/stored.hpp"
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

// Returns the milliseconds elapsed on the steady clock since t as a double, so steps shorter than
// one millisecond still show a fraction.
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Takes the samples by value, so sorting leaves the caller's vector untouched. It returns the
// element at index size/2: with five samples that is index 2, the true median, and with an even
// count it is the upper of the two middle values. It needs at least one sample, and both callers
// pass five.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A line of /proc/{pid}/status in MiB (VmHWM: the peak resident memory, VmRSS: the current).
double status_mib(pid_t pid, const std::string& field) {
    // Reads the kernel's status file of the given process, which works for the other processes as
    // well as this one.
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
    // A missing file or field yields 0 rather than an error, so a process that is gone reads as
    // using no memory.
    return 0;
}
double peak_mib(pid_t pid) { return status_mib(pid, "VmHWM"); }
double rss_mib(pid_t pid) { return status_mib(pid, "VmRSS"); }
// Starts a new peak measurement at the current resident memory.
void reset_peak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

// What the interface reads at start: every record table, through the bridge.
void read_everything(Host& app) {
    // Every record table is read in full on each call, so the PC's resident memory after a read
    // includes what these selects hold.
    for (const char* table : {"setting", "person", "document", "category", "city", "template", "template_item", "trip",
                              "trip_traveller", "item", "budget", "rate", "forex", "expense", "checklist_item",
                              "trip_place"}) {
        // Each select goes through the host's bridge call. Any status other than 200 aborts the
        // whole run, with the answered body as the message.
        auto [status, rows] = app.call("db_select_rows", Json{{"sql", std::string("SELECT * FROM ") + table},
                                                               {"params", Json::array()}});
        if (status != 200) throw std::runtime_error(rows.dump());
    }
}

db::Connection open_with_key(Host& app) {
    // The key is asked of the running app itself, so the bench opens the same file with the same
    // key the process uses.
    auto key = db::normalize_key(app.ok("encryption_key").get<std::string>());
    auto c = db::open_database(app.data_dir() / "travel.db", *key);
    if (!c.ok()) throw std::runtime_error(c.error());
    // Moves the open connection out of the result so the caller owns it.
    return std::move(*c);
}

}  // namespace

int main() {
    // The data set is built once. The same records fill the bare file and the phone's file, so
    // each ratio below compares the same rows.
    const auto records = test_support::make_lifetime({1, 50000});
    std::printf("lifetime data set: %zu records\n", records.size());
    TempDir folder;

    // ---- bare work, in this process, on a data file like the real one ----------------------
    const std::string key = db::make_data_key();
    // The bare file lives in the same temporary folder under a fresh key, and all bare work runs
    // in this process with no bridge or network.
    auto bare = db::open_data_file(folder.path() / "bare.db", key);
    if (!bare.ok()) {
        std::fprintf(stderr, "%s\n", bare.error().c_str());
        return 1;
    }
    auto t = Clock::now();
    // Only the bulk insert is inside this timing. Opening the file happens before t is taken.
    if (auto r = test_support::insert_all(bare->get(), records); !r.ok()) {
        std::fprintf(stderr, "%s\n", r.error().c_str());
        return 1;
    }
    const double bare_insert = ms_since(t);
    std::vector<double> snaps;
    std::size_t snapshot_size = 0;
    // Five snapshots are taken and their median is used, which damps a single slow run.
    // snapshot_size keeps the count of the last one, and it is printed beside the time.
    for (int i = 0; i < 5; ++i) {
        t = Clock::now();
        auto s = take_snapshot(bare->get());
        snaps.push_back(ms_since(t));
        snapshot_size = s->size();
    }
    const double bare_snapshot = median(snaps);
    std::printf("bare bulk insert            %9.1f ms\n", bare_insert);
    std::printf("bare take_snapshot (%zu)  %9.1f ms\n", snapshot_size, bare_snapshot);
    // Setting this variable adds a per-step breakdown. It changes nothing that the two-process
    // part measures.
    if (std::getenv("SYNC_BENCH_STEPS") != nullptr) {
        // The steps of a sync one by one, on the same data.
        auto step = [](const char* what, auto&& fn) {
            auto t0 = Clock::now();
            fn();
            std::printf("  step %-28s %9.1f ms   resident %6.0f MiB\n", what, ms_since(t0), rss_mib(getpid()));
        };
        sqlite3* db = bare->get();
        // mallinfo2's uordblks counts the heap bytes in use. The difference before and after
        // taking one snapshot is that snapshot's heap size, and dividing by 1 << 20 (1,048,576)
        // converts it to MiB.
        const std::size_t in_use = mallinfo2().uordblks;
        Snapshot s = *take_snapshot(db);
        std::printf("  one snapshot in memory       %9.1f MiB\n", double(mallinfo2().uordblks - in_use) / (1 << 20));
        std::string digest;
        ChangeSet all;
        Json wire_form;
        std::string text;
        // The steps chain: each one stores its result in the variables above, and the next step
        // consumes them, from the encoded change set through dump, parse and decode and back to a
        // change set.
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
        // The two writes share one explicit transaction. The COMMIT below stores snapshot t1,
        // which the two loads that follow read back.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        step("write_snapshot (whole)", [&] { (void)write_snapshot(db, "peer", "t1", std::nullopt, s); });
        // This write passes t1 as the previous snapshot, so it times the by-difference path
        // against the whole write just before.
        step("write_snapshot (by difference)", [&] { (void)write_snapshot(db, "peer", "t2", PreviousSnapshot{"t1", s}, s); });
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        step("load_snapshot", [&] { (void)load_snapshot(db, "peer", "t1"); });
        step("load_snapshot_sharing", [&] { (void)load_snapshot_sharing(db, "peer", "t1", s); });
        // This second transaction ends in ROLLBACK, so the t3 write, apply_changes and
        // dedupe_cities leave the bare file as it was.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        step("write_snapshot (whole not kept)", [&] { (void)write_snapshot(db, "peer", "t3", PreviousSnapshot{"t1", s}, s); });
        step("apply_changes (nothing)", [&] { (void)apply_changes(db, {}); });
        step("dedupe_cities", [&] { (void)dedupe_cities(db); });
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    // ---- two processes -------------------------------------------------------------------------
    const std::uint16_t base = free_port_base();
    // The PC and the phone run as separate processes in their own folders under one port base.
    // Their options differ only in the first flag and the name.
    Host pc(folder.path() / "pc", Host::Options{false, base, "BenchPC", {}});
    Host phone(folder.path() / "phone", Host::Options{true, base, "BenchPhone", {}});
    // The pairing code comes from the PC and goes to the phone together with the PC's loopback
    // address at the base port.
    const Json code = pc.ok("sync_start_pairing");
    phone.ok("sync_pair", Json{{"address", "127.0.0.1:" + std::to_string(base)}, {"code", code["code"]}});
    {
        // The records go straight into the phone's file, bypassing the bridge. The scope ends this
        // connection before the sync begins.
        db::Connection c = open_with_key(phone);
        if (auto r = test_support::insert_all(c.get(), records); !r.ok()) {
            std::fprintf(stderr, "%s\n", r.error().c_str());
            return 1;
        }
    }
    // These peaks are the baselines printed beside the peaks that follow the first sync.
    const double phone_base_mib = peak_mib(phone.pid());
    const double pc_base_mib = peak_mib(pc.pid());

    t = Clock::now();
    // The timer covers the whole bridge call: connecting, exchanging and writing on both sides.
    auto [status, outcome] = phone.call("sync_now", Json{{"mode", "merge"}, {"auto", false}});
    const double first = ms_since(t);
    if (status != 200) {
        std::fprintf(stderr, "first sync failed: %s\n", outcome.dump().c_str());
        return 1;
    }
    const double phone_peak = peak_mib(phone.pid());
    const double pc_peak = peak_mib(pc.pid());
    std::printf("\nfirst sync, merge mode      %9.1f ms   (%s)\n", first, outcome.dump().c_str());
    // Example: a bare insert of 2,000 ms plus a bare snapshot of 500 ms gives 2,500 ms, so a first
    // sync of 6,000 ms prints a ratio of 2.40.
    std::printf("  bare work (insert + snapshot) %6.1f ms   ratio %.2f (target <= 3)\n", bare_insert + bare_snapshot,
                first / (bare_insert + bare_snapshot));
    std::printf("  peak memory: phone %.0f MiB (before the sync %.0f), PC %.0f MiB (before %.0f)\n", phone_peak,
                phone_base_mib, pc_peak, pc_base_mib);

    // Setting this variable ends the run after the first sync.
    if (std::getenv("SYNC_BENCH_FIRST_ONLY") != nullptr) return 0;

    // ---- incremental syncs of 10 changes ---------------------------------------------------------
    const Json ids = phone.select("SELECT id FROM expense ORDER BY id LIMIT 10");
    int round = 0;
    // Ten expenses changed on the phone, then one sync; answers its time.
    auto incremental_sync = [&]() -> double {
        Json batch = Json::array();
        for (const Json& row : ids)
            batch.push_back(Json{{"sql", "UPDATE expense SET note = ?2, updated_at = ?3 WHERE id = ?1"},
                                 {"params", Json::array({row["id"], "round " + std::to_string(round),
                                                         "2030-01-01T00:00:" + std::to_string(10 + round % 50) +
                                                             ".000Z"})}});
        ++round;
        // The update runs before start is taken, so only the sync itself is timed.
        phone.ok("db_execute", Json{{"statements", batch}});
        const auto start = Clock::now();
        // A null mode asks for the ordinary, non-merge sync after the first merge.
        auto [s2, o2] = phone.call("sync_now", Json{{"mode", nullptr}, {"auto", false}});
        if (s2 != 200) throw std::runtime_error("incremental sync failed: " + o2.dump());
        return ms_since(start);
    };
    // The resident sizes are read before the peaks are reset. reset_peak restarts VmHWM from the
    // current resident memory, so the peak printed below covers only these five syncs.
    const double phone_before_inc = rss_mib(phone.pid());
    const double pc_before_inc = rss_mib(pc.pid());
    reset_peak(phone.pid());
    reset_peak(pc.pid());
    std::vector<double> incremental;
    for (int i = 0; i < 5; ++i) incremental.push_back(incremental_sync());
    const double inc = median(incremental);
    std::printf("\nincremental sync, 10 changes %8.1f ms (median of %zu)\n", inc, incremental.size());
    // An incremental sync is compared against two bare snapshots, not one.
    std::printf("  two bare snapshots         %9.1f ms   ratio %.2f (target <= 3)\n", 2 * bare_snapshot,
                inc / (2 * bare_snapshot));
    std::printf("  peak memory during them: phone %.0f MiB, PC %.0f MiB (target <= 150; before them %.0f and %.0f)\n",
                peak_mib(phone.pid()), peak_mib(pc.pid()), phone_before_inc, pc_before_inc);

    // ---- resident memory over twenty syncs, the PC's interface reading everything between -------
    read_everything(pc);
    std::printf("\nresident memory after each of 20 syncs with reads between (MiB; before them, after a read: phone "
                "%.0f, PC %.0f)\n",
                rss_mib(phone.pid()), rss_mib(pc.pid()));
    std::printf("  %5s %8s %8s %8s   %s\n", "sync", "phone", "PC", "ms", "PC after the reads that follow");
    // Each round records the resident memory right after the sync, then again after the PC reads
    // every table, separating what the sync leaves from what the reads add.
    for (int i = 1; i <= 20; ++i) {
        const double ms = incremental_sync();
        const double phone_after = rss_mib(phone.pid());
        const double pc_after = rss_mib(pc.pid());
        read_everything(pc);
        std::printf("  %5d %8.0f %8.0f %8.1f   %8.0f\n", i, phone_after, pc_after, ms, rss_mib(pc.pid()));
    }
    // The peaks were last reset before the five timed syncs, so this peak spans those five syncs,
    // these twenty and all the reads.
    std::printf("  peak over them: phone %.0f MiB, PC %.0f MiB\n", peak_mib(phone.pid()), peak_mib(pc.pid()));
    return 0;
}
