/*
 * Guards JSON parsing and carries JSON output. parse_json measures bracket depth with
 * json_nesting_depth and refuses text that is too deep before it reaches the library parser, then
 * reports Ok, TooDeep or NotJson. WrittenJsonBuilder collects already written JSON text in blocks,
 * and finish joins them into one binary Json tagged with kWrittenJsonSubtype. written_text
 * recognises that tag, and json_text emits such a value verbatim while dumping any other value
 * normally.
 */
#include "core/json.hpp"

namespace trekmoor {

std::size_t json_nesting_depth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    bool escaped = false;
    // Brackets inside strings are skipped, honouring backslash escapes. Example: [{"a":"]"}] gives
    // 2, because the ] in the string is ignored.
    for (char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '[':
            case '{':
                if (++depth > deepest) {
                    deepest = depth;
                    // Stops at the first level past the limit, so the answer may be limit+1 rather
                    // than the true depth; callers only compare it with the limit.
                    if (deepest > limit) return deepest;
                }
                break;
            case ']':
            case '}':
                // A stray closer can't drive depth below zero; the parser decides later whether
                // the text is valid.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return deepest;
}

ParsedJson parse_json(std::string_view text, std::size_t max_depth) {
    ParsedJson out;
    if (json_nesting_depth(text, max_depth) > max_depth) {
        out.outcome = ParsedJson::Outcome::TooDeep;
        return out;
    }
    try {
        // With allow_exceptions false, a syntax error yields a discarded value instead of
        // throwing; the catch covers anything else that is thrown.
        out.value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    } catch (...) {
        out.value = Json(Json::value_t::discarded);
    }
    out.outcome = out.value.is_discarded() ? ParsedJson::Outcome::NotJson : ParsedJson::Outcome::Ok;
    return out;
}

namespace {
// The first block is small (most answers are), the later ones large; an item that does not fit
// in what is left of a block starts the next one.
constexpr std::size_t kFirstBlockBytes = std::size_t{64} << 10;
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
constexpr std::size_t kItemRoomBytes = std::size_t{16} << 10;
}  // namespace

WrittenJsonBuilder::WrittenJsonBuilder() { current_.reserve(kFirstBlockBytes); }

void WrittenJsonBuilder::item_done() {
    // A block keeps taking items while at least 16 KiB of its capacity is free; otherwise it is
    // filed and a 1 MiB block starts. Example: with 64 KiB reserved, an item ending at 50 KiB
    // leaves 14 KiB, so the block is filed.
    if (current_.size() + kItemRoomBytes <= current_.capacity()) return;
    size_of_full_ += current_.size();
    full_.push_back(std::move(current_));
    current_ = std::string();
    current_.reserve(kBlockBytes);
}

Json WrittenJsonBuilder::finish() {
    Json::binary_t::container_type bytes;
    // size_of_full_ lets the output be reserved once, so copying the blocks never reallocates.
    bytes.reserve(size_of_full_ + current_.size());
    for (std::string& block : full_) {
        bytes.insert(bytes.end(), block.begin(), block.end());
        std::string().swap(block);  // each block goes back as soon as it is copied
    }
    bytes.insert(bytes.end(), current_.begin(), current_.end());
    full_.clear();
    // Every block is released, leaving the builder empty.
    std::string().swap(current_);
    size_of_full_ = 0;
    return Json::binary(std::move(bytes), kWrittenJsonSubtype);
}

std::optional<std::string_view> written_text(const Json& value) {
    if (!value.is_binary()) return std::nullopt;
    const auto& bytes = value.get_binary();
    if (!bytes.has_subtype() || bytes.subtype() != kWrittenJsonSubtype) return std::nullopt;
    // The view points into value's binary storage and is valid only while value is alive and
    // unchanged.
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string json_text(const Json& value) {
    if (auto text = written_text(value)) return std::string(*text);
    // Other values are dumped compactly, and invalid UTF-8 in strings is replaced instead of
    // throwing.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace trekmoor
