// Crash safety: a child process runs backup_now, restore_backup or import_backup and is
// killed with SIGKILL at named moments inside it (and at a few moments chosen by time).
// Afterwards the data file opens and passes its check holding either the old or the
// restored data wholly, every file under a backup name is a readable database, and the
// next start clears the working files.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "core/context.hpp"
#include "backup/backups.hpp"
#include "backup/commands.hpp"
#include "db/startup.hpp"
#include "fixture.hpp"
#include "platform/key_protection.hpp"
#include "support/child.hpp"

namespace trekmoor::backup {
namespace {

using namespace testing;

// Rows of filler of about one page each, so that a restore takes several steps of 256 pages.
constexpr int kLiveRows = 500;    // generation "L", the live data
constexpr int kOwnRows = 600;     // generation "B", a backup made with this store's key
constexpr int kOtherRows = 550;   // generation "C", a backup made on another PC
constexpr const char* kOwnBackup = "trekmoor-daily-2026-03-01.db";
constexpr const char* kOtherBackup = "trekmoor-daily-2026-03-02.db";
// The device the child restores on; its pairings are the ones a restore marks restored.
constexpr const char* kDevice = "0123456789abcdef0123456789abcdef";

void fill(Store& s, char generation, int rows) {
    s.exec("DELETE FROM setting WHERE id LIKE 'fill-%'");
    s.exec(std::string("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ") +
           std::to_string(rows) +
           ") INSERT INTO setting (id, value, created_at, updated_at) SELECT 'fill-' || i, '" + generation +
           "' || hex(randomblob(1990)), '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z' FROM n");
    s.set_setting("marker", std::string(1, generation));
    // What each generation remembers of its syncs: a pairing of this device with its tokens,
    // a pairing that came from another device, and a snapshot of each.
    const std::string g(1, generation);
    s.exec("DELETE FROM sync_base");
    s.exec("DELETE FROM sync_peer");
    s.exec(std::string("INSERT INTO sync_peer (id, owner, name, role, secret, token, prev_token, paired_at) VALUES "
                       "('peer-own', '") + kDevice + "', 'Phone', 'client', 's', 'token-" + g + "', 'prev-" + g +
           "', '2026-01-01T00:00:00.000Z'), ('peer-other', 'ffffffffffffffffffffffffffffffff', 'Other', 'client', "
           "'s', 't', NULL, '2026-01-01T00:00:00.000Z')");
    s.exec("INSERT INTO sync_base (peer, token, tbl, id, row) VALUES ('peer-own', 'token-" + g +
           "', 'trip', 'a', '{}'), ('peer-other', 't', 'trip', 'b', '{}')");
}

// What a data file remembers of its syncs: "as made" when the generation's own pairings and
// snapshots are all there, "reset" when only this device's pairing is left, marked restored
// with no tokens, and no snapshot; anything else is described.
std::string sync_memory_of(const fs::path& file, const std::string& key) {
    auto c = db::open_database(file, key);
    if (!c) return "does not open: " + c.error();
    const std::string peers = query_text_on(
        c->get(), "SELECT group_concat(id || ':' || ifnull(token, '-') || ':' || restored, ' ') FROM "
                  "(SELECT * FROM sync_peer ORDER BY id)");
    const std::string bases = query_text_on(c->get(), "SELECT count(*) FROM sync_base");
    const std::string marker = query_text_on(c->get(), "SELECT value FROM setting WHERE id = 'marker'");
    if (peers == "peer-other:t:0 peer-own:token-" + marker + ":0" && bases == "2") return "as made";
    if (peers == "peer-own:-:1" && bases == "0") return "reset";
    return "peers " + peers + ", snapshots " + bases;
}

// The generation a data file holds wholly, or a description of what is wrong.
std::string generation_of(const fs::path& file, const std::string& key) {
    auto c = db::open_database(file, key);
    if (!c) return "does not open: " + c.error();
    if (query_text_on(c->get(), "PRAGMA integrity_check") != "ok") return "fails its check";
    const std::string marker = query_text_on(c->get(), "SELECT value FROM setting WHERE id = 'marker'");
    const std::string groups = query_text_on(
        c->get(), "SELECT group_concat(g || count) FROM (SELECT substr(value, 1, 1) AS g, count(*) AS count FROM "
                  "setting WHERE id LIKE 'fill-%' GROUP BY g)");
    const std::map<std::string, int> rows = {{"L", kLiveRows}, {"B", kOwnRows}, {"C", kOtherRows}};
    auto it = rows.find(marker);
    if (it == rows.end() || groups != marker + std::to_string(it->second)) return "mixed: " + marker + " " + groups;
    return marker;
}

struct Template {
    TempDir dir;
    std::string key;
    std::string other_key;
    fs::path root() const { return dir.path() / "template"; }
};

Template& the_template() {
    // Made once for the test program, and removed with its folder when the program ends.
    static const std::unique_ptr<Template> t = [] {
        auto made = std::make_unique<Template>();
        Store store(made->root());
        made->key = store.key;
        fs::create_directories(store.backups);
        // The backup of this store, then the live data.
        fill(store, 'B', kOwnRows);
        auto own = store.state->with_connection(
            [&](sqlite3* c) -> Status { return copy_live_database(c, store.backups / kOwnBackup, store.key); });
        EXPECT_TRUE(own.ok());
        fill(store, 'L', kLiveRows);
        // Three earlier pre-restore copies, so a restore rotates them; more daily copies,
        // so a backup rotates them; a plain old copy that a backup encrypts in place.
        for (int i = 1; i <= 3; ++i)
            fs::copy_file(store.backups / kOwnBackup, store.backups / ("trekmoor-prerestore-00000000000" + std::to_string(i) + ".db"));
        for (int d = 3; d <= 7; ++d)
            fs::copy_file(store.backups / kOwnBackup, store.backups / ("trekmoor-daily-2026-03-0" + std::to_string(d) + ".db"));
        make_plain_database(store.backups / "trekmoor-weekly-2025-W01.db", 14, "L");
        // A second folder with seven daily copies.
        fs::create_directories(made->root() / "second");
        for (int d = 1; d <= 7; ++d)
            fs::copy_file(store.backups / kOwnBackup, made->root() / "second" / ("trekmoor-daily-2026-02-0" + std::to_string(d) + ".db"));
        // Three imported copies and a file to import: an export of this store.
        for (int i = 1; i <= 3; ++i)
            fs::copy_file(store.backups / kOwnBackup, store.backups / ("trekmoor-imported-00000000000" + std::to_string(i) + ".db"));
        EXPECT_TRUE(export_backup(*store.state, store.backups, (made->root() / "to-import.db").string(), 1).ok());
        // A backup made on another PC with its own key.
        Store other(made->dir.path() / "other");
        made->other_key = other.key;
        fill(other, 'C', kOtherRows);
        auto foreign = other.state->with_connection(
            [&](sqlite3* c) -> Status { return copy_live_database(c, store.backups / kOtherBackup, other.key); });
        EXPECT_TRUE(foreign.ok());
        return made;
    }();
    return *t;
}

using test_support::Child;

struct Scenario {
    std::string point;  // "-": killed after `delay_ms` instead
    int occurrence = 1;
    int delay_ms = 0;
};

class CrashSafety : public ::testing::Test {
protected:
    TempDir work;
    fs::path root;
    const Template& tpl = the_template();

