// Records as a sync sees them: one row of a synced table with one value per column, and
// the canonical JSON text used by stored snapshots and the digest.
//
// A value keeps the JSON type it came with: null, a 64-bit integer, a real, text, or (only
// in records another device sent) some other JSON value: true/false, an integer beyond 64
// signed bits, a list or an object. Two values are equal only when their JSON types and
// values are equal, so 1 and 1.0 differ.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.hpp"

namespace trekmoor::sync {

using Value = std::variant<std::monostate, std::int64_t, double, std::string, Json>;

bool values_equal(const Value& a, const Value& b);

// Strict JSON equality: integers and reals differ, object members compare as sets.
bool json_equal(const Json& a, const Json& b);

Value value_from_json(const Json& j);
Json value_to_json(const Value& v);

// The member names of a record, in ascending byte order, without repeats. Records of one
// table usually share one list.
using Names = std::vector<std::string>;
using NamesPtr = std::shared_ptr<const Names>;

// A record never changes once made; copies share its names and values, so snapshots,
// change sets and merge results pass records around without copying them.
class Record {
public:
    Record() = default;
    // values[i] belongs to names[i].
    Record(NamesPtr names, std::vector<Value> values);

    std::size_t size() const { return body_ ? body_->size() : 0; }
    const NamesPtr& names() const { return names_; }
    const std::string& name(std::size_t i) const { return (*names_)[i]; }
    const Value& value(std::size_t i) const { return (*body_)[i]; }
    // The member's value, or nullptr when the record has no such member.
    const Value* find(std::string_view member) const;
    // The member as text, or "" when it is missing or not text.
    std::string_view text_or_empty(std::string_view member) const;
    // True when both are copies of one record.
    bool shares_body(const Record& other) const { return body_ == other.body_ && names_ == other.names_; }

private:
    NamesPtr names_;
    std::shared_ptr<const std::vector<Value>> body_;
};

// Equality of records as JSON objects: the same member names with equal values.
bool records_equal(const Record& a, const Record& b);

// Hands out one shared list per distinct list of names (within one pass).
class NamePool {
public:
    NamesPtr intern(Names names);

    // The list the last record read used: the next one most likely has the same.
    NamesPtr recent;

private:
    std::map<Names, NamesPtr> lists_;
};

// A record from a JSON object: members sorted by name (of repeated names the last one is
// kept). The caller has checked that `object` is an object.
Record record_from_json(const Json& object, NamePool& pool);
// The record as a JSON object with its members in name order.
Json record_to_json(const Record& record);

// ---- canonical JSON text ----------------------------------------------------------------

// Appends the canonical text of a string, with the quotation marks.
void write_canonical_string(std::string& out, std::string_view text);
// Appends the canonical text of a real: shortest round-trip digits, "1.0", "0.00001234",
// "1.234e-6", "1e16", "0.0"; null when the value is not finite.
void write_canonical_real(std::string& out, double value);
void write_canonical_value(std::string& out, const Value& value);
void write_canonical_json(std::string& out, const Json& value);
void write_canonical_record(std::string& out, const Record& record);
std::string canonical_text(const Record& record);

}  // namespace trekmoor::sync
