/*
 * Reads and writes the JSON text of sync messages and stored rows. Writing appends, after a head
 * object's members, one member whose value is a list of [table, id, record or null] triples in
 * canonical form, reserving room from a sampled guess. Reading goes through read_json, which runs
 * FastReader and, when that is unsure, has the library's event parser read the text again with a
 * fresh handler. MessageReader is a state machine that builds the head as a Json tree and turns
 * the named member into Changes; RowReader turns one stored object into a Record. Both pass record
 * members through RecordEvents and RecordCollector, which reuses the name list of the previous
 * record.
 */
#include "sync/merge/wire_text.hpp"

#include "core/utf8.hpp"
#include "db/file.hpp"
#include "platform/system.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <limits>
#include <utility>
#include <vector>

namespace trekmoor::sync {

namespace {

// kUnreadableMessage fails the whole parse; kUnreadableChanges fails only the changes, and the
// head is still returned.
constexpr std::string_view kUnreadableMessage = "The other device sent a message this version can't read.";
constexpr std::string_view kUnreadableChanges = "The other device sent changes this version can't read.";

// Builds one JSON value from parser events (containers nest through a stack).
class TreeBuilder {
public:
    // The builder keeps pointers into the tree under root_, so root_ must outlive it and must not
    // be touched while a value is being built.
    explicit TreeBuilder(Json& root) : root_(root) {}

    // True once the outermost value is complete.
    bool done() const { return started_ && stack_.empty(); }

    void value(Json v) { place(std::move(v)); }
    void start(bool object) {
        // The empty container is placed like any other value, then pushed so that the values that
        // follow land inside it.
        Json* where = place(object ? Json::object() : Json::array());
        stack_.push_back(where);
    }
    // operator[] creates the member; a repeated key points at the same slot, so the later value
    // replaces the earlier one.
    void key(const std::string& k) { member_ = &(*stack_.back())[k]; }
    void end() { stack_.pop_back(); }

private:
    // Inside an object the value fills the slot named by the last key; every object member is
    // preceded by a key, so member_ is always set there.
    Json* place(Json v) {
        started_ = true;
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            // The element's address is used only while that element is the open container, and the
            // array gets no new elements until it closes.
            return &parent.back();
        }
        *member_ = std::move(v);
        return member_;
    }

    Json& root_;
    std::vector<Json*> stack_;
    Json* member_ = nullptr;
    bool started_ = false;
};

// Values that fit in int64 become int64 and larger ones stay Json unsigned. For example,
// 9223372036854775807 becomes an int64 and 9223372036854775808 does not.
Value integer_value(std::uint64_t u) {
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
    return Json(u);
}

// Collects the members of one record as they arrive, and makes the record. Records read
// one after the other mostly have the same members in the same order (stored and sent
// records are in canonical order), so the names are first matched against the list the
// previous record used and only kept apart when they differ.
class RecordCollector {
public:
    // At the first key of a record the pool's recent list becomes the guess. A name matches only
    // when it equals the guess at the same position and every earlier name already has its value.
    // For example, with guess [a,b,c] and keys a,b,d, the keys a and b match, d diverges, and
    // names_ becomes [a,b,d].
    void key(NamePool& pool, std::string& k) {
        if (!diverged_) {
            if (matched_ == 0 && values_.empty()) {
                guess_ = pool.recent;
                // The values go to the record as they are: room for all of them at once.
                if (guess_) values_.reserve(guess_->size());
            }
            if (guess_ && matched_ < guess_->size() && (*guess_)[matched_] == k && matched_ == values_.size()) {
                ++matched_;
                return;
            }
            diverged_ = true;
            // From the first mismatch on, names are kept in names_; the part already matched is
            // copied from the guess.
            if (guess_) names_.assign(guess_->begin(), guess_->begin() + static_cast<std::ptrdiff_t>(matched_));
        }
        names_.push_back(std::move(k));
    }
    void value(Value v) { values_.push_back(std::move(v)); }

