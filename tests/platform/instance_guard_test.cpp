/*
 * Tests for the single-instance guard. `claim` gives a holder, or a null holder while another live
 * holder has the same data directory under the same runtime folder. A holder's `listen` serves
 * later copies that call `ask_to_activate` through the socket file named by `socket_path`, and
 * each of them receives the callback's returned text. A holder must listen before anyone asks it.
 * Resetting a holder frees its data directory for the next claim.
 */
#include "platform/instance_guard.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "support/temp_dir.hpp"

namespace trekmoor::platform {
namespace {

namespace fs = std::filesystem;

TEST(InstanceGuard, OneHolderPerDataDirectory) {
    test_support::TempDir runtime, data_a, data_b;
    auto first = InstanceGuard::claim(runtime.path(), data_a.path());
    ASSERT_TRUE(first.ok()) << first.error();
    // A first claim on an unclaimed directory must yield a real holder, not merely a successful
    // result.
    ASSERT_NE(*first, nullptr);

    auto second = InstanceGuard::claim(runtime.path(), data_a.path());
    ASSERT_TRUE(second.ok());
    // A refused claim is still ok(). "Already held" shows as a null holder, not as an error, so
    // callers must check the pointer as well as ok().
    EXPECT_EQ(*second, nullptr);

    // The same folder named another way is the same data directory.
    auto aliased = InstanceGuard::claim(runtime.path(), data_a.path() / "." / "");
    ASSERT_TRUE(aliased.ok());
    EXPECT_EQ(*aliased, nullptr);

    // Claims are per data directory: data_b can be claimed even though it shares the runtime
    // folder with the held data_a.
    auto other = InstanceGuard::claim(runtime.path(), data_b.path());
    ASSERT_TRUE(other.ok());
    EXPECT_NE(*other, nullptr);

    // Destroying the first holder releases data_a, so the claim that follows must succeed again.
    first->reset();  // the first copy ends
    auto after = InstanceGuard::claim(runtime.path(), data_a.path());
    ASSERT_TRUE(after.ok());
    EXPECT_NE(*after, nullptr);
}

TEST(InstanceGuard, LaterCopyAsksTheFirstToComeForward) {
    test_support::TempDir runtime, data;
    auto first = InstanceGuard::claim(runtime.path(), data.path());
    ASSERT_TRUE(first.ok() && *first);
    std::atomic<int> asked{0};
    ASSERT_TRUE((*first)->listen([&] {
        ++asked;
        return std::string("shown");
    }).ok());
    // The socket file must grant no permissions at all to other accounts.
    EXPECT_EQ(fs::status(InstanceGuard::socket_path(runtime.path(), data.path())).permissions() & fs::perms::others_all,
              fs::perms::none);

    // Asking twice shows that the listener keeps serving after its first request. Each reply is
    // the callback's text, and the counter proves the callback ran once per ask.
    for (int i = 0; i < 2; ++i) {
        auto reply = InstanceGuard::ask_to_activate(runtime.path(), data.path(), 2000);
        ASSERT_TRUE(reply.ok()) << reply.error();
        EXPECT_EQ(*reply, "shown");
    }
    EXPECT_EQ(asked, 2);
}

TEST(InstanceGuard, AskingWhenNobodyListensFails) {
    test_support::TempDir runtime, data;
    // With no holder listening, the ask must report failure within its short timeout.
    auto reply = InstanceGuard::ask_to_activate(runtime.path(), data.path(), 200);
    EXPECT_FALSE(reply.ok());
}

TEST(InstanceGuard, StaleSocketOfAnEndedCopyIsReplaced) {
    test_support::TempDir runtime, data;
    {
        auto first = InstanceGuard::claim(runtime.path(), data.path());
        ASSERT_TRUE(first.ok() && *first);
        ASSERT_TRUE((*first)->listen([] { return std::string("shown"); }).ok());
    }
    // A copy that ended abruptly leaves its socket file behind.
    std::FILE* f = std::fopen(InstanceGuard::socket_path(runtime.path(), data.path()).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // The plain file left at the socket path must not block the new claim or its listen. The reply
    // "serving" proves the new listener answered.
    auto next = InstanceGuard::claim(runtime.path(), data.path());
    ASSERT_TRUE(next.ok() && *next);
    ASSERT_TRUE((*next)->listen([] { return std::string("serving"); }).ok());
    auto reply = InstanceGuard::ask_to_activate(runtime.path(), data.path(), 2000);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(*reply, "serving");
}

}  // namespace
}  // namespace trekmoor::platform