    void fresh_copy() {
        root = work.path() / "run";
        fs::remove_all(root);
        fs::copy(tpl.root(), root, fs::copy_options::recursive);
    }

    // Runs the child to the scenario's moment and kills it there; answers how it ended.
    std::string run(const Scenario& s, const std::vector<std::string>& op) {
        std::vector<std::string> args = {CRASH_CHILD, root.string(), s.point, std::to_string(s.occurrence)};
        args.insert(args.end(), op.begin(), op.end());
        Child child(args);
        std::string line = child.line().value_or("");
        EXPECT_EQ(line, "STARTED");
        if (s.point == "-") {
            // Whatever the child is doing at that moment.
            std::this_thread::sleep_for(std::chrono::milliseconds(s.delay_ms));
            EXPECT_TRUE(child.kill_now().ended());
            return "killed after " + std::to_string(s.delay_ms) + " ms";
        }
        line = child.line().value_or("");
        if (line.starts_with("STOPPED")) {
            EXPECT_TRUE(child.kill_now().ended());
        } else {
            EXPECT_TRUE(child.wait().exited_ok());
        }
        return line;
    }

    // What must hold after any kill.
    void check_files(const std::string& what) {
        SCOPED_TRACE(what);
        for (const fs::path& folder : {root / "data" / "backups", root / "second"}) {
            const fs::path original = tpl.root() / fs::relative(folder, root);
            for (const auto& name : names_in(folder)) {
                if (!is_backup_name(name)) continue;
                // A copy the operation did not touch is the template's, checked once there.
                if (fs::exists(original / name) && read_all(original / name) == read_all(folder / name)) continue;
                auto h = db::probe_header(folder / name);
                ASSERT_TRUE(h.ok());
                const std::optional<std::string> key =
                    *h == db::Header::Plain ? std::nullopt
                    : name == kOtherBackup  ? std::optional<std::string>(tpl.other_key)
                                            : std::optional<std::string>(tpl.key);
                EXPECT_TRUE(opens_and_checks(folder / name, key)) << name << " is not a readable database";
            }
        }
        // The next start clears the working files and encrypts plain copies.
        auto state = db::open_at_startup(root / "data", platform::KeyProtection(root / "config"));
        ASSERT_TRUE(state->get_data_key().ok());
        AppContext app;
        app.backup_dir = root / "data" / "backups";
        app.db = state;
        tidy_at_startup(app);
        for (const auto& name : names_in(app.backup_dir)) EXPECT_FALSE(is_leftover_name(name)) << name;
        expect_no_plain_file(app.backup_dir);
    }