    // When every guessed name came with its value, the record shares the guess's names and takes
    // the values, and values_ is left empty for the next record.
    Record finish(NamePool& pool) {
        if (!diverged_ && guess_ && matched_ == guess_->size() && values_.size() == matched_) {
            matched_ = 0;
            return Record(guess_, std::exchange(values_, {}));
        }
        // This case has no divergence but fewer members than the guess: with guess [a,b,c] and
        // keys a,b, names_ becomes [a,b].
        if (!diverged_ && guess_) names_.assign(guess_->begin(), guess_->begin() + static_cast<std::ptrdiff_t>(matched_));
        diverged_ = false;
        matched_ = 0;
        // Members in name order; of repeated names the later one wins.
        std::vector<std::size_t> order(names_.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return names_[a] < names_[b]; });
        Names names;
        std::vector<Value> values;
        names.reserve(order.size());
        values.reserve(order.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            // An entry is skipped when the next entry has the same name, so the last one to arrive
            // is kept. For example, names [b,a,b] with values [1,2,3] give order [1,0,2] and the
            // record a=2, b=3.
            if (i + 1 < order.size() && names_[order[i + 1]] == names_[order[i]]) continue;
            names.push_back(std::move(names_[order[i]]));
            values.push_back(std::move(values_[order[i]]));
        }
        names_.clear();
        values_.clear();
        // The sorted names go to pool.intern, and the record holds its answer. guess_ stays set,
        // but the next record's first key reads pool.recent again.
        return Record(pool.intern(std::move(names)), std::move(values));
    }

private:
    std::vector<std::string> names_;
    std::vector<Value> values_;
    NamesPtr guess_;
    std::size_t matched_ = 0;
    bool diverged_ = false;
};

// Parser events for one record object: scalar members become values directly, nested
// ones are built as JSON values.
class RecordEvents {
public:
    // Keys are routed by the caller: record member names come here, and keys inside nested values
    // go to nested_key.
    void key(NamePool& pool, std::string& k) { collector_.key(pool, k); }
    bool nested() const { return nested_depth_ > 0; }

    // A scalar inside a nested value becomes Json in the tree; otherwise it is the value of the
    // member just named.
    void scalar(Value v) {
        if (nested_depth_ > 0) {
            builder_->value(value_to_json(v));
            return;
        }
        collector_.value(std::move(v));
    }
    // The first container of a member value starts a fresh tree; deeper ones are only counted and
    // built inside it.
    void start(bool object) {
        if (nested_depth_ == 0) {
            nested_value_ = Json();
            builder_.emplace(nested_value_);
        }
        ++nested_depth_;
        builder_->start(object);
    }
    void nested_key(const std::string& k) { builder_->key(k); }
    void end() {
        builder_->end();
        // When the outermost nested container closes, the whole tree becomes that member's single
        // value.
        if (--nested_depth_ == 0) {
            collector_.value(Value(std::move(nested_value_)));
            builder_.reset();
        }
    }
    Record finish(NamePool& pool) { return collector_.finish(pool); }

private:
    RecordCollector collector_;
    int nested_depth_ = 0;
    Json nested_value_;
    std::optional<TreeBuilder> builder_;
};

// The streaming reader of one message.
class MessageReader {
public:
    // head_ builds straight into out.head. Every handler answer of false stops the parse, and the
    // message then counts as unreadable.
    MessageReader(std::string_view member, std::size_t max_nesting, ParsedMessage& out)
        : member_(member), max_nesting_(max_nesting), out_(out), head_(out.head) {}

    bool null() { return scalar(std::monostate{}); }
    bool boolean(bool v) { return scalar(Value(Json(v))); }
    bool number_integer(std::int64_t v) { return scalar(v); }
    bool number_unsigned(std::uint64_t v) { return scalar(integer_value(v)); }
    bool number_float(double v, const std::string&) { return scalar(v); }
    bool string(std::string& v) { return scalar(Value(std::move(v))); }
    // A binary value stops the parse.
    bool binary(Json::binary_t&) { return false; }

    bool start_object(std::size_t) { return start(true); }
    bool start_array(std::size_t) { return start(false); }
    bool end_object() { return end(); }
    bool end_array() { return end(); }

