#include "db/gateway.hpp"
#include "db/statement.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <charconv>
#include <map>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "db/file.hpp"
#include "db/state.hpp"

namespace trekmoor::db {

namespace {

// A parameter converted from JSON, ready to bind.
using SqlValue = std::variant<std::monostate, std::int64_t, double, const std::string*>;

Result<SqlValue> to_sql(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return SqlValue{};
        case Json::value_t::boolean: return SqlValue{static_cast<std::int64_t>(value.get<bool>() ? 1 : 0)};
        case Json::value_t::number_integer: return SqlValue{value.get<std::int64_t>()};
        case Json::value_t::number_unsigned: {
            auto u = value.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return SqlValue{static_cast<std::int64_t>(u)};
            }
            return SqlValue{static_cast<double>(u)};
        }
        case Json::value_t::number_float: return SqlValue{value.get<double>()};
        case Json::value_t::string: return SqlValue{&value.get_ref<const std::string&>()};
        default: return fail(std::string(kBadParam));
    }
}

std::string engine_error(sqlite3* db) { return sqlite3_errmsg(db); }

// Code points of the Unicode White_Space property, skipped before the first word.
std::size_t white_space_length(std::string_view text, std::size_t i) {
    auto b = [&](std::size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    unsigned c = b(i);
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
    if (c == 0xC2 && (b(i + 1) == 0x85 || b(i + 1) == 0xA0)) return 2;  // U+0085, U+00A0
    if (c == 0xE1 && b(i + 1) == 0x9A && b(i + 2) == 0x80) return 3;    // U+1680
    if (c == 0xE2 && b(i + 1) == 0x80) {
        unsigned d = b(i + 2);
        if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;  // U+2000-200A, 2028, 2029, 202F
    }
    if (c == 0xE2 && b(i + 1) == 0x81 && b(i + 2) == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && b(i + 1) == 0x80 && b(i + 2) == 0x80) return 3;  // U+3000
    return 0;
}

// Checks a statement list's shape and first words before anything runs.
Status check_batch(const Json& statements) {
    if (!statements.is_array()) return fail("The statements must be a list.");
    for (const Json& entry : statements) {
        auto sql = entry.is_object() ? entry.find("sql") : Json::const_iterator();
        if (!entry.is_object() || sql == entry.end() || !sql->is_string()) {
            return fail("Each statement must be an object with its sql text.");
        }
        auto params = entry.find("params");
        if (params != entry.end() && !params->is_array() && !params->is_null()) {
            return fail("The params of a statement must be a list.");
        }
        std::string word = first_word(sql->get_ref<const std::string&>());
        if (word != "INSERT" && word != "UPDATE" && word != "DELETE") return fail(std::string(kOnlyChanges));
    }
    return ok_status();
}

// What statements that come from outside may never make the engine do, checked by the
// engine itself while such a statement is prepared and while it runs (a table-valued
// pragma prepares its PRAGMA only when it is stepped). The first-word checks say which
// kinds of statement a command takes; this says what no statement of the gateway may
// reach: pragmas (key and rekey among them), attaching other files, virtual tables made or
// dropped, the pragma tables, and loading extensions.
int gateway_authorizer(void*, int action, const char* first, const char* second, const char*, const char*) {
    auto starts_with = [](const char* text, std::string_view prefix) {
        return text != nullptr && std::string_view(text).substr(0, prefix.size()) == prefix;
    };
    switch (action) {
        case SQLITE_PRAGMA:
        case SQLITE_ATTACH:
        case SQLITE_DETACH:
        case SQLITE_CREATE_VTABLE:
        case SQLITE_DROP_VTABLE: return SQLITE_DENY;
        case SQLITE_FUNCTION:
            return second != nullptr && std::string_view(second) == "load_extension" ? SQLITE_DENY : SQLITE_OK;
        case SQLITE_READ:
        case SQLITE_INSERT:
        case SQLITE_UPDATE:
        case SQLITE_DELETE: return starts_with(first, "pragma_") ? SQLITE_DENY : SQLITE_OK;
        default: return SQLITE_OK;
    }
}

// Installs the gateway's authorizer on a connection for the life of the object.
class GatewayGuard {
public:
    explicit GatewayGuard(sqlite3* db) : db_(db) { sqlite3_set_authorizer(db_, &gateway_authorizer, nullptr); }
    ~GatewayGuard() { sqlite3_set_authorizer(db_, nullptr, nullptr); }
    GatewayGuard(const GatewayGuard&) = delete;
    GatewayGuard& operator=(const GatewayGuard&) = delete;

private:
    sqlite3* db_;
};

Status step_to_end(sqlite3* db, sqlite3_stmt* stmt) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) return ok_status();
    if (rc == SQLITE_ROW) return fail("A statement that changes data may not return rows.");
    return fail(engine_error(db));
}

