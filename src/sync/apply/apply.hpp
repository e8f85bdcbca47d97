// Writing the result of a sync into the data file: change sets with reference repair,
// replacing all records, merging duplicate towns, and stored snapshots.
//
// Every routine here runs inside the write transaction the sync session opened; none of
// them begins, commits or rolls back. On failure the session rolls the whole transaction
// back.
#pragma once

#include <optional>
#include <string_view>

#include "core/result.hpp"
#include "sync/merge/snapshot.hpp"
#include "sync/merge/stored.hpp"

// The data store's engine connection (db owns its handles).
struct sqlite3;

namespace trekmoor::sync {

// The most passes of reference repair before a sync gives up.
inline constexpr int kMaxRepairPasses = 50;

// What apply_changes did besides the changes themselves.
struct ApplyReport {
    // True when only the rows the change set names were written: no reference needed
    // repair and nothing else (a trigger, say) changed other rows.
    bool only_named = false;
};

// Writes the changes (deletes children first, upserts parents first, foreign keys deferred
// to the commit), then repairs references to records that no longer exist: a NOT NULL
// reference deletes its record, any other is cleared. Changes from another device must have
// passed check_changes first: the member names become column names in the statements.
Status apply_changes(sqlite3* db, const ChangeSet& changes, ApplyReport* report = nullptr);

// Makes the records exactly `target` (local-only settings stay as they are).
Status replace_records(sqlite3* db, const Snapshot& target);

// Merges live towns that share a geoname_id into the most recently updated one and removes
// duplicate live per-trip rows (travellers, rates, budgets, places).
Status dedupe_cities(sqlite3* db);

// Stores `snapshot` in sync_base under (peer, token) and keeps `previous` (a token kept beside
// it, with its snapshot) as its difference; the peer's other tokens go. Writes rows in
// proportion to what differs from what is stored (sync/merge/stored.hpp). When `digest` is
// given it receives digest_snapshot(snapshot).
struct PreviousSnapshot {
    std::string_view token;
    const Snapshot& snapshot;
};
Status write_snapshot(sqlite3* db, std::string_view peer, std::string_view token,
                      const std::optional<PreviousSnapshot>& previous, const Snapshot& snapshot,
                      std::string* digest = nullptr, const std::optional<Prepared>& prepared = std::nullopt);

}  // namespace trekmoor::sync