    // The member name is matched only among the outermost object's keys and is not given to head_,
    // so the head never holds it. Each occurrence resets the changes and bad_, so a later member
    // with this name replaces an earlier one.
    bool key(std::string& k) {
        if (state_ == State::Head) {
            if (depth_ == 1 && k == member_) {
                // Of two members with this name the later one counts.
                state_ = State::MemberValue;
                out_.has_changes = true;
                bad_ = false;
                changes_.clear();
                return true;
            }
            head_.key(k);
            return true;
        }
        if (state_ == State::Record) {
            if (record_.nested())
                record_.nested_key(k);
            else
                record_.key(pool_, k);
        }
        // Keys in states other than Head and Record belong to skipped objects and are ignored.
        return true;  // skipped objects
    }

    // Returning false makes the library stop; read_json then answers not ok.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    // bad_ is set when the member's value is not a list of [string, string, object or null]. Once
    // it is set, no further element is kept and the whole change set fails.
    bool failed_changes() const { return bad_; }
    std::vector<Change>& changes() { return changes_; }

private:
    // Head is outside the member; MemberValue waits for the member's value; List is between
    // triples; Element is inside a triple; Record is inside its record object; Skip ignores one
    // container until it closes.
    enum class State { Head, MemberValue, List, Element, Record, Skip };

    void mark_bad() { bad_ = true; }

    bool scalar(Value v) {
        switch (state_) {
            case State::Head:
                head_.value(value_to_json(v));
                return true;
            // The scalar is already the whole value, so reading returns to the head right away.
            case State::MemberValue:  // a change set must be a list
                mark_bad();
                state_ = State::Head;
                return true;
            case State::List:  // an element must be a list
                mark_bad();
                return true;
            case State::Element:
                element_scalar(std::move(v));
                return true;
            case State::Record:
                record_.scalar(std::move(v));
                return true;
            case State::Skip:
                return true;
        }
        return true;
    }

    // item_ counts positions in the triple, including bad ones, so end() can check the count.
    // Positions 0 and 1 must hold the alternative at index 3, which goes into table_ and id_.
    // Position 2 may be null. For example, ["t","1",null] leaves item_ at 3 and record_ready_
    // false, which makes a delete.
    void element_scalar(Value v) {
        const auto index = item_++;
        if (index < 2) {
            if (v.index() != 3) {
                mark_bad();
                return;
            }
            (index == 0 ? table_ : id_) = std::move(std::get<3>(v));
        } else if (index == 2 && v.index() == 0) {
            record_ready_ = false;  // a delete
        } else {
            mark_bad();
        }
    }

    bool start(bool object) {
        // The depth is checked before any state, so too deep a text stops reading. With
        // max_nesting 4, {"changes":[["t","i",{}]]} reaches depth 4, and an object inside that
        // record would stop the parse.
        if (++depth_ > max_nesting_) return false;
        switch (state_) {
            case State::Head:
                head_.start(object);
                return true;
            // An object as the member's value is marked bad and skipped; Head resumes once the
            // object closes.
            case State::MemberValue:
                if (object) {
                    mark_bad();
                    skip_from(State::Head);
                } else {
                    state_ = State::List;
                    list_depth_ = depth_;
                }
                return true;
            // Each array in the list opens a triple, and the state of the previous triple is
            // cleared.
            case State::List:
                if (object) {
                    mark_bad();
                    skip_from(State::List);
                } else {
                    state_ = State::Element;
                    item_ = 0;
                    record_ready_ = false;
                    table_.clear();
                    id_.clear();
                }
                return true;
            case State::Element:
                // Only an object at position 2 is a record; record_depth_ tells end() which close
                // finishes it. Any other container is counted, marked bad and skipped.
                if (object && item_ == 2) {
                    ++item_;
                    state_ = State::Record;
                    record_depth_ = depth_;
                } else {
                    mark_bad();
                    ++item_;
                    skip_from(State::Element);
                }
                return true;
            case State::Record:
                record_.start(object);
                return true;
            case State::Skip:
                return true;
        }
        return true;
    }

