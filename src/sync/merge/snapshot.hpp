// Snapshots and change sets.
//
// A snapshot is every record of the synced tables, one per key (table, id), held in key
// order: by table name, then by id, each compared byte by byte. A change set is one change
// per key, in key order: an upsert with the whole new record, or a delete. Every pass over
// them (difference, merge, digest, encoding) is one walk in key order.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "sync/merge/record.hpp"

// The data store's engine connection (db owns its handles).
struct sqlite3;

namespace trekmoor::sync {

// The synced tables, parents before children: upserts are written in this order and
// deletes in the reverse order.
inline constexpr std::array<std::string_view, 16> kSyncedTables = {
    "setting", "person", "document", "category", "city", "template", "template_item", "trip",
    "trip_traveller", "item", "budget", "rate", "forex", "expense", "checklist_item", "trip_place"};

bool is_synced_table(std::string_view table);
// Position in kSyncedTables, or -1.
int synced_table_index(std::string_view table);

// Settings that describe one device: never in a snapshot, dropped from received changes.
bool is_local_only_setting(std::string_view table, std::string_view id);

struct Key {
    std::string table;
    std::string id;

    friend bool operator==(const Key&, const Key&) = default;
    friend auto operator<=>(const Key& a, const Key& b) {
        if (auto c = a.table.compare(b.table); c != 0) return c <=> 0;
        return a.id.compare(b.id) <=> 0;
    }
};

struct Entry {
    Key key;
    Record record;
};

class Snapshot {
public:
    Snapshot() = default;
    // Entries in any order; of two with one key the later one is kept.
    static Snapshot from_entries(std::vector<Entry> entries);
    // Entries already in strict key order (no check).
    static Snapshot from_sorted(std::vector<Entry> entries);

    const std::vector<Entry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const Record* find(const Key& key) const;

    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    std::vector<Entry> entries_;
};

bool snapshots_equal(const Snapshot& a, const Snapshot& b);

struct Change {
    Key key;
    std::optional<Record> record;  // nothing: a delete

    bool is_delete() const { return !record.has_value(); }
};

// In strict key order.
using ChangeSet = std::vector<Change>;

// ---- reading and writing ------------------------------------------------------------------

// Every record of the synced tables on this connection, local-only settings left out.
// Fails with "A record in {table} has no id." or the engine's text.
Result<Snapshot> take_snapshot(sqlite3* db);

// take_snapshot's answer, in which every record that reads exactly as the record `like`
// holds under the same key is that record of `like` (shared, not made again). After a sync
// wrote a change set, `like` is the data as it was meant to become: the rows that read as
// meant then cost no memory beyond `like`.
Result<Snapshot> take_snapshot_sharing(sqlite3* db, const Snapshot& like);

// `before` with the rows of the written keys read again: the same as take_snapshot when
// the data changed since `before` only in those rows.
Result<Snapshot> refresh_snapshot(sqlite3* db, const Snapshot& before, const ChangeSet& written);

// The stored snapshot of (peer, token) from sync_base (sync/merge/stored.hpp tells how it is
// kept); an empty snapshot for a token nothing is stored for.
Result<Snapshot> load_snapshot(sqlite3* db, std::string_view peer, std::string_view token);

// The change set that turns `from` into `to`.
ChangeSet diff_snapshots(const Snapshot& from, const Snapshot& to);

// The snapshot with the changes applied (in memory only).
Snapshot apply_to_snapshot(const Snapshot& snapshot, const ChangeSet& changes);

// Every record of the snapshot as an upsert.
ChangeSet all_as_upserts(const Snapshot& snapshot);

// The wire form: [[table, id, record or null], ...] in key order.
Json encode_changes(const ChangeSet& changes);
// Changes in any order made a change set: sorted by key, of two with one key the later kept.
ChangeSet normalize_changes(std::vector<Change> changes);

// Reads the wire form; "The other device sent changes this version can't read." when the
// value has another shape. A later element with the same key replaces an earlier one.
Result<ChangeSet> decode_changes(const Json& value);

// Validates received changes against this device's schema and drops local-only settings.
// Taken by value: a change set the caller has no more use for is moved in, not copied.
Result<ChangeSet> check_changes(sqlite3* db, ChangeSet changes);

// SHA-256 over every record (table, 0x00, id, 0x00, canonical text, 0x0A) in key order,
// as 64 lower-case hexadecimal digits.
std::string digest_snapshot(const Snapshot& snapshot);

// digest_snapshot built one record at a time, for a walk that writes the canonical text of
// every record anyway.
class SnapshotDigest {
public:
    SnapshotDigest();
    // The next record in key order, as its canonical text.
    void add(const Key& key, std::string_view canonical_record);
    std::string finish();

private:
    alignas(16) unsigned char state_[128];
};

// 16 random bytes as 32 lower-case hexadecimal digits.
std::string new_token();

}  // namespace trekmoor::sync
