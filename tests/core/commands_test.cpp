/*
 * Exercises the command table, the bridge and the event hub from outside. Each test builds a
 * CommandTable and registers bodies under names, each with an argument list and a Runs mode. It
 * then wraps the table in a Bridge with a worker count and drives calls through call,
 * call_and_wait or drain, checking the Result that comes back. Counted records how often a body
 * ran, so a test can tell a refusal made before the body from one made inside it. The EventHub
 * test stands apart and checks delivery order, removal, and a subscriber that throws.
 */
#include "core/commands.hpp"
#include "core/events.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace trekmoor {
namespace {

// Body factory whose lambda counts its runs atomically, because worker bodies run on another
// thread, and echoes its arguments back. The returned body captures this, so the Counted must
// outlive every call made through it.
struct Counted {
    std::atomic<int> runs{0};
    CommandBody body() {
        return [this](const Json& args) -> Result<Json> {
            ++runs;
            return args;
        };
    }
};

// A second add under a name already in the table throws std::logic_error. The first registration
// stays in place, shown by Runs::Now surviving the attempted Runs::OnWorker entry.
TEST(CommandTable, RegisteringOneNameTwiceIsAProgrammingError) {
    CommandTable table;
    table.add("app_info", {}, Runs::Now, [](const Json&) -> Result<Json> { return Json(nullptr); });
    EXPECT_THROW(table.add("app_info", {}, Runs::OnWorker, [](const Json&) -> Result<Json> { return Json(1); }),
                 std::logic_error);
    ASSERT_NE(table.find("app_info"), nullptr);
    EXPECT_EQ(table.find("app_info")->runs, Runs::Now);
}

// One row of the argument-check table: a single declared argument named someArg with this type and
// optionality, the arguments actually sent, and whether the body should run.
struct ArgCase {
    const char* label;
    ArgType type;
    bool optional;
    Json args;          // the arguments object sent
    bool accepted;      // whether the body runs
};

// gtest uses this overload to print a parameter in failure output; printing only the label keeps
// the message short.
void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.label; }

class ArgumentCheck : public ::testing::TestWithParam<ArgCase> {};

TEST_P(ArgumentCheck, RefusesBeforeTheBodyRunsAndNamesArgumentAndCommand) {
    const ArgCase& c = GetParam();
    CommandTable table;
    Counted counted;
    table.add("sample_command", {{"someArg", c.type, c.optional}}, Runs::Now, counted.body());
    // One worker is enough here because every case registers a Runs::Now command.
    Bridge bridge(table, 1);
    Result<Json> result = bridge.call_and_wait("sample_command", c.args);
    if (c.accepted) {
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(counted.runs, 1);
    } else {
        // A refusal must leave runs at 0, which proves the check happens before the body. Its text
        // must also name both the argument and the command.
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(counted.runs, 0);
        EXPECT_NE(result.error().find("someArg"), std::string::npos) << result.error();
        EXPECT_NE(result.error().find("sample_command"), std::string::npos) << result.error();
    }
}

// Empty object, used where someArg is left out altogether and as the object value in the List and
// Object cases.
const Json kObj = Json::object();