    bool end() {
        // closing is the depth of the container being closed, taken before the decrement so it can
        // be compared with the depths saved at start.
        const std::size_t closing = depth_--;
        switch (state_) {
            case State::Head:
                head_.end();
                return true;
            case State::Skip:
                // Only the close of the container that began the skip resumes reading; closes of
                // the containers inside it are passed over.
                if (closing == skip_depth_) state_ = resume_;
                return true;
            case State::Record:
                if (closing == record_depth_) {
                    record_value_ = record_.finish(pool_);
                    record_ready_ = true;
                    state_ = State::Element;
                } else {
                    record_.end();
                }
                return true;
            case State::Element:
                // A triple must end after exactly three items. Its Change carries a record only
                // when the third item was an object.
                if (item_ != 3) mark_bad();
                if (!bad_) {
                    Change c{Key{std::move(table_), std::move(id_)}, std::nullopt};
                    if (record_ready_) c.record = std::move(record_value_);
                    changes_.push_back(std::move(c));
                }
                state_ = State::List;
                return true;
            case State::List:
                // Ends of triples are handled in Element, so a close seen in List is the list's
                // own close at list_depth_.
                if (closing == list_depth_) state_ = State::Head;
                return true;
            case State::MemberValue:
                return true;
        }
        return true;
    }

    // skip_depth_ is the depth of the container just opened, which its own close will report as
    // closing.
    void skip_from(State resume) {
        resume_ = resume;
        skip_depth_ = depth_;
        state_ = State::Skip;
    }

    std::string_view member_;
    std::size_t max_nesting_;
    ParsedMessage& out_;
    TreeBuilder head_;
    State state_ = State::Head;
    State resume_ = State::Head;
    std::size_t depth_ = 0;
    std::size_t list_depth_ = 0;
    std::size_t record_depth_ = 0;
    std::size_t skip_depth_ = 0;
    int item_ = 0;
    bool bad_ = false;
    bool record_ready_ = false;
    std::string table_;
    std::string id_;
    // This holds the finished record from the close of its object until the triple closes.
    Record record_value_;
    RecordEvents record_;
    // The pool is local to this reader, so the records of one message share name lists with each
    // other.
    NamePool pool_;
    std::vector<Change> changes_;
};

// Reads one stored row into a record.
class RowReader {
public:
    // The row must be one object. Its members are read with the caller's pool, so rows read one
    // after another can share names.
    explicit RowReader(NamePool& pool) : pool_(pool) {}

    bool null() { return scalar(std::monostate{}, "null"); }
    bool boolean(bool v) { return scalar(Value(Json(v)), "boolean"); }
    bool number_integer(std::int64_t v) { return scalar(v, "number"); }
    bool number_unsigned(std::uint64_t v) { return scalar(integer_value(v), "number"); }
    bool number_float(double v, const std::string&) { return scalar(v, "number"); }
    bool string(std::string& v) { return scalar(Value(std::move(v)), "string"); }
    bool binary(Json::binary_t&) { return false; }
    bool start_object(std::size_t) {
        // The outermost object is not handed to RecordEvents; its keys are the record's members.
        if (depth_++ == 0) return true;
        record_.start(true);
        return true;
    }
    bool start_array(std::size_t) {
        // A top-level array is recorded and stops the parse; parse_record_text reports it in the
        // library's type-error wording.
        if (depth_++ == 0) {
            top_type_ = "array";
            return false;
        }
        record_.start(false);
        return true;
    }
    bool key(std::string& k) {
        if (record_.nested())
            record_.nested_key(k);
        else
            record_.key(pool_, k);
        return true;
    }
    bool end_object() { return end(); }
    bool end_array() { return end(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        // The library's message is kept to be used as the failure text.
        error_ = e.what();
        return false;
    }

    std::optional<Record> record;
    std::string error_;
    const char* top_type_ = nullptr;

private:
    bool scalar(Value v, const char* type) {
        // A top-level scalar is treated like an array: its type is recorded and reading stops.
        if (depth_ == 0) {
            top_type_ = type;
            return false;
        }
        record_.scalar(std::move(v));
        return true;
    }
    bool end() {
        // The close that brings depth_ back to 0 is the outermost object's close, which completes
        // the record.
        if (--depth_ == 0) {
            record = record_.finish(pool_);
            return true;
        }
        record_.end();
        return true;
    }

    NamePool& pool_;
    std::size_t depth_ = 0;
    RecordEvents record_;
};

// ---- a fast reader for the JSON our own writers produce ---------------------------------------
//
// Feeds the same events as the library's event parser to the same handlers. It reads any
// well-formed JSON; whatever it is unsure of (a syntax error, an escape it would have to
// judge, a number out of range, bytes that are not plain UTF-8) makes it step back, and the
// library's parser reads the text again from the start, so the outcome is always the
// library's.

enum class Fast { Done, Stopped, Unsure };

template <class Handler>
class FastReader {
public:
    FastReader(std::string_view text, Handler& h) : p_(text.data()), end_(text.data() + text.size()), h_(h) {}

