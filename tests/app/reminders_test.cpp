/*
 * Tests the six reminder commands through a Bridge over a CommandTable registered for a temporary
 * folder. On the desktop, settings live in reminders.json, written with object keys in byte order,
 * and they read back as null when the file is missing or damaged. Plans are checked for size and
 * JSON validity but not stored, and the permission answer is "unsupported". The phone edition,
 * built with PhoneNotifications, stores the plan and keeps the permission in files of the folder.
 * It also hands out a tapped note once, through kOpenFile.
 */
#include "app/reminders.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.hpp"

namespace trekmoor {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

class Reminders : public ::testing::Test {
protected:
    TempDir dir;
    CommandTable table;
    std::unique_ptr<Bridge> bridge;
    void SetUp() override {
        // A fresh temporary folder per test means reminders.json starts absent.
        reminders::register_commands(table, dir.path());
        bridge = std::make_unique<Bridge>(table, 1);
    }
    // Arguments default to an empty object, which is how a command with no arguments is called;
    // the answer or the error comes back as a Result.
    Result<Json> call(const char* name, Json args = Json::object()) { return bridge->call_and_wait(name, args); }
    fs::path file() const { return dir.path() / "reminders.json"; }
};

TEST_F(Reminders, AllSixCommandsAreAnsweredAtOnce) {
    for (const char* name : {"reminders_settings", "reminders_save", "reminders_schedule", "reminders_permission",
                             "reminders_open_settings", "reminders_take_open"}) {
        const Command* c = table.find(name);
        ASSERT_NE(c, nullptr) << name;
        // Every reminder command must be marked Runs::Now.
        EXPECT_EQ(c->runs, Runs::Now) << name;
    }
}

TEST_F(Reminders, NoFileReadsAsNullThenASavedObjectReadsBackInByteOrder) {
    auto none = call("reminders_settings");
    ASSERT_TRUE(none.ok());
    // With no file, the settings read as JSON null, not as an error.
    EXPECT_TRUE(none->is_null());

    Json settings = Json::parse(R"({"b":1,"é":true,"B":{"z":[{"y":1,"x":2}],"a":null},"_":"x","a":1.5})");
    auto saved = call("reminders_save", {{"settings", settings}});
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_TRUE(saved->is_null());
    // Byte order: "B" (0x42) < "_" (0x5F) < "a" < "b" < "é" (0xC3 0xA9), inside nested objects too.
    const std::string expected = "{\"B\":{\"a\":null,\"z\":[{\"x\":2,\"y\":1}]},\"_\":\"x\",\"a\":1.5,\"b\":1,\"é\":true}";
    EXPECT_EQ(slurp(file()), expected);
    EXPECT_FALSE(fs::exists(dir.path() / "reminders.json.tmp"));

    auto read = call("reminders_settings");
    ASSERT_TRUE(read.ok());
    // The read returns the same bytes as the file, so the stored order survives the round trip.
    EXPECT_EQ(read->dump(), expected);
}

TEST_F(Reminders, DamagedOrNonObjectFilesReadAsNull) {
    // Arrays, strings, null, non-JSON, a truncated object and an empty file all read as null; only
    // a JSON object counts as settings.
    for (const char* text : {"[1,2]", "\"text\"", "null", "not json", "{\"a\":", ""}) {
        put(file(), text);
        auto read = call("reminders_settings");
        ASSERT_TRUE(read.ok()) << text;
        EXPECT_TRUE(read->is_null()) << text;
    }
    // The next save replaces the damaged file.
    ASSERT_TRUE(call("reminders_save", {{"settings", {{"on", true}}}}).ok());
    // The damaged text is replaced in full, not merged with.
    EXPECT_EQ(slurp(file()), "{\"on\":true}");
}

TEST_F(Reminders, DeeplyNestedFilesAndPlansAreRefusedWithoutCrashing) {
    // 30,000 levels: written back out or copied, such a value would exhaust the stack.
    const std::string deep = "{\"a\":" + std::string(30000, '[') + std::string(30000, ']') + "}";
    put(file(), deep);
    auto read = call("reminders_settings");
    ASSERT_TRUE(read.ok());
    // The over-deep file reads as null like any damaged file, not as an error.
    EXPECT_TRUE(read->is_null());

    auto plan = call("reminders_schedule", {{"plan", std::string(30000, '[') + std::string(30000, ']')}});
    ASSERT_FALSE(plan.ok());
    // A plan that is too deep gets the same sentence as invalid JSON, although it is well under
    // the size limit.
    EXPECT_EQ(plan.error(), "The reminder plan isn't valid.");

    // Nesting the interface could ever use still reads back.
    const std::string usable = "{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}";
    put(file(), usable);
    auto kept = call("reminders_settings");
    ASSERT_TRUE(kept.ok());
    EXPECT_TRUE(kept->is_object());
}

TEST_F(Reminders, UnreadableFileIsAnError) {
    // The byte 0xFF never appears in UTF-8; such a file makes the read fail instead of answering
    // null.
    put(file(), std::string("{\"a\":\"\xff\"}"));
    auto bad_utf8 = call("reminders_settings");
    ASSERT_FALSE(bad_utf8.ok());
    EXPECT_EQ(bad_utf8.error().rfind("Couldn't read the reminder settings: ", 0), 0u) << bad_utf8.error();

    fs::remove(file());
    fs::create_directory(file());
    auto folder = call("reminders_settings");
    ASSERT_FALSE(folder.ok());
    // The text after the colon is the system's message for reading a folder.
    EXPECT_EQ(folder.error(), "Couldn't read the reminder settings: Is a directory");
}

TEST_F(Reminders, OnlyObjectsAreSettings) {
    // Every non-object, scalars and null included, gets the same refusal, and nothing is written.
    for (const Json& value : {Json::array({1}), Json("text"), Json(nullptr), Json(3), Json(false)}) {
        auto r = call("reminders_save", {{"settings", value}});
        ASSERT_FALSE(r.ok()) << value.dump();
        EXPECT_EQ(r.error(), "Those aren't reminder settings.");
    }
    EXPECT_FALSE(fs::exists(file()));
    // A missing argument is the bridge's refusal, not the command's.
    auto missing = call("reminders_save");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("settings"), std::string::npos);
    EXPECT_NE(missing.error(), "Those aren't reminder settings.");
}

