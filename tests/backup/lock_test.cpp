// The backups lock: mutual exclusion, and broken for good once a holder unwinds.
#include "backup/lock.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace trekmoor::backup {
namespace {

TEST(BackupsLock, SerialisesHolders) {
    BreakableLock lock;
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            auto guard = lock.acquire(kBackupsUnavailable);
            ASSERT_TRUE(guard.ok());
            long seen = counter;
            std::this_thread::yield();
            counter = seen + 1;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) threads.emplace_back(work);
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 60000);
    EXPECT_FALSE(lock.broken());
}

TEST(BackupsLock, AnOrdinaryReleaseLeavesItWhole) {
    BreakableLock lock;
    {
        auto guard = lock.acquire(kBackupsUnavailable);
        ASSERT_TRUE(guard.ok());
        auto moved = std::move(guard.value());  // a moved guard releases once
    }
    auto again = lock.acquire(kBackupsUnavailable);
    EXPECT_TRUE(again.ok());
}

TEST(BackupsLock, BrokenWhenAHolderUnwinds) {
    BreakableLock lock;
    try {
        auto guard = lock.acquire(kBackupsUnavailable);
        ASSERT_TRUE(guard.ok());
        throw std::runtime_error("disk on fire");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(lock.broken());
    auto later = lock.acquire(kBackupsUnavailable);
    ASSERT_FALSE(later.ok());
    EXPECT_EQ(later.error(), "Backups are unavailable. Restart Trekmoor.");
    auto presync = lock.acquire(kPresyncUnavailable);
    ASSERT_FALSE(presync.ok());
    EXPECT_EQ(presync.error(), "Another backup failed; restart Trekmoor.");
    // A refused taker does not keep the lock: another refusal follows at once.
    EXPECT_FALSE(lock.acquire(kBackupsUnavailable).ok());
}

TEST(BackupsLock, ATakerDuringUnwindingOfAnotherExceptionIsNotBlamed) {
    // A guard taken while an exception is already in flight (in a destructor) and released
    // normally does not break the lock.
    BreakableLock lock;
    struct TakesInDestructor {
        BreakableLock& lock;
        ~TakesInDestructor() {
            auto guard = lock.acquire(kBackupsUnavailable);
            EXPECT_TRUE(guard.ok());
        }
    };
    try {
        TakesInDestructor t{lock};
        throw std::runtime_error("elsewhere");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(lock.broken());
}

TEST(BackupsLock, OneLockPerProcess) { EXPECT_EQ(&backups_lock(), &backups_lock()); }

}  // namespace
}  // namespace trekmoor::backup
