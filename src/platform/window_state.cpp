/*
 * Turns the remembered window geometry into JSON text and back, and reads or writes it on disk.
 * Parsing never fails: anything missing, mistyped or out of range keeps the defaults. Saving
 * writes through a sibling .tmp file.
 */
#include "platform/window_state.hpp"

#include "core/json.hpp"
#include "platform/files.hpp"

namespace trekmoor::platform {

namespace {

// Any stored integer outside plus or minus 100000 counts as absent, so damaged text cannot ask for
// an enormous size or a far-off position.
constexpr int kMaxCoordinate = 100000;

// Answers the member only when it is an integer in that range; 800.5 or "800" give nullopt.
std::optional<int> int_member(const Json& doc, const char* name) {
    auto it = doc.find(name);
    if (it == doc.end() || !it->is_number_integer()) return std::nullopt;
    auto v = it->get<long long>();
    if (v < -kMaxCoordinate || v > kMaxCoordinate) return std::nullopt;
    return static_cast<int>(v);
}

}  // namespace

WindowState parse_window_state(const std::string& text) {
    WindowState state;
    ParsedJson parsed = parse_json(text);
    if (!parsed.ok() || !parsed.value.is_object()) return state;
    const Json& doc = parsed.value;
    auto w = int_member(doc, "width");
    auto h = int_member(doc, "height");
    // Width and height are taken only as a pair; {"width":500,"height":700} becomes 960 by 700,
    // while a zero or missing height keeps 1280 by 840.
    if (w && h && *w > 0 && *h > 0) {
        state.width = std::max(*w, kMinWindowWidth);
        state.height = std::max(*h, kMinWindowHeight);
    }
    auto x = int_member(doc, "x");
    auto y = int_member(doc, "y");
    // A position needs both coordinates, or it stays unknown.
    if (x && y) {
        state.x = x;
        state.y = y;
    }
    auto m = doc.find("maximized");
    state.maximized = m != doc.end() && m->is_boolean() && m->get<bool>();
    return state;
}

std::string format_window_state(const WindowState& state) {
    Json doc = Json::object();
    doc["width"] = state.width;
    doc["height"] = state.height;
    // Written only as a pair, matching what parsing accepts.
    if (state.x && state.y) {
        doc["x"] = *state.x;
        doc["y"] = *state.y;
    }
    doc["maximized"] = state.maximized;
    return doc.dump();
}

WindowState load_window_state(const std::filesystem::path& file) {
    ReadResult read = read_file(file);
    return read.bytes ? parse_window_state(*read.bytes) : WindowState{};
}

void save_window_state(const std::filesystem::path& file, const WindowState& state) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::filesystem::path working = file;
    // The working file sits beside the target, so the replacement stays within one folder.
    working += ".tmp";
    (void)replace_file(file, working, format_window_state(state));
}

}  // namespace trekmoor::platform
