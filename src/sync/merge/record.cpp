/*
 * Converts JSON values into the record `Value` variant and back, compares values and records
 * strictly by JSON type, builds records with sorted, de-duplicated member names, and writes
 * canonical JSON text. `record_from_json` sorts members and interns the name list in a `NamePool`,
 * so records read in one pass share one list; `records_equal` then skips comparing names when the
 * pointers match. The canonical writers give text that depends only on contents, not on member
 * order: object members are sorted by name, strings get only the escapes they need, and reals take
 * a fixed decimal or exponent form.
 */
#include "sync/merge/record.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

namespace trekmoor::sync {

namespace {

bool is_integer(const Json& j) { return j.is_number_integer(); }  // signed or unsigned

// Compares two JSON integers by value, whichever of the two integer kinds holds them.
bool integers_equal(const Json& a, const Json& b) {
    const bool au = a.is_number_unsigned();
    const bool bu = b.is_number_unsigned();
    if (au && bu) return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    if (!au && !bu) return a.get<std::int64_t>() == b.get<std::int64_t>();
    // Mixed case: the unsigned value is compared only with a non-negative signed one, so -1 and
    // 18446744073709551615 stay unequal even though a plain cast would make them equal.
    const Json& u = au ? a : b;
    const Json& s = au ? b : a;
    const std::int64_t sv = s.get<std::int64_t>();
    return sv >= 0 && static_cast<std::uint64_t>(sv) == u.get<std::uint64_t>();
}

}  // namespace

bool json_equal(const Json& a, const Json& b) {
    // Integers are checked first because signed and unsigned integers carry different type tags;
    // an integer never equals a real, so 1 and 1.0 differ.
    if (is_integer(a) || is_integer(b)) return is_integer(a) && is_integer(b) && integers_equal(a, b);
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Json::value_t::null:
            return true;
        case Json::value_t::boolean:
            return a.get<bool>() == b.get<bool>();
        case Json::value_t::number_float:
            // Plain `==`, so NaN never equals itself and 0.0 equals -0.0.
            return a.get<double>() == b.get<double>();
        case Json::value_t::string:
            return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
        case Json::value_t::array: {
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i)
                if (!json_equal(a[i], b[i])) return false;
            return true;
        }
        case Json::value_t::object: {
            // Equal sizes plus every member of `a` found in `b` with an equal value means both
            // have the same member names, in any order.
            if (a.size() != b.size()) return false;
            for (auto it = a.begin(); it != a.end(); ++it) {
                auto other = b.find(it.key());
                if (other == b.end() || !json_equal(it.value(), *other)) return false;
            }
            return true;
        }
        default:
            // Any other kind of value (such as binary) is unequal even to itself.
            return false;
    }
}

bool values_equal(const Value& a, const Value& b) {
    // Different alternatives are unequal, so an integer 1 never equals a real 1.0, and a `Json`
    // alternative never equals a plain integer or text.
    if (a.index() != b.index()) return false;
    switch (a.index()) {
        case 0: return true;
        case 1: return std::get<1>(a) == std::get<1>(b);
        case 2: return std::get<2>(a) == std::get<2>(b);
        case 3: return std::get<3>(a) == std::get<3>(b);
        default: return json_equal(std::get<4>(a), std::get<4>(b));
    }
}

Value value_from_json(const Json& j) {
    switch (j.type()) {
        case Json::value_t::null:
            return std::monostate{};
        case Json::value_t::number_integer:
            return j.get<std::int64_t>();
        case Json::value_t::number_unsigned: {
            const auto u = j.get<std::uint64_t>();
            // An unsigned number that fits in 64 signed bits becomes an ordinary integer, so it
            // compares equal to the same number read from the database; 9223372036854775807
            // converts, 9223372036854775808 stays `Json`.
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return static_cast<std::int64_t>(u);
            return j;
        }
        case Json::value_t::number_float:
            return j.get<double>();
        case Json::value_t::string:
            return j.get<std::string>();
        default:
            // Booleans, arrays and objects stay as `Json`.
            return j;
    }
}

