// The SQL gateway: the three SQL commands' routines, their checks, and the conversion of
// JSON parameters to SQL values and of SQL values back to JSON.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace trekmoor::db {

class DbState;

inline constexpr std::string_view kOnlySelect = "Only SELECT statements can be used to read data.";
inline constexpr std::string_view kOnlyChanges = "Only INSERT, UPDATE and DELETE statements can change data.";
inline constexpr std::string_view kBadParam = "Only text, numbers, true/false and empty values can be stored.";

// The statement kind: skip leading Unicode white space, take the longest run of ASCII
// letters, upper-cased ("" when the text starts with anything else, "--" and "(" included).
std::string first_word(std::string_view sql);

// Binds params (a JSON list) to ?1, ?2, ...: null -> NULL, true/false -> 1/0, integers in
// the signed 64-bit range -> INTEGER, larger integers and other numbers -> REAL, strings ->
// TEXT; a list or an object fails with kBadParam. A count that differs from the statement's
// parameter count fails with a sentence saying so.
Status bind_params(sqlite3_stmt* stmt, const Json& params);

// One column of the current row: INTEGER -> integer, REAL -> number (NaN and infinities
// -> null), TEXT -> string (invalid UTF-8 replaced by U+FFFD), BLOB and NULL -> null.
Json column_json(sqlite3_stmt* stmt, int column);

// The current row as an object with members in byte order of the column names; of two
// columns with one name, the later one's value is kept.
Json row_object(sqlite3_stmt* stmt);

// The current row as a list of values in column order.
Json row_values(sqlite3_stmt* stmt);

// Prepares exactly one statement ("" or a second statement in the text is refused with a
// sentence); the engine's error text on failure. The caller finalizes the statement.
Result<sqlite3_stmt*> prepare_one(sqlite3* db, std::string_view sql);

// The routines on a connection the caller holds. Reads open no transaction.
Result<Json> select_objects(sqlite3* db, std::string_view sql, const Json& params);
Result<Json> select_rows(sqlite3* db, std::string_view sql, const Json& params);
// select_rows' answer written straight as JSON text, without building the JSON value first,
// as a written answer (see WrittenJsonBuilder): the same text as writing select_rows' value
// compactly (invalid UTF-8 replaced).
Result<Json> select_rows_written(sqlite3* db, std::string_view sql, const Json& params);
// statements: a JSON list of objects {sql: text, params: list (may be left out)}; all or
// nothing in one transaction.
Status execute_batch(sqlite3* db, const Json& statements);

// The commands: take the connection through DbState::with_connection; db_execute raises the
// data-change counter once whenever it obtained the connection, whatever the outcome.
Result<Json> db_select(DbState& state, std::string_view sql, const Json& params);
Result<Json> db_select_rows(DbState& state, std::string_view sql, const Json& params);
// db_select_rows with its answer as a written answer (the JSON text a carrier sends): a whole
// table's answer is one text instead of a value per column of every row.
Result<Json> db_select_rows_written(DbState& state, std::string_view sql, const Json& params);
Status db_execute(DbState& state, const Json& statements);

}  // namespace trekmoor::db