// The rows spell out the rules. Text accepts the empty string but not null or a number. TextOrNull
// allows null or absence even when not optional. Integer refuses 1.5. Any still needs the key
// present, though null is fine. Optional excuses only absence, never a wrong type. The name lambda
// turns each label into the test name, so labels must stay unique and usable as identifiers.
INSTANTIATE_TEST_SUITE_P(
    Bridge, ArgumentCheck,
    ::testing::Values(
        ArgCase{"text_ok", ArgType::Text, false, {{"someArg", "x"}}, true},
        ArgCase{"text_empty_ok", ArgType::Text, false, {{"someArg", ""}}, true},
        ArgCase{"text_missing", ArgType::Text, false, kObj, false},
        ArgCase{"text_null", ArgType::Text, false, {{"someArg", nullptr}}, false},
        ArgCase{"text_number", ArgType::Text, false, {{"someArg", 5}}, false},
        ArgCase{"text_or_null_null", ArgType::TextOrNull, false, {{"someArg", nullptr}}, true},
        ArgCase{"text_or_null_missing", ArgType::TextOrNull, false, kObj, true},
        ArgCase{"text_or_null_bool", ArgType::TextOrNull, false, {{"someArg", false}}, false},
        ArgCase{"bool_ok", ArgType::Boolean, false, {{"someArg", true}}, true},
        ArgCase{"bool_as_number", ArgType::Boolean, false, {{"someArg", 1}}, false},
        ArgCase{"bool_as_text", ArgType::Boolean, false, {{"someArg", "true"}}, false},
        ArgCase{"bool_missing", ArgType::Boolean, false, kObj, false},
        ArgCase{"integer_ok", ArgType::Integer, false, {{"someArg", -3}}, true},
        ArgCase{"integer_fraction", ArgType::Integer, false, {{"someArg", 1.5}}, false},
        ArgCase{"list_ok", ArgType::List, false, {{"someArg", Json::array()}}, true},
        ArgCase{"list_as_object", ArgType::List, false, {{"someArg", kObj}}, false},
        ArgCase{"object_ok", ArgType::Object, false, {{"someArg", kObj}}, true},
        ArgCase{"object_as_list", ArgType::Object, false, {{"someArg", Json::array()}}, false},
        ArgCase{"any_null_present", ArgType::Any, false, {{"someArg", nullptr}}, true},
        ArgCase{"any_missing", ArgType::Any, false, kObj, false},
        ArgCase{"optional_missing", ArgType::List, true, kObj, true},
        ArgCase{"optional_wrong_type", ArgType::List, true, {{"someArg", "x"}}, false}),
    [](const ::testing::TestParamInfo<ArgCase>& p) { return std::string(p.param.label); });

// An array, a string and a number are each refused with the command's name, and the body never
// runs; a null is the one non-object that gets through.
TEST(Bridge, ArgumentsMustBeAnObject) {
    CommandTable table;
    Counted counted;
    table.add("sample_command", {}, Runs::Now, counted.body());
    Bridge bridge(table, 1);
    for (const Json& args : {Json::array(), Json("x"), Json(3)}) {
        Result<Json> result = bridge.call_and_wait("sample_command", args);
        ASSERT_FALSE(result.ok());
        EXPECT_NE(result.error().find("sample_command"), std::string::npos);
    }
    EXPECT_EQ(counted.runs, 0);
    // No arguments at all count as an empty object.
    EXPECT_TRUE(bridge.call_and_wait("sample_command", Json(nullptr)).ok());
    EXPECT_EQ(counted.runs, 1);
}

// Only declared arguments are checked; an extra key such as "extra" is neither refused nor
// stripped before the body runs.
TEST(Bridge, UnlistedArgumentsAreIgnored) {
    CommandTable table;
    Counted counted;
    table.add("sample_command", {{"a", ArgType::Text}}, Runs::Now, counted.body());
    Bridge bridge(table, 1);
    Result<Json> result = bridge.call_and_wait("sample_command", {{"a", "x"}, {"extra", 1}});
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(counted.runs, 1);
}

// With an empty table, any name is refused, and the error text carries the name that was asked
// for.
TEST(Bridge, UnknownCommandIsRefusedWithItsName) {
    CommandTable table;
    Bridge bridge(table, 1);
    Result<Json> result = bridge.call_and_wait("no_such_command", Json::object());
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find("no_such_command"), std::string::npos);
}

