// The five backup commands through the command bridge, and the backups lock once broken.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/commands.hpp"
#include "core/context.hpp"
#include "backup/backups.hpp"
#include "backup/commands.hpp"
#include "backup/points.hpp"
#include "fixture.hpp"

namespace trekmoor::backup {
namespace {

using namespace testing;

class Commands : public ::testing::Test {
protected:
    TempDir tmp;
    Store store{tmp.path()};
    AppContext app;
    CommandTable table;

    void SetUp() override {
        app.data_dir = store.data_dir;
        app.backup_dir = store.backups;
        app.identity = {"0123456789abcdef0123456789abcdef", "test"};
        app.db = store.state;
        register_commands(table, app);
    }
};

TEST_F(Commands, AllFiveRunOnTheWorkers) {
    for (const char* name : {"backup_now", "list_backups", "restore_backup", "export_backup", "import_backup"}) {
        const Command* c = table.find(name);
        ASSERT_NE(c, nullptr) << name;
        // Unlike the reminder commands, all five must be marked Runs::OnWorker.
        EXPECT_EQ(c->runs, Runs::OnWorker) << name;
    }
}

TEST_F(Commands, ShapesOfArgumentsAndResults) {
    Bridge bridge(table, 2);
    // The marker records the state the first backup captures, so the later restore can be checked
    // against it.
    store.set_setting("marker", "before");

    auto made = bridge.call_and_wait("backup_now", Json{{"day", "2026-03-14"}, {"week", "2026-W11"}});
    ASSERT_TRUE(made.ok()) << made.error();
    // The result lists "file" before "second_error", and with no secondDir the second error is
    // null.
    EXPECT_EQ(made->dump(), Json({{"file", (store.backups / "trekmoor-daily-2026-03-14.db").string()},
                                  {"second_error", nullptr}})
                                .dump());
    auto with_null = bridge.call_and_wait("backup_now",
                                          Json{{"day", "2026-03-14"}, {"week", "2026-W11"}, {"secondDir", nullptr}});
    // An explicit null secondDir is taken as no second folder.
    EXPECT_TRUE(with_null.ok());
    auto missing_second = bridge.call_and_wait(
        "backup_now", Json{{"day", "2026-03-14"}, {"week", "2026-W11"}, {"secondDir", (tmp.path() / "nope").string()}});
    ASSERT_TRUE(missing_second.ok());
    // A missing second folder does not fail the command; the main backup stands, and the problem
    // is reported in second_error.
    EXPECT_EQ((*missing_second)["second_error"],
              "The second backup folder " + (tmp.path() / "nope").string() + " was not found.");
    // The week must be text; a number is refused.
    EXPECT_FALSE(bridge.call_and_wait("backup_now", Json{{"day", "2026-03-14"}, {"week", 11}}).ok());

    auto bad_day = bridge.call_and_wait("backup_now", Json{{"day", "14.3.2026"}, {"week", "2026-W11"}});
    ASSERT_FALSE(bad_day.ok());
    EXPECT_EQ(bad_day.error(), "Invalid backup date.");

    auto list = bridge.call_and_wait("list_backups", Json::object());
    ASSERT_TRUE(list.ok()) << list.error();
    ASSERT_TRUE(list->is_array());
    // All the successful calls used 2026-03-14 and 2026-W11, and repeating the same day and week
    // adds no more files, so two entries remain.
    ASSERT_EQ(list->size(), 2u);
    for (const auto& item : *list) {
        std::vector<std::string> keys;
        for (auto it = item.begin(); it != item.end(); ++it) keys.push_back(it.key());
        // The member order is checked, not just the set of keys.
        EXPECT_EQ(keys, (std::vector<std::string>{"name", "size", "modified_ms"}));
        EXPECT_TRUE(item["size"].is_number_unsigned());
        EXPECT_TRUE(item["modified_ms"].is_number_integer());
    }

    store.set_setting("marker", "after");
    auto restored = bridge.call_and_wait("restore_backup",
                                         Json{{"name", "trekmoor-daily-2026-03-14.db"}, {"backupKey", nullptr}});
    ASSERT_TRUE(restored.ok()) << restored.error();
    EXPECT_TRUE(restored->is_null());
    // The restore brings back the copy taken while the marker was "before".
    EXPECT_EQ(store.setting("marker"), "before");
    auto bad_name = bridge.call_and_wait("restore_backup", Json{{"name", "../travel.db"}});
    ASSERT_FALSE(bad_name.ok());
    // A name that leads out of the backup folder is refused as not a backup file.
    EXPECT_EQ(bad_name.error(), "That is not a Trekmoor backup file.");

    const auto out = tmp.path() / "exported.db";
    auto exported = bridge.call_and_wait("export_backup", Json{{"uri", out.string()}});
    ASSERT_TRUE(exported.ok()) << exported.error();
    EXPECT_TRUE(exported->is_null());
    auto imported = bridge.call_and_wait("import_backup", Json{{"uri", "file://" + out.string()}});
    ASSERT_TRUE(imported.ok()) << imported.error();
    ASSERT_TRUE(imported->is_string());
    EXPECT_TRUE(imported->get<std::string>().starts_with("trekmoor-imported-"));
    // Without a uri, the import is refused.
    EXPECT_FALSE(bridge.call_and_wait("import_backup", Json::object()).ok());
    // The outstanding work is drained before the bridge and the store are destroyed.
    bridge.drain();
}

// Runs in a child process: breaks the lock the way a crash of a holder does, then checks
// every operation. Exits 0 when all held.
void break_lock_and_check() {
    // The child builds its own store and table, because a broken lock stays broken for the rest of
    // this process.
    TempDir tmp;
    Store store(tmp.path());
    AppContext app;
    app.backup_dir = store.backups;
    app.identity = {"0123456789abcdef0123456789abcdef", "test"};
    app.db = store.state;
    CommandTable table;
    register_commands(table, app);
    Bridge bridge(table, 2);
    ASSERT_TRUE(bridge.call_and_wait("backup_now", Json{{"day", "2026-03-13"}, {"week", "2026-W11"}}).ok());

    // An operation that ends abnormally while it holds the lock.
    set_point_observer([](std::string_view p) {
        // Throwing at the "backup:daily" point ends the second backup while it holds the backups
        // lock.
        if (p == "backup:daily") throw std::runtime_error("the disk went away");
    });
    auto crashed = bridge.call_and_wait("backup_now", Json{{"day", "2026-03-14"}, {"week", "2026-W11"}});
    // The observer is cleared at once, so the later calls run without it.
    set_point_observer(nullptr);
    ASSERT_FALSE(crashed.ok());

    const std::string broken = "Backups are unavailable. Restart Trekmoor.";
    // Checked before anything else, the stamps included.
    auto again = bridge.call_and_wait("backup_now", Json{{"day", "bad"}, {"week", "bad"}});
    ASSERT_FALSE(again.ok());
    ASSERT_EQ(again.error(), broken);
    // The name "../x" would otherwise be refused as not a backup file, so this also shows that the
    // lock is checked first.
    auto restore = bridge.call_and_wait("restore_backup", Json{{"name", "../x"}, {"backupKey", "x"}});
    ASSERT_EQ(restore.error(), broken);
    auto exported = bridge.call_and_wait("export_backup", Json{{"uri", (tmp.path() / "e.db").string()}});
    ASSERT_EQ(exported.error(), broken);
    // The refused export wrote nothing.
    ASSERT_FALSE(std::filesystem::exists(tmp.path() / "e.db"));
    auto imported = bridge.call_and_wait("import_backup", Json{{"uri", "/nonexistent"}});
    ASSERT_EQ(imported.error(), broken);
    auto permit = reserve_presync_copy();
    auto presync = store.state->with_connection(
        [&](sqlite3* c) -> Status { return make_presync_copy(permit, c, store.backups, store.key); });
    // The pre-sync copy has its own sentence for the same broken state.
    ASSERT_EQ(presync.error(), "Another backup failed; restart Trekmoor.");
    // The listing takes no lock; the data store itself is unharmed.
    auto list = bridge.call_and_wait("list_backups", Json::object());
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list->size(), 3u);  // the day before, its week, and the day copied before the failure
    ASSERT_TRUE(store.setting("theme").has_value());
    bridge.drain();
    // Reaching std::exit(0) is the only way to pass: a failed ASSERT returns from this function
    // early, and the death test then fails because the child did not exit.
    std::exit(0);
}

// The lock is process-wide, so breaking it happens in a child process of its own.
TEST(BrokenBackupsLock, EveryOperationIsRefusedUntilRestart) {
    // The threadsafe style re-runs the test binary for the child rather than forking a process
    // that already has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The empty pattern accepts any output; only exit code 0 counts.
    EXPECT_EXIT(break_lock_and_check(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace trekmoor::backup
