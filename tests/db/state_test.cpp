// DbState: the connection guard, the key guard, the status snapshot and broken locks.
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "db/startup.hpp"
#include "db/state.hpp"
#include "db_fixture.hpp"

namespace trekmoor::db {
namespace {

using testing::StoreTest;

// The text both guards return once a holder has thrown inside their lock; from then on the lock
// stays broken for every later caller.
const std::string kUnavailableText = "The database is unavailable after an earlier error. Restart Trekmoor.";

class StateTest : public StoreTest {
protected:
    std::shared_ptr<DbState> open_state() { return open_at_startup(data_dir(), protection()); }
    // Ignores the engine's return codes, so it is only used where a setting table exists; when
    // with_connection refuses, its error comes back in place of the count.
    static Result<int> count_settings(DbState& state) {
        return state.with_connection([](sqlite3* db) -> Result<int> {
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(db, "SELECT count(*) FROM setting", -1, &stmt, nullptr);
            sqlite3_step(stmt);
            int n = sqlite3_column_int(stmt, 0);
            sqlite3_finalize(stmt);
            return n;
        });
    }
};

TEST_F(StateTest, PathsAreInTheDataDirectory) {
    DbState state(data_dir(), protection());
    // The file names are fixed; only the directory comes from the constructor.
    EXPECT_EQ(state.data_file(), data_dir() / "travel.db");
    EXPECT_EQ(state.key_file(), data_dir() / "travel.key");
    EXPECT_EQ(state.data_dir(), data_dir());
}

TEST_F(StateTest, WithConnectionWithoutAConnection) {
    DbState state(data_dir(), protection());
    // With no connection, the guard reports "not open" unless the status record is a failure,
    // whose own text is then returned; a locked record goes back to "not open".
    EXPECT_EQ(count_settings(state).error(), "The database is not open.");
    ASSERT_TRUE(state.set_status(StatusRecord::failed("Could not read the data file: boom")).ok());
    EXPECT_EQ(count_settings(state).error(), "Could not read the data file: boom");
    ASSERT_TRUE(state.set_status(StatusRecord::locked("The encryption key file is damaged.")).ok());
    EXPECT_EQ(count_settings(state).error(), "The database is not open.");
}

TEST_F(StateTest, WithConnectionHandsTheOpenConnection) {
    auto state = open_state();
    EXPECT_EQ(*count_settings(*state), 5);
    // A read does not count as a data change.
    EXPECT_EQ(state->data_changes(), 0u);
}

TEST_F(StateTest, GetDataKeyAndStatusFollowTheRecord) {
    DbState state(data_dir(), protection());
    // A bare DbState refuses the key like a locked one, yet its status shows neither encrypted nor
    // needs_key; only an open record yields the key.
    EXPECT_EQ(state.get_data_key().error(), "The data file is locked.");
    auto locked = state.status();
    EXPECT_FALSE(locked->encrypted);
    EXPECT_FALSE(locked->needs_key);

    ASSERT_TRUE(state.set_status(StatusRecord::locked("why")).ok());
    EXPECT_EQ(state.get_data_key().error(), "The data file is locked.");
    EXPECT_TRUE(state.status()->needs_key);
    EXPECT_EQ(state.status()->key_problem, "why");
    EXPECT_EQ(state.status()->open_error, std::nullopt);

    ASSERT_TRUE(state.set_status(StatusRecord::open(testing::kKeyA)).ok());
    EXPECT_EQ(*state.get_data_key(), testing::kKeyA);
    EXPECT_TRUE(state.status()->encrypted);
    EXPECT_FALSE(state.status()->needs_key);
}

TEST_F(StateTest, ThrowingHolderBreaksTheConnectionLock) {
    auto state = open_state();
    // The exception reaches the caller; afterwards the connection lock is broken for
    // with_connection and with_slot alike.
    EXPECT_THROW(state->with_connection([](sqlite3*) -> Status { throw std::runtime_error("boom"); }),
                 std::runtime_error);
    EXPECT_EQ(count_settings(*state).error(), kUnavailableText);
    EXPECT_EQ(state->with_slot([](Connection&) { return ok_status(); }).error(), kUnavailableText);
    // The status lock is a lock of its own.
    ASSERT_TRUE(state->get_data_key().ok());
    // The status lock is unaffected, so the 64-character key can still be read.
    EXPECT_EQ(state->get_data_key()->size(), 64u);
    EXPECT_TRUE(state->status().ok());
}

TEST_F(StateTest, AFailureThatIsNotAnExceptionLeavesTheLockWhole) {
    auto state = open_state();
    // A returned failure is not an exception and leaves the lock usable.
    EXPECT_FALSE(state->with_connection([](sqlite3*) -> Status { return fail("no"); }).ok());
    EXPECT_EQ(*count_settings(*state), 5);
}

TEST_F(StateTest, ThrowingHolderBreaksTheStatusLock) {
    auto state = open_state();
    // Breaking the status lock blocks get_data_key, status and set_status.
    EXPECT_THROW(state->hold_status_lock([] { throw std::runtime_error("boom"); }), std::runtime_error);
    EXPECT_EQ(state->get_data_key().error(), kUnavailableText);
    EXPECT_EQ(state->status().error(), kUnavailableText);
    EXPECT_EQ(state->set_status(StatusRecord::failed("x")).error(), kUnavailableText);
    // An open connection is still handed out: the guard reads the status only when none is open.
    EXPECT_EQ(*count_settings(*state), 5);

    // With no connection the guard must read the status to choose its error, so a broken status
    // lock shows up there.
    DbState closed(data_dir(), protection());
    EXPECT_THROW(closed.hold_status_lock([] { throw std::runtime_error("boom"); }), std::runtime_error);
    EXPECT_EQ(count_settings(closed).error(), kUnavailableText);
}

TEST_F(StateTest, AWaiterBehindAHolderThatUnwindsFindsTheLockBroken) {
    auto state = open_state();
    std::promise<void> holding;
    std::promise<void> go_on;
    std::thread holder([&] {
        // The holder signals once it holds the lock, waits for the go-ahead, then throws; the
        // throw is caught here so the thread ends normally.
        try {
            state->hold_connection_lock([&] {
                holding.set_value();
                go_on.get_future().wait();
                throw std::runtime_error("boom");
            });
        } catch (const std::runtime_error&) {
        }
    });
    holding.get_future().wait();
    // The waiter starts while the lock is held, so it finds it broken whether it blocked behind
    // the holder or came after the throw.
    auto waiter = std::async(std::launch::async, [&] { return count_settings(*state); });
    go_on.set_value();
    holder.join();
    EXPECT_EQ(waiter.get().error(), kUnavailableText);
}

TEST_F(StateTest, CounterIsAtomicAcrossThreads) {
    DbState state(data_dir(), protection());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) state.count_data_change();
        });
    }
    for (auto& t : threads) t.join();
    // 4 threads of 10,000 increments each give exactly 40,000 when none are lost.
    EXPECT_EQ(state.data_changes(), 40000u);
}

}  // namespace
}  // namespace trekmoor::db
