// The schema: fifteen migration scripts, script N taking a database from version N - 1 to
// version N, with the version kept in the user_version header field.
#pragma once

#include <sqlite3.h>

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace trekmoor::db {

inline constexpr int kSchemaVersion = 15;

// The sixteen record tables, in sync order (also the order merged changes are applied in).
inline constexpr std::array<std::string_view, 16> kRecordTables = {
    "setting", "person", "document", "category", "city", "template", "template_item", "trip",
    "trip_traveller", "item", "budget", "rate", "forex", "expense", "checklist_item", "trip_place"};

// The scripts, script N at index N - 1.
std::span<const std::string_view> migration_scripts();

// PRAGMA user_version; the engine's error text on failure.
Result<int> read_schema_version(sqlite3* db);

// Brings an open, keyed connection (foreign keys on) to kSchemaVersion, one transaction per
// version. A file newer than kSchemaVersion is refused and left unchanged; a failing script
// leaves the file at the last good version.
Status migrate(sqlite3* db);

// The same, stopping at `target` (1..kSchemaVersion). Tests build older files with it.
Status migrate_to(sqlite3* db, int target);

}  // namespace trekmoor::db