// Runs::Now bodies execute inside call() on the caller's thread, so the reply callback has already
// fired when call returns. OnWorker bodies run on a pool thread, and call_and_wait blocks until
// they reply.
TEST(Bridge, NowCommandsAnswerOnTheCallingThreadWorkerCommandsElsewhere) {
    CommandTable table;
    std::thread::id now_thread, worker_thread;
    table.add("now_cmd", {}, Runs::Now, [&](const Json&) -> Result<Json> {
        now_thread = std::this_thread::get_id();
        return Json("now");
    });
    table.add("worker_cmd", {}, Runs::OnWorker, [&](const Json&) -> Result<Json> {
        worker_thread = std::this_thread::get_id();
        return Json("worker");
    });
    Bridge bridge(table, 2);
    bool answered_inline = false;
    bridge.call("now_cmd", Json::object(), [&](Result<Json> r) {
        answered_inline = r.ok() && *r == "now";
    });
    EXPECT_TRUE(answered_inline);  // the reply came before call() returned
    EXPECT_EQ(now_thread, std::this_thread::get_id());

    Result<Json> r = bridge.call_and_wait("worker_cmd", Json::object());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, "worker");
    EXPECT_NE(worker_thread, std::this_thread::get_id());
}

// A fail() result passes its text through unchanged, and a std::exception's what() text appears in
// the error. Even a non-standard throw (an int) from a Now body becomes an error rather than
// escaping call_and_wait.
TEST(Bridge, FailuresAndExceptionsBecomeErrorTexts) {
    CommandTable table;
    table.add("fails", {}, Runs::OnWorker, [](const Json&) -> Result<Json> { return fail("The thing failed."); });
    table.add("throws", {}, Runs::OnWorker, [](const Json&) -> Result<Json> { throw std::runtime_error("boom"); });
    table.add("throws_now", {}, Runs::Now, [](const Json&) -> Result<Json> { throw 42; });
    Bridge bridge(table, 2);
    Result<Json> failed = bridge.call_and_wait("fails", Json::object());
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "The thing failed.");
    Result<Json> thrown = bridge.call_and_wait("throws", Json::object());
    ASSERT_FALSE(thrown.ok());
    EXPECT_NE(thrown.error().find("boom"), std::string::npos);
    EXPECT_FALSE(bridge.call_and_wait("throws_now", Json::object()).ok());
}

TEST(Bridge, WorkerCallsRunConcurrently) {
    // Two calls that each wait for the other can only both finish on two workers.
    CommandTable table;
    std::atomic<int> arrived{0};
    table.add("meet", {}, Runs::OnWorker, [&](const Json&) -> Result<Json> {
        ++arrived;
        while (arrived.load() < 2) std::this_thread::yield();
        return Json(true);
    });
    Bridge bridge(table, 2);
    std::atomic<int> replies{0};
    bridge.call("meet", Json::object(), [&](Result<Json> r) { replies += r.ok() ? 1 : 0; });
    bridge.call("meet", Json::object(), [&](Result<Json> r) { replies += r.ok() ? 1 : 0; });
    // drain is what lets replies reach 2 before the check; without it both worker calls could
    // still be in flight.
    bridge.drain();
    EXPECT_EQ(replies, 2);
}

// Subscribers receive (channel, payload) in subscription order. The throwing one is swallowed, so
// the third still receives. unsubscribe takes the id returned by subscribe and removes only that
// subscriber, so the second emit reaches c alone.
TEST(EventHub, DeliversToEverySubscriberUntilUnsubscribed) {
    EventHub hub;
    std::vector<std::string> seen;
    int a = hub.subscribe([&](const std::string& channel, const Json& payload) {
        seen.push_back("a:" + channel + ":" + payload.dump());
    });
    hub.subscribe([&](const std::string&, const Json&) { throw std::runtime_error("carrier gone"); });
    hub.subscribe([&](const std::string& channel, const Json& payload) {
        seen.push_back("c:" + channel + ":" + payload.dump());
    });
    hub.emit("sync", {{"kind", "done"}});
    hub.unsubscribe(a);
    hub.emit("sync", 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"a:sync:{\"kind\":\"done\"}", "c:sync:{\"kind\":\"done\"}", "c:sync:1"}));
}

}  // namespace
}  // namespace trekmoor