TEST_F(Reminders, SettingsSizeBoundary) {
    // {"a":"…"} is 8 bytes of JSON around the text.
    Json exact = {{"a", std::string(65536 - 8, 'x')}};
    ASSERT_EQ(exact.dump().size(), 65536u);
    auto saved = call("reminders_save", {{"settings", exact}});
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(fs::file_size(file()), 65536u);

    // One more character gives 65537 bytes, one past the limit.
    Json over = {{"a", std::string(65536 - 7, 'x')}};
    auto refused = call("reminders_save", {{"settings", over}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Those reminder settings are too large.");
    EXPECT_EQ(fs::file_size(file()), 65536u);  // the stored settings are untouched
}

TEST_F(Reminders, SaveFailureNamesTheReason) {
    CommandTable other;
    // The folder "gone" does not exist, so the save fails with the system's message after the
    // prefix.
    reminders::register_commands(other, dir.path() / "gone");
    Bridge b(other, 1);
    auto r = b.call_and_wait("reminders_save", {{"settings", Json::object()}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Couldn't save the reminder settings: No such file or directory");
}

TEST_F(Reminders, PlanChecks) {
    // A JSON text of exactly 1 048 576 bytes: a string of 1 048 574 characters in quotes.
    std::string exact(1048576, 'p');
    exact.front() = '"';
    exact.back() = '"';
    // One trailing space makes 1 048 577 bytes; trailing whitespace alone is valid, so only the
    // size can cause the refusal.
    std::string over = exact;
    over.push_back(' ');
    ASSERT_EQ(exact.size(), 1048576u);
    struct Case {
        std::string plan;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {exact, nullptr},
        {"[]", nullptr},
        {"{\"items\":[{\"at\":1}]} ", nullptr},
        {"42", nullptr},
        {over, "The reminder plan is too large."},
        {std::string(1048577, '{'), "The reminder plan is too large."},
        {"{", "The reminder plan isn't valid."},
        {"", "The reminder plan isn't valid."},
        {"[] []", "The reminder plan isn't valid."},
    };
    // 1 048 577 '{' bytes are refused as too large rather than invalid, so the size is checked
    // before parsing; "42" shows any JSON value passes, and "[] []" that only one value may
    // appear.
    for (const Case& c : cases) {
        auto r = call("reminders_schedule", {{"plan", c.plan}});
        if (c.error == nullptr) {
            ASSERT_TRUE(r.ok()) << c.plan.substr(0, 40);
            EXPECT_TRUE(r->is_null());
        } else {
            ASSERT_FALSE(r.ok()) << c.plan.substr(0, 40);
            EXPECT_EQ(r.error(), c.error);
        }
    }
    EXPECT_FALSE(call("reminders_schedule", {{"plan", Json::array()}}).ok());  // plan must be text
    // This test never saves settings, so an empty folder shows that no plan was written either.
    EXPECT_TRUE(fs::is_empty(dir.path()));                                        // nothing stored
}

TEST_F(Reminders, FixedAnswers) {
    for (bool ask : {true, false}) {
        auto r = call("reminders_permission", {{"ask", ask}});
        ASSERT_TRUE(r.ok());
        // The desktop answers "unsupported" whether or not it is asked.
        EXPECT_EQ(*r, "unsupported");
    }
    EXPECT_FALSE(call("reminders_permission").ok());  // ask is required
    auto open = call("reminders_open_settings");
    ASSERT_TRUE(open.ok());
    EXPECT_TRUE(open->is_null());
    auto taken = call("reminders_take_open");
    ASSERT_TRUE(taken.ok());
    // The desktop never has a tapped note, so the answer is an empty string.
    EXPECT_EQ(*taken, "");
}

// The phone edition plays the phone's notification system in files of its data folder.
class PhoneReminders : public ::testing::Test {
protected:
    TempDir dir;
    // A new table and bridge for each call make each call act like a restart over the same folder,
    // so anything remembered must come from its files.
    Result<Json> call(bool deny, const char* name, Json args = Json::object()) {
        CommandTable table;
        reminders::register_commands(table, dir.path(), reminders::PhoneNotifications{deny});
        Bridge bridge(table, 1);
        return bridge.call_and_wait(name, args);
    }
    Json ok(bool deny, const char* name, Json args = Json::object()) {
        auto r = call(deny, name, std::move(args));
        EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.error());
        // A failed call is already recorded by the EXPECT, and it answers JSON null so the
        // caller's comparison fails as well.
        return r.ok() ? *r : Json();
    }
};

TEST_F(PhoneReminders, PermissionIsDeniedUntilAskedThenRemembered) {
    struct Step {
        bool deny;
        bool ask;
        const char* answer;
    };
    // A phone that allows notifications: not allowed before asking, allowed once asked, and still
    // allowed after a restart (a new table over the same folder); a system that later refuses
    // refuses every read.
    const Step steps[] = {
        {false, false, "denied"}, {false, true, "granted"}, {false, false, "granted"},
        {true, false, "denied"},  {true, true, "denied"},   {false, false, "denied"},
        {false, true, "granted"},
    };
    // After the grant, step 4's refusing system answers "denied", and step 6, with the system
    // allowing again, still answers "denied" until step 7 asks; a refusal clears the remembered
    // grant.
    for (const Step& step : steps) {
        EXPECT_EQ(ok(step.deny, "reminders_permission", {{"ask", step.ask}}), step.answer)
            << "deny " << step.deny << " ask " << step.ask;
    }
}

TEST_F(PhoneReminders, ThePlanHandedOverIsKeptWholeAndReplaced) {
    EXPECT_TRUE(ok(false, "reminders_schedule", {{"plan", R"({"hide":true,"notes":[{"key":"2027-01-04:m"}]})"}}).is_null());
    // The plan text is stored byte for byte as handed over.
    EXPECT_EQ(slurp(dir.path() / reminders::kPlanFile), R"({"hide":true,"notes":[{"key":"2027-01-04:m"}]})");
    EXPECT_TRUE(ok(false, "reminders_schedule", {{"plan", R"({"hide":false,"notes":[]})"}}).is_null());
    // The second plan replaces the first completely.
    EXPECT_EQ(slurp(dir.path() / reminders::kPlanFile), R"({"hide":false,"notes":[]})");
    // A plan that is not JSON is refused with the desktop's sentence and leaves the kept one.
    auto bad = call(false, "reminders_schedule", {{"plan", "{"}});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "The reminder plan isn't valid.");
    EXPECT_EQ(slurp(dir.path() / reminders::kPlanFile), R"({"hide":false,"notes":[]})");
    EXPECT_FALSE(fs::exists(dir.path() / "reminders-plan.json.tmp"));
}

TEST_F(PhoneReminders, ATappedNoteIsTakenOnce) {
    EXPECT_EQ(ok(false, "reminders_take_open"), "");
    put(dir.path() / reminders::kOpenFile, "done:0190a1b2-0000-7000-8000-000000000001\n");
    // The trailing newline of the file is dropped from the answer.
    EXPECT_EQ(ok(false, "reminders_take_open"), "done:0190a1b2-0000-7000-8000-000000000001");
    // Taking the note deletes its file, so a second take answers "".
    EXPECT_FALSE(fs::exists(dir.path() / reminders::kOpenFile));
    EXPECT_EQ(ok(false, "reminders_take_open"), "");
    put(dir.path() / reminders::kOpenFile, std::string("item:\xff\xfe", 7));  // not UTF-8: nothing to open
    // The call still succeeds; only the answer is empty.
    EXPECT_EQ(ok(false, "reminders_take_open"), "");
}

TEST_F(PhoneReminders, SettingsAreStoredAsOnTheDesktop) {
    EXPECT_TRUE(ok(false, "reminders_save", {{"settings", {{"enabled", true}, {"asked", true}}}}).is_null());
    // Keys are written in byte order, as on the desktop.
    EXPECT_EQ(slurp(dir.path() / "reminders.json"), R"({"asked":true,"enabled":true})");
    EXPECT_EQ(ok(false, "reminders_settings"), Json::parse(R"({"asked":true,"enabled":true})"));
}


}  // namespace
}  // namespace trekmoor
