// Stored snapshots: what every record looked like at the syncs a peer and this device agreed
// on, kept in sync_base so the next sync can tell what changed on each side since.
//
// A peer keeps at most two tokens, and their snapshots mostly hold the same records. So the
// newest one is stored whole and the other as the rows that differ from it:
//   - the whole snapshot: pieces under the empty token and table, each a run of records in
//     key order compressed together, and a header row (token, tbl and id empty) whose row
//     names the token the snapshot belongs to (files of older versions hold one row per
//     record under the empty token instead: they are read as they are, and written in
//     pieces at the next sync);
//   - the other kept token: one row per record that differs from the whole snapshot under
//     its own token (row NULL: the record is absent from that snapshot), and a header row
//     (tbl and id empty) whose row names the whole token.
// A sync then writes rows in proportion to what changed, not to the amount of data, and
// every statement that deletes a peer's rows of sync_base deletes all of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "sync/merge/snapshot.hpp"

struct sqlite3;

namespace trekmoor::sync {

// A token kept beside a new one, with its snapshot as load_snapshot reads it.
struct KeptSnapshot {
    std::string_view token;
    const Snapshot& snapshot;
};

// A snapshot's pieces made ahead, away from the data store (on another thread, say), for a
// store_snapshot that writes a whole snapshot; with the snapshot's digest, made on the way.
struct PreparedPieces {
    std::vector<std::pair<std::string, std::string>> pieces;  // where each begins, as stored
    std::string digest;
};
Result<PreparedPieces> prepare_pieces(const Snapshot& snapshot);

// Pieces prepared from `of`, which is the snapshot to store or close to it.
struct Prepared {
    const Snapshot& of;
    const PreparedPieces& pieces;
};

// Stores `snapshot` as the peer's whole snapshot under `token` and `kept` (when given and
// not the same token) as its difference from it. Every other token of the peer is dropped.
// Writes the rows that differ from what is stored, so a sync that changed few records
// writes few rows. Runs inside the caller's transaction; the engine's text on failure.
// When `digest` is given it receives digest_snapshot(snapshot), made from the texts written
// when the snapshot is written whole. When the whole snapshot is written and `prepared` is
// given, its pieces are written as they are and then changed where `snapshot` differs.
Status store_snapshot(sqlite3* db, std::string_view peer, std::string_view token,
                      const std::optional<KeptSnapshot>& kept, const Snapshot& snapshot,
                      std::string* digest = nullptr, const std::optional<Prepared>& prepared = std::nullopt);

// load_snapshot's answer, in which every record that `like` holds under the same key with
// the same canonical text is that record of `like` (shared, not read again). A base snapshot
// mostly agrees with the data it is compared with, so it then costs little memory and time
// beyond `like`.
Result<Snapshot> load_snapshot_sharing(sqlite3* db, std::string_view peer, std::string_view token,
                                       const Snapshot& like);

struct StoredToken {
    std::string token;
    bool whole = false;  // stored whole; otherwise as its difference from the whole one

    friend bool operator==(const StoredToken&, const StoredToken&) = default;
};

// The tokens the peer's stored snapshots belong to, the whole one first.
Result<std::vector<StoredToken>> stored_tokens(sqlite3* db, std::string_view peer);

}  // namespace trekmoor::sync
