// The JSON value used by the command bridge. Members keep their insertion order, so
// results list their members exactly in the order the code writes them.
//
// JSON that comes from outside the host (bridge bodies, files it reads back) is read with
// parse_json, which refuses documents nested deeper than kMaxJsonNesting before building
// anything: copying, writing or comparing a value walks it recursively, so a document
// nested tens of thousands of levels deep would otherwise exhaust the stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A command's answer already written as JSON text (a whole table read, written straight from
// the database): carried as a binary value of this subtype, so that a carrier sends the text
// as it is instead of a value built from it and written again. Never part of any other JSON.
inline constexpr std::uint8_t kWrittenJsonSubtype = 0x4A;

// Writes a long answer's JSON text in blocks, so that growing it never copies what is already
// written (a table's rows run to megabytes), then hands the whole text over once as a written
// answer. Append to `out()`; call `item_done()` after each item (a row), where a full block
// is put aside.
class WrittenJsonBuilder {
public:
    WrittenJsonBuilder();
    std::string& out() { return current_; }
    void item_done();
    // The whole text as a written answer (of kWrittenJsonSubtype); the builder is empty afterwards.
    Json finish();

private:
    std::vector<std::string> full_;
    std::string current_;
    std::size_t size_of_full_ = 0;
};

// A written answer's text, seen in place; nothing for any other value.
std::optional<std::string_view> written_text(const Json& value);

// The JSON text a carrier sends for a command's answer: a written answer's own text, else
// the value written compactly (invalid UTF-8 replaced by U+FFFD).
std::string json_text(const Json& value);

}  // namespace trekmoor