void roll_back(sqlite3* db) {
    if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Prepares a read, checks it is a read-only SELECT, binds and steps through every row.
// on_start sees the prepared statement (its columns) before the first row.
template <class OnStart, class OnRow, class Answer = std::invoke_result_t<OnStart, sqlite3_stmt*>>
Result<Answer> run_select(sqlite3* db, std::string_view sql, const Json& params, OnStart on_start, OnRow on_row) {
    Result<sqlite3_stmt*> prepared = prepare_one(db, sql);
    if (!prepared) {
        // A statement the engine refused to prepare for what it would do, and which is no
        // SELECT anyway, gets the read commands' own sentence.
        if (sqlite3_errcode(db) == SQLITE_AUTH && first_word(sql) != "SELECT") return fail(std::string(kOnlySelect));
        return prepared.failure();
    }
    Statement st{*prepared};
    if (st.get() == nullptr || first_word(sql) != "SELECT" || sqlite3_stmt_readonly(st.get()) == 0) {
        return fail(std::string(kOnlySelect));
    }
    TRY_STATUS(bind_params(st.get(), params));
    Answer answer = on_start(st.get());
    for (;;) {
        int rc = sqlite3_step(st.get());
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return fail(engine_error(db));
        on_row(st.get(), answer);
    }
    return answer;
}

}  // namespace

std::string first_word(std::string_view sql) {
    std::size_t i = 0;
    while (i < sql.size()) {
        std::size_t n = white_space_length(sql, i);
        if (n == 0) break;
        i += n;
    }
    std::string word;
    for (; i < sql.size(); ++i) {
        char c = sql[i];
        if (c >= 'a' && c <= 'z') {
            word += static_cast<char>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z') {
            word += c;
        } else {
            break;
        }
    }
    return word;
}

Status bind_params(sqlite3_stmt* stmt, const Json& params) {
    std::vector<SqlValue> values;
    if (!params.is_null()) {
        if (!params.is_array()) return fail("The params must be a list.");
        values.reserve(params.size());
        for (const Json& p : params) {
            Result<SqlValue> v = to_sql(p);
            if (!v) return v.failure();
            values.push_back(*v);
        }
    }
    const int wanted = sqlite3_bind_parameter_count(stmt);
    if (static_cast<std::size_t>(wanted) != values.size()) {
        return fail("The statement takes " + std::to_string(wanted) + " parameter" + (wanted == 1 ? "" : "s") +
                    " but " + std::to_string(values.size()) + (values.size() == 1 ? " was" : " were") + " given.");
    }
    for (int i = 0; i < wanted; ++i) {
        const SqlValue& v = values[static_cast<std::size_t>(i)];
        int rc = SQLITE_OK;
        if (std::holds_alternative<std::monostate>(v)) {
            rc = sqlite3_bind_null(stmt, i + 1);
        } else if (const auto* n = std::get_if<std::int64_t>(&v)) {
            rc = sqlite3_bind_int64(stmt, i + 1, *n);
        } else if (const auto* d = std::get_if<double>(&v)) {
            rc = sqlite3_bind_double(stmt, i + 1, *d);
        } else {
            const std::string& s = *std::get<const std::string*>(v);
            rc = sqlite3_bind_text64(stmt, i + 1, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        if (rc != SQLITE_OK) return fail(engine_error(sqlite3_db_handle(stmt)));
    }
    return ok_status();
}

namespace {

// Appends one column's value in place: the form every read result is built from.
void append_column(Json::array_t& out, sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER: out.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt, column))); return;
        case SQLITE_FLOAT: {
            double d = sqlite3_column_double(stmt, column);
            if (std::isfinite(d)) {
                out.emplace_back(d);
            } else {
                out.emplace_back(nullptr);
            }
            return;
        }
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
            std::string_view view(text != nullptr ? text : "", text != nullptr ? size : 0);
            if (is_valid_utf8(view)) {
                out.emplace_back(view);
            } else {
                out.emplace_back(to_valid_utf8(view));
            }
            return;
        }
        default: out.emplace_back(nullptr); return;  // BLOB, NULL
    }
}

