/*
 * Tests how the remembered window size, position and maximized flag are parsed, limited and kept
 * in a file.
 */
#include "platform/window_state.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace trekmoor::platform {
namespace {

TEST(WindowState, DefaultsForMissingOrDamagedText) {
    // Empty text, a JSON array, cut-off JSON and a width of the wrong type must each give the
    // default size with no position and not maximized.
    for (const char* text : {"", "[]", "{", "{\"width\":\"wide\"}"}) {
        WindowState s = parse_window_state(text);
        EXPECT_EQ(s.width, 1280) << text;
        EXPECT_EQ(s.height, 840) << text;
        EXPECT_FALSE(s.x.has_value()) << text;
        EXPECT_FALSE(s.maximized) << text;
    }
}

TEST(WindowState, RestoresAndClamps) {
    WindowState s = parse_window_state(R"({"width":1500,"height":900,"x":-20,"y":40,"maximized":true})");
    EXPECT_EQ(s.width, 1500);
    EXPECT_EQ(s.height, 900);
    EXPECT_EQ(s.x, -20);
    EXPECT_EQ(s.y, 40);
    EXPECT_TRUE(s.maximized);

    // Sizes below the minimum are raised to it rather than reset to the default, so 300 by 200
    // comes back as 960 by 600.
    WindowState small = parse_window_state(R"({"width":300,"height":200})");
    EXPECT_EQ(small.width, 960);
    EXPECT_EQ(small.height, 600);

    // An out-of-range width falls back to the default, and an out-of-range y drops the position as
    // a whole, so x is gone although 1 alone would pass.
    WindowState absurd = parse_window_state(R"({"width":9999999,"height":800,"x":1,"y":99999999})");
    EXPECT_EQ(absurd.width, 1280);
    EXPECT_FALSE(absurd.x.has_value());
}

TEST(WindowState, RoundTripsThroughItsFile) {
    test_support::TempDir dir;
    // The file sits in a folder that does not exist yet, so saving has to create it for the load
    // to read the values back.
    auto file = dir.path() / "nested" / "window-state.json";
    WindowState s;
    s.width = 1111;
    s.height = 777;
    s.x = 10;
    s.y = 20;
    save_window_state(file, s);
    WindowState back = load_window_state(file);
    EXPECT_EQ(back.width, 1111);
    EXPECT_EQ(back.height, 777);
    EXPECT_EQ(back.x, 10);
    EXPECT_EQ(back.y, 20);
    EXPECT_FALSE(back.maximized);
}

}  // namespace
}  // namespace trekmoor::platform
