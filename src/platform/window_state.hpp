// Memory of the main window's size and position between runs, kept per user account in
// $XDG_CONFIG_HOME/com.qorvel.trekmoor/window-state.json (not in the data folder: it is
// the desktop's business, not the user's data).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace trekmoor::platform {

struct WindowState {
    int width = 1280;
    int height = 840;
    std::optional<int> x;  // position, when known
    std::optional<int> y;
    bool maximized = false;
};

inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 840;
inline constexpr int kMinWindowWidth = 960;
inline constexpr int kMinWindowHeight = 600;

// Reads the state; the defaults when the file is missing or damaged. Sizes below the
// minimum are raised to it; absurd sizes fall back to the defaults.
WindowState parse_window_state(const std::string& text);
std::string format_window_state(const WindowState& state);

WindowState load_window_state(const std::filesystem::path& file);
// Failures are ignored: losing the window's position is not worth a message.
void save_window_state(const std::filesystem::path& file, const WindowState& state);

}  // namespace trekmoor::platform
