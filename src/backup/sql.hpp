// Small statement helpers for the backup routines; failures carry the engine's error text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

// The data store's engine connection (db owns its handles).
struct sqlite3;

namespace trekmoor::backup::sql {

// Runs one statement to its end, with ?1 bound to `text` when given.
Status run(sqlite3* db, std::string_view statement);
Status run_with_text(sqlite3* db, std::string_view statement, std::string_view text);

// The first column of the first row as text ("" for NULL or no row).
Result<std::string> first_text(sqlite3* db, std::string_view statement);

// The first column of the first row as an integer.
Result<std::int64_t> first_integer(sqlite3* db, std::string_view statement);

}  // namespace trekmoor::backup::sql