    // After one value only whitespace may follow. Trailing text makes the reader unsure, so that
    // the library produces its own error.
    Fast run() {
        skip_space();
        const Fast r = value();
        if (r != Fast::Done) return r;
        skip_space();
        return p_ == end_ ? Fast::Done : Fast::Unsure;
    }

private:
    void skip_space() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }
    // A handler's false means Stopped, and read_json then answers not ok without running the
    // library.
    static Fast ok(bool handler_went_on) { return handler_went_on ? Fast::Done : Fast::Stopped; }

    Fast value() {
        if (p_ == end_) return Fast::Unsure;
        switch (*p_) {
            case '{': return object();
            case '[': return array();
            case '"': {
                if (!read_string()) return Fast::Unsure;
                return ok(h_.string(text_));
            }
            case 't': return literal("true", 4) ? ok(h_.boolean(true)) : Fast::Unsure;
            case 'f': return literal("false", 5) ? ok(h_.boolean(false)) : Fast::Unsure;
            case 'n': return literal("null", 4) ? ok(h_.null()) : Fast::Unsure;
            default: return number();
        }
    }

    bool literal(const char* word, std::size_t n) {
        // The bounds check comes first, so a literal cut off at the end of the text is unsure and
        // is not read past the end.
        if (static_cast<std::size_t>(end_ - p_) < n || std::string_view(p_, n) != std::string_view(word, n)) return false;
        p_ += n;
        return true;
    }

