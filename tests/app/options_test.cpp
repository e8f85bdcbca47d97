/*
 * Tests parse_command_line on empty, complete and faulty argument lists; every refusal must name
 * the option at fault in its error text.
 */
#include "app/options.hpp"

#include <gtest/gtest.h>

namespace trekmoor {
namespace {

TEST(CommandLine, Defaults) {
    auto parsed = parse_command_line({});
    ASSERT_TRUE(parsed.ok());
    EXPECT_FALSE(parsed->options.data_dir.has_value());
    EXPECT_FALSE(parsed->options.serve);
    // Port 0 and a sync port base of 47815 are what an empty command line gives.
    EXPECT_EQ(parsed->options.port, 0);
    EXPECT_EQ(parsed->options.edition, Edition::Pc);
    EXPECT_EQ(parsed->options.sync_port_base, 47815);
    EXPECT_TRUE(parsed->options.discovery_targets.empty());
}

TEST(CommandLine, EveryOption) {
    // Mixes the "--name value" and "--name=value" forms to show both are accepted.
    auto parsed = parse_command_line({"--data-dir", "/tmp/d", "--serve", "--port=8123", "--edition", "phone",
                                      "--sync-port-base", "50000", "--discovery-targets", "127.0.0.2,,127.0.0.3",
                                      "--notifications", "denied"});
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    const AppOptions& o = parsed->options;
    EXPECT_EQ(o.data_dir, std::filesystem::path("/tmp/d"));
    EXPECT_TRUE(o.serve);
    EXPECT_EQ(o.port, 8123);
    EXPECT_EQ(o.edition, Edition::Phone);
    EXPECT_EQ(o.sync_port_base, 50000);
    EXPECT_EQ(o.discovery_targets, (std::vector<std::string>{"127.0.0.2", "127.0.0.3"}));
    EXPECT_TRUE(o.notifications_denied);
    // The "=" form of --notifications parses too, and "granted" leaves notifications_denied false.
    auto granted = parse_command_line({"--notifications=granted"});
    ASSERT_TRUE(granted.ok()) << granted.error();
    EXPECT_FALSE(granted->options.notifications_denied);
}

TEST(CommandLine, Mistakes) {
    struct Case {
        std::vector<std::string> args;
        const char* names;
    } cases[] = {
        {{"--port"}, "--port"},
        {{"--port", "65536"}, "--port"},
        {{"--port", "-1"}, "--port"},
        {{"--port", "12x"}, "--port"},
        {{"--edition", "tablet"}, "--edition"},
        {{"--sync-port-base", "65534"}, "--sync-port-base"},
        {{"--serve=yes"}, "--serve"},
        {{"--data-dir="}, "--data-dir"},
        {{"--discovery-targets", ","}, "--discovery-targets"},
        {{"--notifications", "maybe"}, "--notifications"},
        {{"--notifications"}, "--notifications"},
        {{"--frobnicate"}, "--frobnicate"},
    };
    // Each case holds the arguments and the option its error must name: "65536" is past the 16-bit
    // port range, "--serve=yes" gives a value to a flag, "," leaves only empty targets, and a bare
    // "--notifications" lacks its value.
    for (const Case& c : cases) {
        auto parsed = parse_command_line(c.args);
        ASSERT_FALSE(parsed.ok()) << c.names;
        // Only the option name is matched, so the wording around it may change.
        EXPECT_NE(parsed.error().find(c.names), std::string::npos) << parsed.error();
    }
}

}  // namespace
}  // namespace trekmoor
