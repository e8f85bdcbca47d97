// Backups of the data file: the daily and weekly copies with their rotation, the second
// backup folder, the copies made before a sync and before a restore, restoring a copy into
// the live database (also one made with another key), and exporting and importing single
// backup files.
//
// Every copy written here is encrypted with the data key. Every copy is written under a
// working name ("<name>.tmp") and renamed into place once whole, so a file that carries a
// backup name is always a complete database; working files left by an interrupted run are
// removed by clear_leftovers (at start-up, and before each restore and import).
//
// Locks. One process-wide backups lock (backup/lock.hpp) serialises backup_now,
// restore_backup, export_backup, import_backup and the pre-sync copy. Lock order: the
// backups lock, then the status lock (get_data_key), then the connection lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/file_io.hpp"
#include "backup/lock.hpp"
#include "backup/names.hpp"
#include "core/result.hpp"

// The data store's engine connection (db owns its handles).
struct sqlite3;

namespace trekmoor::db {
class DbState;
}

namespace trekmoor::backup {

// Milliseconds since 1970-01-01 UTC by the system clock.
std::int64_t now_ms();

// ---- routines ---------------------------------------------------------------------------

// Writes a copy of the open database `live` (encrypted as the live file is, with the data
// key) to `target`: VACUUM INTO the working file "<target>.tmp", switch that copy to a
// rollback journal, then rename it over `target`.
Status copy_live_database(sqlite3* live, const std::filesystem::path& target, const std::string& data_key);

// Deletes all but the `keep` newest copies with `prefix` in `folder`.
Status prune_backups(const std::filesystem::path& folder, std::string_view prefix, std::size_t keep);

// Encrypts in place every backup copy in `folder` that is a plain database; answers how
// many. A missing folder answers 0.
Result<std::size_t> encrypt_plain_copies(const std::filesystem::path& folder, const std::string& data_key);

// Removes the working files of interrupted copies ("<backup name>.tmp",
// "<backup name>.restoring"); quietly does nothing when the folder cannot be listed.
void clear_leftovers(const std::filesystem::path& folder);

// ---- the copy before a sync ---------------------------------------------------------------
//
// The sync session makes this copy while it holds the connection, right before it writes
// merged changes. Waiting for the backups lock while holding the connection would deadlock
// with a backup that holds the backups lock and waits for the connection, so the lock is
// taken in two steps, in lock order:
//
//     auto permit = backup::reserve_presync_copy();          // before with_connection
//     state.with_connection([&](sqlite3* c) -> Status {
//         ...
//         if (will_change_data) TRY_STATUS(backup::make_presync_copy(permit, c, backups_dir, key));
//         ...
//     });
//
// The permit holds the backups lock until it goes out of scope. Reserving never fails: a
// broken backups lock is reported by make_presync_copy, so a sync that changes nothing is
// not stopped by it.
class PresyncPermit {
public:
    PresyncPermit(PresyncPermit&&) = default;

private:
    friend PresyncPermit reserve_presync_copy();
    friend Status make_presync_copy(const PresyncPermit&, sqlite3*, const std::filesystem::path&,
                                    const std::string&);
    explicit PresyncPermit(Result<BreakableLock::Guard> guard) : guard_(std::move(guard)) {}
    Result<BreakableLock::Guard> guard_;
};

// Takes the backups lock (waiting for a running backup to finish).
PresyncPermit reserve_presync_copy();

// The pre-sync copy "trekmoor-presync-<ms>.db" in `backups_dir` (created if missing), then
// rotation keeping 3. "Another backup failed; restart Trekmoor." when the lock is broken.
Status make_presync_copy(const PresyncPermit& permit, sqlite3* live, const std::filesystem::path& backups_dir,
                         const std::string& data_key);

// ---- the commands' work -------------------------------------------------------------------

struct BackupNowResult {
    std::filesystem::path file;               // the daily copy just written
    std::optional<std::string> second_error;  // what went wrong in the second folder
};

// backup_now: the daily copy (replacing one of the same day), the weekly copy (the latest
// daily copy of its week), rotation, encryption of plain copies, and the daily copy into
// the second folder when one is named.
Result<BackupNowResult> backup_now(db::DbState& state, const std::filesystem::path& backups_dir, std::string_view day,
                                   std::string_view week, const std::optional<std::string>& second_dir);

// list_backups: the listed copies, newest first; no file is opened. A missing folder is empty.
Result<std::vector<BackupEntry>> list_backups(const std::filesystem::path& backups_dir);

// restore_backup: replaces the live data with the backup `name` in `backups_dir`, after a
// copy of the current data; this device's pairings (owner `device_id`) are marked restored.
// Fails with "backup-needs-key" when the backup needs a key other than the data key and none
// was given.
Status restore_backup(db::DbState& state, const std::filesystem::path& backups_dir, std::string_view device_id,
                      std::string_view name, const std::optional<std::string>& backup_key, std::int64_t now_ms);

// export_backup: an encrypted copy of the current data written to `uri` (a path or a
// file: URL).
Status export_backup(db::DbState& state, const std::filesystem::path& backups_dir, std::string_view uri,
                     std::int64_t now_ms);

// import_backup: the file at `uri` copied into the backups folder as an imported copy;
// answers its name.
Result<std::string> import_backup(const std::filesystem::path& backups_dir, std::string_view uri,
                                  std::int64_t now_ms);

// Start-up tidying of the main backups folder: clear_leftovers, then encrypt_plain_copies;
// failures are ignored.
void tidy_folder(const std::filesystem::path& backups_dir, const std::string& data_key);

// ---- the data folder's own files ---------------------------------------------------------
//
// A backup is never written over or into the data folder's own files: exporting onto the
// data file would empty it, onto the key file lock the next start, onto the WAL lose what
// it holds. Files are compared by what they are (device and inode, after following links),
// never by name. The backups folder is the one part of the data folder copies may go to.

inline constexpr std::string_view kOwnFileTarget =
    "That file belongs to Trekmoor's data folder, so the backup was not written there. Choose a file elsewhere.";

// True when `folder` is the data folder or inside it, but not the backups folder or inside that.
bool inside_data_folder(const std::filesystem::path& folder, const std::filesystem::path& data_dir,
                        const std::filesystem::path& backups_dir);

// True when the open file `target` is the data file, its "-wal" or "-shm", or the key file.
bool is_live_file(const FileId& target, const db::DbState& state);

// A path argument that holds a zero byte would be cut short by the system: refused before
// any file work.
inline constexpr std::string_view kUnsupportedFolderPath = "The folder path contains unsupported characters.";
bool has_zero_byte(std::string_view text);

// The path that `uri` names: a plain path, or the path of a file: URL (percent-decoded;
// host empty or "localhost"). Other kinds of location fail with a sentence.
Result<std::filesystem::path> path_from_uri(std::string_view uri);

}  // namespace trekmoor::backup