// Appends a string as a JSON string literal, escaped exactly as the JSON library writes one
// (quote, backslash and the control characters; \b \f \n \r \t by name, the others as
// \u00xx in lower-case hexadecimal; everything else, non-ASCII included, as it is). The text
// must be valid UTF-8.
void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t plain = 0;  // start of the run not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + plain, i - plain);
        plain = i + 1;
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\b': out.append("\\b"); break;
            case '\f': out.append("\\f"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            default: {
                const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                out.append(escaped, sizeof escaped);
            }
        }
    }
    out.append(text.data() + plain, text.size() - plain);
    out.push_back('"');
}

// Appends one column's value as JSON text, the same text as writing column_json's value.
void append_column_text(std::string& out, sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER: {
            char digits[24];
            auto [end, ec] = std::to_chars(digits, digits + sizeof digits, sqlite3_column_int64(stmt, column));
            out.append(digits, static_cast<std::size_t>(end - digits));
            return;
        }
        case SQLITE_FLOAT: {
            const double d = sqlite3_column_double(stmt, column);
            // Few columns hold reals: the library's own writer keeps their form exactly.
            out.append(std::isfinite(d) ? Json(d).dump() : std::string("null"));
            return;
        }
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
            std::string_view view(text != nullptr ? text : "", text != nullptr ? size : 0);
            if (is_valid_utf8(view)) {
                append_json_string(out, view);
            } else {
                append_json_string(out, to_valid_utf8(view));
            }
            return;
        }
        default: out.append("null"); return;  // BLOB, NULL
    }
}

}  // namespace

Json column_json(sqlite3_stmt* stmt, int column) {
    Json::array_t one;
    append_column(one, stmt, column);
    return std::move(one.front());
}

Json row_object(sqlite3_stmt* stmt) {
    std::map<std::string, Json> members;  // byte order of names; a later column replaces an earlier one
    const int n = sqlite3_column_count(stmt);
    for (int i = 0; i < n; ++i) {
        const char* name = sqlite3_column_name(stmt, i);
        members[to_valid_utf8(name != nullptr ? name : "")] = column_json(stmt, i);
    }
    Json row = Json::object();
    for (auto& [name, value] : members) row[name] = std::move(value);
    return row;
}

Json row_values(sqlite3_stmt* stmt) {
    Json row = Json::array();
    const int n = sqlite3_column_count(stmt);
    auto& values = row.get_ref<Json::array_t&>();
    values.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) append_column(values, stmt, i);
    return row;
}

Result<sqlite3_stmt*> prepare_one(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), 0, &stmt, &tail) != SQLITE_OK) {
        return fail(engine_error(db));
    }
    // A second statement in the same text is never run: refuse the text.
    const char* end = sql.data() + sql.size();
    if (tail != nullptr && tail < end) {
        sqlite3_stmt* next = nullptr;
        int rc = sqlite3_prepare_v3(db, tail, static_cast<int>(end - tail), 0, &next, nullptr);
        bool more = rc != SQLITE_OK || next != nullptr;
        sqlite3_finalize(next);
        if (more) {
            sqlite3_finalize(stmt);
            return fail("Only one statement can be given in one SQL text.");
        }
    }
    return stmt;
}

Result<Json> select_objects(sqlite3* db, std::string_view sql, const Json& params) {
    return run_select(
        db, sql, params, [](sqlite3_stmt*) { return Json::array(); },
        [](sqlite3_stmt* stmt, Json& out) { out.push_back(row_object(stmt)); });
}

Result<Json> select_rows(sqlite3* db, std::string_view sql, const Json& params) {
    return run_select(
        db, sql, params,
        [](sqlite3_stmt* stmt) {
            Json columns = Json::array();
            const int n = sqlite3_column_count(stmt);
            for (int i = 0; i < n; ++i) {
                const char* name = sqlite3_column_name(stmt, i);
                columns.push_back(to_valid_utf8(name != nullptr ? name : ""));
            }
            Json answer = Json::object();
            answer["columns"] = std::move(columns);
            answer["rows"] = Json::array();
            return answer;
        },
        [](sqlite3_stmt* stmt, Json& out) {
            auto& rows = out["rows"].get_ref<Json::array_t&>();
            const int n = sqlite3_column_count(stmt);
            Json::array_t values;
            values.reserve(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) append_column(values, stmt, i);
            rows.emplace_back(std::move(values));
        });
}

