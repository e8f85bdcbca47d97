#include "core/json.hpp"

namespace trekmoor {

std::size_t json_nesting_depth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    bool escaped = false;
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
                    if (deepest > limit) return deepest;
                }
                break;
            case ']':
            case '}':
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
        out.value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    } catch (...) {
        out.value = Json(Json::value_t::discarded);
    }
    out.outcome = out.value.is_discarded() ? ParsedJson::Outcome::NotJson : ParsedJson::Outcome::Ok;
    return out;
}

Json written_json(std::string_view text) {
    return Json::binary(Json::binary_t::container_type(text.begin(), text.end()), kWrittenJsonSubtype);
}

std::optional<std::string_view> written_text(const Json& value) {
    if (!value.is_binary()) return std::nullopt;
    const auto& bytes = value.get_binary();
    if (!bytes.has_subtype() || bytes.subtype() != kWrittenJsonSubtype) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string json_text(const Json& value) {
    if (auto text = written_text(value)) return std::string(*text);
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace trekmoor
