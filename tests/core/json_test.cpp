// Reading JSON from outside the host: the nesting limit that keeps deep documents from
// exhausting the stack, and the bridge's reading of a call's arguments.
#include <gtest/gtest.h>

#include <string>

#include "core/commands.hpp"
#include "core/json.hpp"

namespace trekmoor {
namespace {

// Builds depth copies of open, then inner, then depth copies of close. For example, nested(2) is
// [[1]], and nested(2, "{\"a\":", "}") is {"a":{"a":1}}.
std::string nested(std::size_t depth, const std::string& open = "[", const std::string& close = "]",
                   const std::string& inner = "1") {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += inner;
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
}

// Depth is the deepest point of opening brackets and braces. Brackets inside strings don't count,
// even after an escaped quote or an escaped backslash. Separate top-level values give the larger
// of their depths. Unmatched closers don't lower the count, so "]]]][" scores 1.
TEST(JsonNesting, CountsListsAndObjectsOutsideStrings) {
    const struct {
        std::string text;
        std::size_t depth;
    } cases[] = {
        {"1", 0},
        {"[]", 1},
        {R"({"a":[{"b":[]}]})", 4},
        {R"(["[[[[", "{{{{"])", 1},
        {R"(["\"[[[", "\\", [2]])", 2},
        {R"({"a":1} [[]])", 2},
        {"]]]][", 1},
        {nested(128), 128},
    };
    // The second argument is the limit. A 30000-deep input reports 129, the first depth past 128,
    // instead of its full depth.
    for (const auto& c : cases) EXPECT_EQ(json_nesting_depth(c.text), c.depth) << c.text;
    // Counting stops once the limit is passed.
    EXPECT_EQ(json_nesting_depth(nested(30000), 128), 129u);
}

// Depth is judged before full parsing, so an unclosed 30000-deep input reports TooDeep, not
// NotJson. A string holding 30000 brackets parses fine. Empty input, a truncated object and two
// top-level values ("1 2") are all NotJson.
TEST(JsonNesting, ParseRefusesDocumentsDeeperThanTheLimit) {
    const struct {
        const char* label;
        std::string text;
        ParsedJson::Outcome outcome;
    } cases[] = {
        {"at the limit", nested(kMaxJsonNesting), ParsedJson::Outcome::Ok},
        {"one deeper", nested(kMaxJsonNesting + 1), ParsedJson::Outcome::TooDeep},
        {"objects one deeper", nested(kMaxJsonNesting + 1, "{\"a\":", "}"), ParsedJson::Outcome::TooDeep},
        {"30,000 deep", nested(30000), ParsedJson::Outcome::TooDeep},
        {"deep but unclosed", nested(30000, "[", ""), ParsedJson::Outcome::TooDeep},
        {"brackets in a string", "\"" + std::string(30000, '[') + "\"", ParsedJson::Outcome::Ok},
        {"not JSON", "{\"a\":", ParsedJson::Outcome::NotJson},
        {"empty", "", ParsedJson::Outcome::NotJson},
        {"two documents", "1 2", ParsedJson::Outcome::NotJson},
    };
    for (const auto& c : cases) {
        ParsedJson parsed = parse_json(c.text);
        EXPECT_EQ(parsed.outcome, c.outcome) << c.label;
        if (c.outcome == ParsedJson::Outcome::Ok) {
            // What is accepted can be written out again: this walks the value recursively.
            EXPECT_FALSE(parsed.value.dump().empty()) << c.label;
        }
    }
}

// An empty body reads as an empty object. A body that is too deep or not valid JSON yields an
// error text naming the command.
TEST(CallArguments, CarriersReadBodiesWithTheLimit) {
    auto empty = parse_call_arguments("app_info", "");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*empty, Json::object());

    auto fine = parse_call_arguments("reminders_save", R"({"settings":{"a":[1,2]}})");
    ASSERT_TRUE(fine.ok());
    EXPECT_EQ((*fine)["settings"]["a"][1], 2);

    auto deep = parse_call_arguments("reminders_save", "{\"settings\":" + nested(30000) + "}");
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error(), "The arguments of reminders_save are nested too deeply.");

    auto broken = parse_call_arguments("echo", "{text");
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error(), "The arguments of echo aren't valid JSON.");
}

// db_execute is allowed 64 MiB (64 << 20) and each other command listed here 8 MiB (8 << 20). The
// inner check keeps that limit above 6 MiB plus 64 bytes.
TEST(CallArguments, BodyLimitsByCommand) {
    EXPECT_EQ(max_call_body("db_execute"), 64u << 20);
    for (const char* other : {"db_select", "db_select_rows", "reminders_save", "reminders_schedule", "app_info"}) {
        EXPECT_EQ(max_call_body(other), 8u << 20) << other;
        // A reminder plan at its largest, every byte escaped, still fits.
        EXPECT_GT(max_call_body(other), 6u * 1048576u + 64u) << other;
    }
}

}  // namespace
}  // namespace trekmoor
