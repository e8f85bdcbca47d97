// The data-store commands through the command bridge, as the shells call them.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/commands.hpp"
#include "core/context.hpp"
#include "db/commands.hpp"
#include "db/startup.hpp"
#include "db_fixture.hpp"

namespace trekmoor::db {
namespace {

using testing::kKeyA;
using testing::StoreTest;

// Fixture built on StoreTest. It points the AppContext at the temporary data dir, registers the
// data-store commands into table_ and starts a two-worker Bridge. app_.db stays empty until a test
// opens it, so each test picks an unopened, locked or open state.
class CommandsTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        app_.data_dir = data_dir();
        app_.backup_dir = data_dir() / "backups";
        register_commands(table_, app_);
        bridge_ = std::make_unique<Bridge>(table_, 2);
    }
    // Resetting here ends the bridge and its workers before the fixture members it was built on
    // are destroyed.
    void TearDown() override { bridge_.reset(); }

    // Blocks until the reply arrives; arguments default to an empty object.
    Result<Json> call(const std::string& name, Json args = Json::object()) {
        return bridge_->call_and_wait(name, std::move(args));
    }

    AppContext app_;
    CommandTable table_;
    std::unique_ptr<Bridge> bridge_;
};

// Every store command listed is registered OnWorker, so none of them runs on the caller's thread.
TEST_F(CommandsTest, AllRunOnTheWorkerPool) {
    for (const char* name : {"app_info", "db_select", "db_select_rows", "db_execute", "encryption_key", "unlock_with_key"}) {
        const Command* command = table_.find(name);
        ASSERT_NE(command, nullptr) << name;
        EXPECT_EQ(command->runs, Runs::OnWorker) << name;
    }
}

// The key order of app_info's object is checked as well as its values, so adding or reordering a
// field breaks this test. Setting the edition to Phone changes os to android without reopening.
TEST_F(CommandsTest, AppInfoWhenOpen) {
    app_.db = open_at_startup(data_dir(), protection());
    auto info = call("app_info");
    ASSERT_TRUE(info.ok()) << info.error();
    std::vector<std::string> keys;
    for (auto it = info->begin(); it != info->end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"data_dir", "db_path", "backup_dir", "version", "open_error", "needs_key",
                                              "key_problem", "encrypted", "os"}));
    EXPECT_EQ((*info)["data_dir"], data_dir().string());
    EXPECT_EQ((*info)["db_path"], (data_dir() / "travel.db").string());
    EXPECT_EQ((*info)["backup_dir"], (data_dir() / "backups").string());
    EXPECT_EQ((*info)["version"], "0.1.0");
    EXPECT_TRUE((*info)["open_error"].is_null());
    EXPECT_EQ((*info)["needs_key"], false);
    EXPECT_TRUE((*info)["key_problem"].is_null());
    EXPECT_EQ((*info)["encrypted"], true);
    EXPECT_EQ((*info)["os"], "linux");

    app_.options.edition = Edition::Phone;
    EXPECT_EQ((*call("app_info"))["os"], "android");
}

// A data file created with kKeyA but with no saved key opens locked: needs_key is true,
// key_problem is set, and open_error is null. The SQL commands refuse as not open, and
// encryption_key refuses as locked. unlock_with_key with the right key returns null and flips the
// status to unlocked.
TEST_F(CommandsTest, LockedStateThroughTheBridge) {
    {
        auto conn = open_data_file(data_file(), kKeyA);
        ASSERT_TRUE(conn.ok());
    }
    app_.db = open_at_startup(data_dir(), protection());
    auto info = *call("app_info");
    EXPECT_EQ(info["needs_key"], true);
    EXPECT_EQ(info["key_problem"], "The data file is encrypted, but this PC has no saved key for it.");
    EXPECT_TRUE(info["open_error"].is_null());
    EXPECT_EQ(info["encrypted"], false);

    EXPECT_EQ(call("db_select_rows", {{"sql", "SELECT * FROM trip"}, {"params", Json::array()}}).error(),
              "The database is not open.");
    EXPECT_EQ(call("db_execute", {{"statements", Json::array()}}).error(), "The database is not open.");
    EXPECT_EQ(call("encryption_key").error(), "The data file is locked.");

    auto unlocked = call("unlock_with_key", {{"key", testing::kKeyA}});
    ASSERT_TRUE(unlocked.ok()) << unlocked.error();
    EXPECT_TRUE(unlocked->is_null());
    info = *call("app_info");
    EXPECT_EQ(info["needs_key"], false);
    EXPECT_TRUE(info["key_problem"].is_null());
    EXPECT_EQ(info["encrypted"], true);
    EXPECT_EQ(*call("encryption_key"), "00112233-44556677-8899AABB-CCDDEEFF-00112233-44556677-8899AABB-CCDDEEFF");
}