Json value_to_json(const Value& v) {
    switch (v.index()) {
        case 0: return nullptr;
        case 1: return std::get<1>(v);
        case 2: {
            const double d = std::get<2>(v);
            // JSON has no form for infinities or NaN, so they go out as null.
            if (!std::isfinite(d)) return nullptr;
            return d;
        }
        case 3: return std::get<3>(v);
        default: return std::get<4>(v);
    }
}

Record::Record(NamesPtr names, std::vector<Value> values)
    : names_(std::move(names)), body_(std::make_shared<const std::vector<Value>>(std::move(values))) {}

const Value* Record::find(std::string_view member) const {
    // A default-constructed record has no name list and so no members.
    if (!names_) return nullptr;
    const Names& n = *names_;
    // The binary search relies on the names being in ascending order without repeats; the value
    // sits at the same index as the name.
    auto it = std::lower_bound(n.begin(), n.end(), member,
                               [](const std::string& a, std::string_view b) { return std::string_view(a) < b; });
    if (it == n.end() || *it != member) return nullptr;
    return &(*body_)[static_cast<std::size_t>(it - n.begin())];
}

std::string_view Record::text_or_empty(std::string_view member) const {
    const Value* v = find(member);
    if (v == nullptr || v->index() != 3) return {};
    return std::get<3>(*v);
}

bool records_equal(const Record& a, const Record& b) {
    // Copies of one record share both pointers and are equal without looking at any value.
    if (a.shares_body(b)) return true;
    if (a.size() != b.size()) return false;
    // Two empty records are equal even when one has no name list, and returning here keeps the
    // next line from dereferencing a null list.
    if (a.size() == 0) return true;
    // Only lists that are different objects are compared by content; since names are sorted and
    // unique, equal lists put each value at the same index in both records.
    if (a.names() != b.names() && *a.names() != *b.names()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!values_equal(a.value(i), b.value(i))) return false;
    return true;
}

NamesPtr NamePool::intern(Names names) {
    // Lists are found by content, so every record with the same names gets the same pointer, which
    // makes `records_equal` and the per-list check in `check_changes` cheap.
    auto it = lists_.find(names);
    if (it != lists_.end()) return recent = it->second;
    // The shared copy is made before `names` is moved into the map key.
    auto made = std::make_shared<const Names>(names);
    lists_.emplace(std::move(names), made);
    return recent = made;
}

Record record_from_json(const Json& object, NamePool& pool) {
    std::vector<std::pair<std::string_view, const Json*>> members;
    members.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it) members.emplace_back(it.key(), &it.value());
    // Stable, so that of two members with one name the later one ends last and is kept.
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    Names names;
    std::vector<Value> values;
    names.reserve(members.size());
    values.reserve(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        // Skips all but the last of a run of equal names: keys b, a, b sort stably to a, b, b, and
        // only the second b is kept.
        if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
        names.emplace_back(members[i].first);
        values.push_back(value_from_json(*members[i].second));
    }
    return Record(pool.intern(std::move(names)), std::move(values));
}

Json record_to_json(const Record& record) {
    Json object = Json::object();
    for (std::size_t i = 0; i < record.size(); ++i) object[record.name(i)] = value_to_json(record.value(i));
    return object;
}

// ---- canonical text ------------------------------------------------------------------------

void write_canonical_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0;  // start of the current run of characters written as they are
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Ordinary bytes just extend the current run; the run is copied in one append when an
        // escape or the end is reached.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xF]);
        }
    }
    out.append(text.data() + run, text.size() - run);
    out.push_back('"');
}