Result<Json> select_rows_written(sqlite3* db, std::string_view sql, const Json& params) {
    struct Text {
        WrittenJsonBuilder json;
        int columns = 0;
        bool first_row = true;
    };
    Result<Text> written = run_select(
        db, sql, params,
        [](sqlite3_stmt* stmt) {
            Text text;
            std::string& out = text.json.out();
            text.columns = sqlite3_column_count(stmt);
            out.append("{\"columns\":[");
            for (int i = 0; i < text.columns; ++i) {
                if (i > 0) out.push_back(',');
                const char* name = sqlite3_column_name(stmt, i);
                append_json_string(out, to_valid_utf8(name != nullptr ? name : ""));
            }
            out.append("],\"rows\":[");
            return text;
        },
        [](sqlite3_stmt* stmt, Text& text) {
            std::string& out = text.json.out();
            out.append(text.first_row ? "[" : ",[");
            text.first_row = false;
            for (int i = 0; i < text.columns; ++i) {
                if (i > 0) out.push_back(',');
                append_column_text(out, stmt, i);
            }
            out.push_back(']');
            text.json.item_done();
        });
    if (!written) return written.failure();
    written->json.out().append("]}");
    return written->json.finish();
}

Status execute_batch(sqlite3* db, const Json& statements) {
    TRY_STATUS(check_batch(statements));
    if (sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr) != SQLITE_OK) return fail(engine_error(db));
    // A batch usually repeats a few statement texts many times (one upsert per record):
    // each text is prepared once per batch and reset between uses.
    std::unordered_map<std::string_view, sqlite3_stmt*> prepared;
    auto run_all = [&]() -> Status {
        const Json no_params = Json::array();
        for (const Json& entry : statements) {
            const std::string& sql = entry.find("sql")->get_ref<const std::string&>();
            auto params = entry.find("params");
            const Json& list = params != entry.end() ? *params : no_params;
            // Parameters are converted before the text is prepared, so a bad value is reported
            // as such even when the text has other faults.
            if (list.is_array()) {
                for (const Json& p : list) {
                    if (p.is_array() || p.is_object()) return fail(std::string(kBadParam));
                }
            }
            sqlite3_stmt* stmt = nullptr;
            if (auto found = prepared.find(sql); found != prepared.end()) {
                stmt = found->second;
                sqlite3_reset(stmt);
            } else {
                Result<sqlite3_stmt*> made = prepare_one(db, sql);
                if (!made) return made.failure();
                stmt = *made;
                if (stmt == nullptr) return fail(std::string(kOnlyChanges));
                prepared.emplace(sql, stmt);
            }
            TRY_STATUS(bind_params(stmt, list));
            TRY_STATUS(step_to_end(db, stmt));
        }
        for (auto& [_, stmt] : prepared) sqlite3_reset(stmt);
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return fail(engine_error(db));
        return ok_status();
    };
    Status done = run_all();
    for (auto& [_, stmt] : prepared) sqlite3_finalize(stmt);
    if (!done) roll_back(db);
    return done;
}

Result<Json> db_select(DbState& state, std::string_view sql, const Json& params) {
    return state.with_connection([&](sqlite3* db) {
        GatewayGuard guard(db);
        return select_objects(db, sql, params);
    });
}

Result<Json> db_select_rows(DbState& state, std::string_view sql, const Json& params) {
    return state.with_connection([&](sqlite3* db) {
        GatewayGuard guard(db);
        return select_rows(db, sql, params);
    });
}

Result<Json> db_select_rows_written(DbState& state, std::string_view sql, const Json& params) {
    return state.with_connection([&](sqlite3* db) {
        GatewayGuard guard(db);
        return select_rows_written(db, sql, params);
    });
}

Status db_execute(DbState& state, const Json& statements) {
    return state.with_connection([&](sqlite3* db) {
        // Raised once per call that reached the connection, whatever the outcome.
        struct Count {
            DbState& s;
            ~Count() { s.count_data_change(); }
        } count{state};
        GatewayGuard guard(db);
        return execute_batch(db, statements);
    });
}

}  // namespace trekmoor::db