    Fast object() {
        ++p_;
        // The size is passed as -1 for a count not known in advance.
        if (!h_.start_object(static_cast<std::size_t>(-1))) return Fast::Stopped;
        skip_space();
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            return ok(h_.end_object());
        }
        for (;;) {
            skip_space();
            // Keys must be strings. A trailing comma, as in {"a":1,}, reaches this check and is
            // left to the library.
            if (p_ == end_ || *p_ != '"' || !read_string()) return Fast::Unsure;
            if (!h_.key(text_)) return Fast::Stopped;
            skip_space();
            if (p_ == end_ || *p_ != ':') return Fast::Unsure;
            ++p_;
            skip_space();
            const Fast r = value();
            if (r != Fast::Done) return r;
            skip_space();
            if (p_ == end_) return Fast::Unsure;
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ != '}') return Fast::Unsure;
            ++p_;
            return ok(h_.end_object());
        }
    }

    Fast array() {
        ++p_;
        if (!h_.start_array(static_cast<std::size_t>(-1))) return Fast::Stopped;
        skip_space();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return ok(h_.end_array());
        }
        for (;;) {
            skip_space();
            const Fast r = value();
            if (r != Fast::Done) return r;
            skip_space();
            if (p_ == end_) return Fast::Unsure;
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ != ']') return Fast::Unsure;
            ++p_;
            return ok(h_.end_array());
        }
    }

    // A string without \u escapes and of plain UTF-8; anything else is left to the library.
    bool read_string() {
        ++p_;
        text_.clear();
        for (;;) {
            const char* run = p_;
            bool ascii = true;
            while (p_ < end_) {
                const auto c = static_cast<unsigned char>(*p_);
                if (c == '"' || c == '\\' || c < 0x20) break;
                ascii = ascii && c < 0x80;
                ++p_;
            }
            if (p_ == end_) return false;
            const std::string_view piece(run, static_cast<std::size_t>(p_ - run));
            if (!ascii && !is_valid_utf8(piece)) return false;
            text_.append(piece);
            const char c = *p_++;
            if (c == '"') return true;
            if (c != '\\' || p_ == end_) return false;
            switch (*p_++) {
                case '"': text_.push_back('"'); break;
                case '\\': text_.push_back('\\'); break;
                case '/': text_.push_back('/'); break;
                case 'b': text_.push_back('\b'); break;
                case 'f': text_.push_back('\f'); break;
                case 'n': text_.push_back('\n'); break;
                case 'r': text_.push_back('\r'); break;
                case 't': text_.push_back('\t'); break;
                default: return false;  // \u and anything unknown
            }
        }
    }

    // Numbers follow the JSON grammar: an optional minus, then a single 0 or digits, then an
    // optional fraction and exponent. For "01" only "0" is read, and the stray "1" then makes the
    // enclosing container unsure.
    Fast number() {
        const char* start = p_;
        if (p_ < end_ && *p_ == '-') ++p_;
        if (p_ == end_ || *p_ < '0' || *p_ > '9') return Fast::Unsure;
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        bool integer = true;
        if (p_ < end_ && *p_ == '.') {
            integer = false;
            ++p_;
            if (p_ == end_ || *p_ < '0' || *p_ > '9') return Fast::Unsure;
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            integer = false;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || *p_ < '0' || *p_ > '9') return Fast::Unsure;
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        if (integer) {
            if (*start == '-') {
                std::int64_t v = 0;
                auto [q, ec] = std::from_chars(start, p_, v);
                // Out-of-range integers are left to the library. For example, 18446744073709551616
                // overflows uint64 and falls back.
                if (ec != std::errc() || q != p_) return Fast::Unsure;
                return ok(h_.number_integer(v));
            }
            std::uint64_t v = 0;
            auto [q, ec] = std::from_chars(start, p_, v);
            if (ec != std::errc() || q != p_) return Fast::Unsure;
            return ok(h_.number_unsigned(v));
        }
        double v = 0;
        auto [q, ec] = std::from_chars(start, p_, v);
        // Values such as 1e400 fail from_chars or are not finite, so they fall back. The number's
        // text is passed along with it, as the library does.
        if (ec != std::errc() || q != p_ || !std::isfinite(v)) return Fast::Unsure;
        text_.assign(start, p_);
        return ok(h_.number_float(v, text_));
    }

    const char* p_;
    const char* end_;
    Handler& h_;
    std::string text_;
};

// Reads `text` with a fresh handler from `make`, fast when it can; answers the handler
// and whether the text was read to its end without the handler stopping.
template <class Make>
auto read_json(std::string_view text, Make&& make) {
    // The first handler may already have taken events, so the fallback makes a fresh one and the
    // library reads from the start.
    auto handler = make();
    const Fast fast = FastReader(text, *handler).run();
    if (fast == Fast::Done) return std::make_pair(std::move(handler), true);
    if (fast == Fast::Stopped) return std::make_pair(std::move(handler), false);
    handler = make();
    bool ok = false;
    try {
        // The last argument asks for the whole input to be consumed.
        ok = Json::sax_parse(text.begin(), text.end(), handler.get(), Json::input_format_t::json, true);
    } catch (const std::exception&) {
        // Exceptions thrown by the library or by handlers count as unreadable text.
        ok = false;
    }
    return std::make_pair(std::move(handler), ok);
}

}  // namespace