    std::string live_generation() { return generation_of(root / "data" / "travel.db", tpl.key); }

    // The live data's generation, with its sync memory checked: the live data keeps its own,
    // restored data never comes without the reset that goes with it.
    std::string live_generation_and_sync_memory() {
        const std::string g = live_generation();
        const std::string memory = sync_memory_of(root / "data" / "travel.db", tpl.key);
        const std::string wanted = g == "L" ? "as made" : "reset";
        if (memory != wanted) return g + " with sync memory " + memory;
        return g;
    }
};

TEST_F(CrashSafety, TheTemplateCopiesAreReadable) {
    for (const fs::path& folder : {tpl.root() / "data" / "backups", tpl.root() / "second"}) {
        for (const auto& name : names_in(folder)) {
            auto h = db::probe_header(folder / name);
            ASSERT_TRUE(h.ok());
            const std::optional<std::string> key = *h == db::Header::Plain ? std::nullopt
                                                   : name == kOtherBackup  ? std::optional<std::string>(tpl.other_key)
                                                                           : std::optional<std::string>(tpl.key);
            EXPECT_TRUE(opens_and_checks(folder / name, key)) << name;
        }
    }
}

TEST_F(CrashSafety, KilledInsideBackupNow) {
    const std::vector<Scenario> scenarios = {
        {"copy:vacuumed", 1},  {"copy:journal", 1}, {"backup:daily", 1}, {"file:piece", 1},
        {"file:piece", 80},    {"file:written", 1}, {"backup:weekly", 1}, {"prune:deleted", 1},
        {"encrypt:done", 1},   {"file:piece", 400}, {"file:written", 2},  {"prune:deleted", 2},
        {"backup:done", 1},    {"-", 0, 30},        {"-", 0, 150},        {"-", 0, 400},
    };
    for (const auto& s : scenarios) {
        fresh_copy();
        const auto ended = run(s, {"backup", "2026-03-20", "2026-W12", (root / "second").string()});
        const std::string what = s.point + " #" + std::to_string(s.occurrence) + ": " + ended;
        if (s.point != "-") {
            EXPECT_TRUE(ended.starts_with("STOPPED")) << what;
        }
        EXPECT_EQ(live_generation(), "L") << what;
        check_files(what);
    }
}

TEST_F(CrashSafety, KilledInsideRestoreOfAnOwnBackup) {
    struct Case {
        Scenario s;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"restore:checked", 1}, "L"},    {{"copy:vacuumed", 1}, "L"},  {{"copy:journal", 1}, "L"},
        {{"prune:deleted", 1}, "L"},      {{"restore:prerestore", 1}, "L"}, {{"restore:step", 1}, "L"},
        {{"restore:step", 2}, "L"},       {{"restore:copied", 1}, "B"}, {{"restore:done", 1}, "B"},
        {{"restore:restoring", 1}, "L"},  {{"restore:prepared", 1}, "L"},
    };
    for (const auto& c : cases) {
        fresh_copy();
        const auto ended = run(c.s, {"restore", kOwnBackup, "-"});
        const std::string what = c.s.point + " #" + std::to_string(c.s.occurrence) + ": " + ended;
        EXPECT_TRUE(ended.starts_with("STOPPED")) << what;
        EXPECT_EQ(live_generation_and_sync_memory(), c.expected) << what;
        check_files(what);
    }
    for (int delay : {40, 120, 250, 500, 800}) {
        fresh_copy();
        const auto ended = run({"-", 0, delay}, {"restore", kOwnBackup, "-"});
        const auto g = live_generation_and_sync_memory();
        EXPECT_TRUE(g == "L" || g == "B") << ended << ": " << g;
        check_files(ended);
    }
}