void write_canonical_real(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // This also catches -0.0, since -0.0 == 0, so both zeros are written as "0.0" without a sign.
    if (value == 0) {
        out += "0.0";
        return;
    }
    if (value < 0) {
        out.push_back('-');
        value = -value;
    }
    // The shortest digits that read back to the same value, in the form D[.DDD]e[+-]XX.
    char buf[64];
    // `to_chars` in scientific form without a precision gives the shortest digits that read back
    // exactly: 1234.5 gives "1.2345e+03".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    (void)ec;  // 64 characters always suffice for a double
    std::string digits;
    const char* p = buf;
    // Collects the mantissa digits without the point: "1.2345e+03" gives digits "12345" and
    // exponent 3.
    for (; p < end && *p != 'e'; ++p)
        if (*p != '.') digits.push_back(*p);
    int exponent = 0;
    // `from_chars` does not accept a leading '+', so it is skipped; a '-' is read as part of the
    // number.
    if (p < end) std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
    const int n = static_cast<int>(digits.size());
    const int point = exponent + 1;  // digits before the decimal point
    // Plain decimal up to 16 integer digits: 1234.5 has point 4 and gives "1234.5"; 100 ("1e+02")
    // has digits "1", point 3, and gives "100.0".
    if (point >= 1 && point <= 16) {
        if (n <= point) {
            out += digits;
            out.append(static_cast<std::size_t>(point - n), '0');
            out += ".0";
        } else {
            out.append(digits, 0, static_cast<std::size_t>(point));
            out.push_back('.');
            out.append(digits, static_cast<std::size_t>(point));
        }
    } else if (point <= 0 && point > -5) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        out.push_back(digits[0]);
        if (n > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        out.push_back('e');
        // `point - 1` is the original exponent, written without a '+' sign or padding, so 1e16
        // gives "1e16".
        out += std::to_string(point - 1);
    }
}

namespace {

template <class Int>
void write_integer(std::string& out, Int v) {
    // 32 characters hold any 64-bit integer in decimal with its sign.
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    out.append(buf, end);
}

}  // namespace

void write_canonical_json(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            out += "null";
            break;
        case Json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            break;
        case Json::value_t::number_integer:
            write_integer(out, value.get<std::int64_t>());
            break;
        case Json::value_t::number_unsigned:
            write_integer(out, value.get<std::uint64_t>());
            break;
        case Json::value_t::number_float:
            write_canonical_real(out, value.get<double>());
            break;
        case Json::value_t::string:
            write_canonical_string(out, value.get_ref<const std::string&>());
            break;
        case Json::value_t::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& element : value) {
                if (!first) out.push_back(',');
                first = false;
                write_canonical_json(out, element);
            }
            out.push_back(']');
            break;
        }
        case Json::value_t::object: {
            std::vector<std::pair<std::string_view, const Json*>> members;
            for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(it.key(), &it.value());
            // Members are sorted and duplicates collapse to the last, as in `record_from_json`, so
            // an object inside a value gets the same text whatever order its members came in.
            std::stable_sort(members.begin(), members.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            out.push_back('{');
            bool first = true;
            for (std::size_t i = 0; i < members.size(); ++i) {
                if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
                if (!first) out.push_back(',');
                first = false;
                write_canonical_string(out, members[i].first);
                out.push_back(':');
                write_canonical_json(out, *members[i].second);
            }
            out.push_back('}');
            break;
        }
        // Any other kind of JSON value is written as null.
        default:
            out += "null";
    }
}

void write_canonical_value(std::string& out, const Value& value) {
    switch (value.index()) {
        case 0: out += "null"; break;
        case 1: write_integer(out, std::get<1>(value)); break;
        case 2: write_canonical_real(out, std::get<2>(value)); break;
        case 3: write_canonical_string(out, std::get<3>(value)); break;
        default: write_canonical_json(out, std::get<4>(value));
    }
}

void write_canonical_record(std::string& out, const Record& record) {
    out.push_back('{');
    // A record's names are already sorted and unique, so its members are written in stored order
    // without sorting.
    for (std::size_t i = 0; i < record.size(); ++i) {
        if (i > 0) out.push_back(',');
        write_canonical_string(out, record.name(i));
        out.push_back(':');
        write_canonical_value(out, record.value(i));
    }
    out.push_back('}');
}

std::string canonical_text(const Record& record) {
    std::string out;
    write_canonical_record(out, record);
    return out;
}

}  // namespace trekmoor::sync
