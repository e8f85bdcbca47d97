// The wire form of change sets written and read as text, without a JSON tree in between.
//
// A sync moves whole snapshots: tens of thousands of records in one message. The message
// is written straight from the records (compact JSON, records in canonical text) and read
// back with a streaming parser that builds the change set as it goes. Other members of the
// message are kept as an ordinary JSON value. Stored snapshot rows are read the same way.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "sync/merge/snapshot.hpp"

namespace trekmoor::sync {

// Appends [[table, id, record or null], ...] as compact JSON text.
void write_changes_text(std::string& out, const ChangeSet& changes);

// The message `head` (an object) with one more member, `member`, holding the change set,
// as compact JSON text.
std::string message_with_changes(const Json& head, std::string_view member, const ChangeSet& changes);

// message_with_changes(head, member, all_as_upserts(snapshot)), written straight from the
// snapshot.
std::string message_with_records(const Json& head, std::string_view member, const Snapshot& snapshot);

struct ParsedMessage {
    Json head = Json::object();  // every member but the change set
    bool has_changes = false;    // the message had the member
    Result<ChangeSet> changes = ChangeSet{};  // as decode_changes would read it
};

// Reads one message. Fails with "The other device sent a message this version can't
// read." when the bytes are not one JSON value (nesting at most `max_nesting` levels,
// only white space after it). A message that is not an object comes back as its value
// in `head`.
Result<ParsedMessage> parse_message_with_changes(std::string_view text, std::string_view member,
                                                 std::size_t max_nesting);

// A stored row: one JSON object as a record; fails with the JSON reader's message.
Result<Record> parse_record_text(std::string_view text, NamePool& pool);

}  // namespace trekmoor::sync