namespace {

// The key's two strings and the record are written canonically, and a missing record is written as
// null.
void write_change(std::string& out, const Key& key, const Record* record) {
    out.push_back('[');
    write_canonical_string(out, key.table);
    out.push_back(',');
    write_canonical_string(out, key.id);
    out.push_back(',');
    if (record)
        write_canonical_record(out, *record);
    else
        out += "null";
    out.push_back(']');
}
void write_change(std::string& out, const Change& c) { write_change(out, c.key, c.record ? &*c.record : nullptr); }
void write_change(std::string& out, const Entry& e) { write_change(out, e.key, &e.record); }

template <class Items>
void write_items(std::string& out, const Items& items) {
    out.push_back('[');
    bool first = true;
    for (const auto& item : items) {
        if (!first) out.push_back(',');
        first = false;
        write_change(out, item);
    }
    out.push_back(']');
}

// A generous guess at the length of the text of `changes`, from up to 256 of them spread
// over the set, so that a large message is written into one block instead of growing by
// copies of itself.
template <class Items>
std::size_t likely_length(const Items& changes) {
    // For example, 1000 changes give step 3 and 334 samples. If the probe is 33400 bytes,
    // per_change is 101 and the guess is 101000 + 12625 = 113625 bytes, an eighth over the
    // estimate.
    constexpr std::size_t kSamples = 256;
    if (changes.size() <= kSamples) return 0;  // small: growing costs nothing worth a guess
    const std::size_t step = changes.size() / kSamples;
    std::string probe;
    for (std::size_t i = 0; i < changes.size(); i += step) write_change(probe, changes.begin()[static_cast<std::ptrdiff_t>(i)]);
    const std::size_t sampled = (changes.size() + step - 1) / step;
    const std::size_t per_change = probe.size() / sampled + 1;  // with its comma
    return changes.size() * per_change + changes.size() * per_change / 8;
}

}  // namespace

// The text is appended to `out`, and nothing already in it is cleared.
void write_changes_text(std::string& out, const ChangeSet& changes) { write_items(out, changes); }

namespace {

template <class Items>
std::string message_with(const Json& head, std::string_view member, const Items& items) {
    // The head is dumped compactly, and invalid UTF-8 is replaced instead of throwing. The head
    // must be an object.
    std::string text = head.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (const std::size_t guess = likely_length(items); guess > 0) {
        text.reserve(text.size() + member.size() + guess + 64);
        platform::advise_large_pages(text.data(), text.capacity());
    }
    text.pop_back();  // the closing brace
    // A head of "{" alone has no members and needs no comma. For example, an empty head gives
    // {"member":[...]}.
    if (text.size() > 1) text.push_back(',');
    write_canonical_string(text, member);
    text.push_back(':');
    write_items(text, items);
    text.push_back('}');
    return text;
}

}  // namespace

std::string message_with_changes(const Json& head, std::string_view member, const ChangeSet& changes) {
    return message_with(head, member, changes);
}

std::string message_with_records(const Json& head, std::string_view member, const Snapshot& snapshot) {
    return message_with(head, member, snapshot);
}

Result<ParsedMessage> parse_message_with_changes(std::string_view text, std::string_view member,
                                                 std::size_t max_nesting) {
    ParsedMessage out;
    auto [reader, ok] = read_json(text, [&] {
        // The lambda runs again on fallback, so out is reset and no head or flags from the
        // abandoned fast read remain.
        out = ParsedMessage{};
        out.head = Json();
        return std::make_unique<MessageReader>(member, max_nesting, out);
    });
    // Only a failure of the whole text fails the call; bad changes fail only out.changes, and the
    // head is still returned.
    if (!ok) return fail(std::string(kUnreadableMessage));
    if (out.has_changes) {
        if (reader->failed_changes())
            out.changes = fail(std::string(kUnreadableChanges));
        else
            out.changes = normalize_changes(std::move(reader->changes()));
    }
    return out;
}

Result<Record> parse_record_text(std::string_view text, NamePool& pool) {
    auto [reader, ok] = read_json(text, [&] { return std::make_unique<RowReader>(pool); });
    // The top type is checked first, so an array or scalar row gets a type-error text rather than
    // a parse error.
    if (reader->top_type_ != nullptr)
        return fail(std::string("[json.exception.type_error.302] type must be object, but is ") + reader->top_type_);
    // The library's error text is used when there is one; otherwise a generic message is returned.
    if (!ok || !reader->record) return fail(reader->error_.empty() ? std::string("unreadable stored row") : reader->error_);
    return std::move(*reader->record);
}

}  // namespace trekmoor::sync