// A one-statement db_execute batch returns null. db_select returns row objects, while
// db_select_rows returns the column names plus row arrays. data_changes counts the single update
// and none of the selects.
TEST_F(CommandsTest, SqlCommandsAnswerJson) {
    app_.db = open_at_startup(data_dir(), protection());
    auto done = call("db_execute",
                     {{"statements", Json::array({{{"sql", "UPDATE setting SET value = ?1 WHERE id = 'theme'"},
                                                   {"params", {"dark"}}}})}});
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_TRUE(done->is_null());
    EXPECT_EQ(call("db_select", {{"sql", "SELECT value FROM setting WHERE id = ?1"}, {"params", {"theme"}}})->dump(),
              R"([{"value":"dark"}])");
    EXPECT_EQ(json_text(*call("db_select_rows", {{"sql", "SELECT id FROM template ORDER BY sort"}, {"params", Json::array()}})),
              R"({"columns":["id"],"rows":[["tpl-international"],["tpl-beach"],["tpl-toddler"]]})");
    EXPECT_EQ(app_.db->data_changes(), 1u);
}

// Every call here has a missing or mistyped argument, and data_changes staying 0 shows that no
// statement ran.
TEST_F(CommandsTest, BridgeRefusesMissingOrMistypedArguments) {
    app_.db = open_at_startup(data_dir(), protection());
    EXPECT_FALSE(call("db_select", {{"sql", "SELECT 1"}}).ok());
    EXPECT_FALSE(call("db_select", {{"sql", 1}, {"params", Json::array()}}).ok());
    EXPECT_FALSE(call("db_execute", {{"statements", "DELETE FROM person"}}).ok());
    EXPECT_FALSE(call("unlock_with_key", {{"key", 5}}).ok());
    EXPECT_EQ(app_.db->data_changes(), 0u);
}

// The holder thread keeps the connection lock until app_info has answered. app_info must therefore
// read status without that lock; if it needed the lock, the call would block forever.
TEST_F(CommandsTest, AppInfoAnswersWhileAnotherCommandHoldsTheConnection) {
    app_.db = open_at_startup(data_dir(), protection());
    std::promise<void> holding;
    std::promise<void> release;
    std::thread holder([&] {
        app_.db->hold_connection_lock([&] {
            holding.set_value();
            release.get_future().wait();
        });
    });
    holding.get_future().wait();
    auto info = call("app_info");
    release.set_value();
    holder.join();
    ASSERT_TRUE(info.ok());
    EXPECT_EQ((*info)["encrypted"], true);
}

// Before any open, app_info reports not open. An exception thrown inside hold_status_lock reaches
// the caller and leaves the store refusing later commands with a restart message.
TEST_F(CommandsTest, BrokenStatusLockAndNoStateYet) {
    EXPECT_EQ(call("app_info").error(), "The database is not open.");
    app_.db = open_at_startup(data_dir(), protection());
    EXPECT_THROW(app_.db->hold_status_lock([] { throw std::runtime_error("boom"); }), std::runtime_error);
    EXPECT_EQ(call("app_info").error(), "The database is unavailable after an earlier error. Restart Trekmoor.");
    EXPECT_EQ(call("encryption_key").error(), "The database is unavailable after an earlier error. Restart Trekmoor.");
}

}  // namespace
}  // namespace trekmoor::db