TEST_F(CrashSafety, KilledInsideRestoreOfABackupWithAnotherKey) {
    struct Case {
        Scenario s;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"restore:checked", 1}, "L"}, {{"restore:restoring", 1}, "L"}, {{"restore:prepared", 1}, "L"},
        {{"copy:vacuumed", 1}, "L"},   {{"restore:step", 1}, "L"},      {{"restore:copied", 1}, "C"},
        {{"restore:done", 1}, "C"},
    };
    for (const auto& c : cases) {
        fresh_copy();
        const auto ended = run(c.s, {"restore", kOtherBackup, tpl.other_key});
        const std::string what = c.s.point + " #" + std::to_string(c.s.occurrence) + ": " + ended;
        EXPECT_TRUE(ended.starts_with("STOPPED")) << what;
        EXPECT_EQ(live_generation_and_sync_memory(), c.expected) << what;
        check_files(what);
    }
    for (int delay : {60, 300}) {
        fresh_copy();
        const auto ended = run({"-", 0, delay}, {"restore", kOtherBackup, tpl.other_key});
        const auto g = live_generation_and_sync_memory();
        EXPECT_TRUE(g == "L" || g == "C") << ended << ": " << g;
        check_files(ended);
    }
}

TEST_F(CrashSafety, KilledInsideImport) {
    const std::vector<Scenario> scenarios = {
        {"import:piece", 1}, {"import:piece", 100}, {"import:written", 1}, {"import:renamed", 1},
        {"prune:deleted", 1}, {"-", 0, 5}, {"-", 0, 50},
    };
    for (const auto& s : scenarios) {
        fresh_copy();
        const auto ended = run(s, {"import", (root / "to-import.db").string()});
        const std::string what = s.point + " #" + std::to_string(s.occurrence) + ": " + ended;
        if (s.point != "-") {
            EXPECT_TRUE(ended.starts_with("STOPPED")) << what;
        }
        EXPECT_EQ(live_generation(), "L") << what;
        check_files(what);
    }
}

TEST_F(CrashSafety, AnUninterruptedChildFinishes) {
    // The child itself: without a stop it runs the operation to its end.
    fresh_copy();
    EXPECT_EQ(run({"never", 1}, {"restore", kOwnBackup, "-"}), "FINISHED");
    EXPECT_EQ(live_generation_and_sync_memory(), "B");
    check_files("finished");
}

}  // namespace
}  // namespace trekmoor::backup
