// The JSON value used by the command bridge. Members keep their insertion order, so
// results list their members exactly in the order the code writes them.
//
// JSON that comes from outside the host (bridge bodies, files it reads back) is read with
// parse_json, which refuses documents nested deeper than kMaxJsonNesting before building
// anything: copying, writing or comparing a value walks it recursively, so a document
// nested tens of thousands of levels deep would otherwise exhaust the stack.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace trekmoor {
using Json = nlohmann::ordered_json;

// Far deeper than anything the interface or the files of the data folder use.
inline constexpr std::size_t kMaxJsonNesting = 128;

// The deepest nesting of lists and objects in a JSON text, counted outside strings; stops
// counting as soon as it exceeds `limit` (and answers a value above it).
std::size_t json_nesting_depth(std::string_view text, std::size_t limit = kMaxJsonNesting);

struct ParsedJson {
    enum class Outcome { Ok, NotJson, TooDeep };
    Outcome outcome = Outcome::NotJson;
    Json value;  // discarded unless Ok
    bool ok() const { return outcome == Outcome::Ok; }
};

// Parses one JSON document, refusing one nested deeper than `max_depth`. Never throws.
ParsedJson parse_json(std::string_view text, std::size_t max_depth = kMaxJsonNesting);

}  // namespace trekmoor
