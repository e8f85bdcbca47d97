// Restoring a backup into the live database, exporting the current data to a file, and
// importing a file into the backups folder.
#include <thread>

#include "backup/backups.hpp"
#include "backup/file_io.hpp"
#include "backup/points.hpp"
#include "backup/sql.hpp"
#include "core/hex.hpp"
#include "db/file.hpp"
#include "db/schema.hpp"
#include "db/state.hpp"
#include "platform/paths.hpp"

namespace trekmoor::backup {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotAKey =
    "That isn't a Trekmoor key. A key has 64 letters and digits (0–9 and A–F), shown in 8 groups of 8.";
constexpr std::string_view kNotABackup = "That is not a Trekmoor backup file.";
constexpr std::string_view kNoLongerExists = "That backup file no longer exists.";
constexpr std::string_view kEmptyBackup = "The backup file is empty, so it was not restored.";
constexpr std::string_view kDamagedBackup = "The backup file is damaged, so it was not restored.";
constexpr std::string_view kNeedsKey = "backup-needs-key";
constexpr std::string_view kKeyDoesNotOpen =
    "That key doesn't open this backup. Check the key; if it's right, the file may be damaged.";
constexpr std::string_view kOtherVersion =
    "The backup was made by a different version of Trekmoor and cannot be restored here.";
constexpr std::string_view kNotATrekmoorBackup = "That file isn't a Trekmoor backup.";

constexpr int kPagesPerStep = 256;

std::string could_not_read(const std::string& error) { return "The backup could not be read: " + error; }

// Makes the ".restoring" copy what the live file will hold: the current schema, and no
// memory of syncs (pairings of other devices dropped, this device's pairings marked
// restored with their tokens and chosen mode cleared, every snapshot dropped).
Status prepare_restored_copy(sqlite3* copy, std::string_view device_id) {
    // The same rules as on the live connection while the schema is upgraded.
    TRY_STATUS(sql::run(copy, "PRAGMA foreign_keys = ON"));
    TRY_STATUS(db::migrate(copy));
    const std::string owner(device_id);
    TRY_STATUS(sql::run(copy, "BEGIN IMMEDIATE"));
    auto reset = [&]() -> Status {
        TRY_STATUS(sql::run_with_text(copy, "DELETE FROM sync_peer WHERE owner <> ?1", owner));
        TRY_STATUS(sql::run(copy, "DELETE FROM sync_base WHERE peer NOT IN (SELECT id FROM sync_peer)"));
        TRY_STATUS(sql::run_with_text(
            copy,
            "UPDATE sync_peer SET token = NULL, prev_token = NULL, restored = 1, next_mode = NULL WHERE owner = ?1",
            owner));
        TRY_STATUS(sql::run(copy, "DELETE FROM sync_base"));
        return sql::run(copy, "COMMIT");
    }();
    if (!reset) (void)sql::run(copy, "ROLLBACK");
    return reset;
}

// The restore proper, run while the connection is held.
Status restore_on_connection(sqlite3* live, db::DbState& state, const fs::path& backups_dir, std::string_view device_id,
                             std::string_view name, const std::optional<std::string>& backup_key,
                             const std::string& data_key, std::int64_t now) {
    // The name is only ever used inside the backups folder.
    if (!is_backup_name(name)) return fail(std::string(kNotABackup));
    const fs::path path = backups_dir / std::string(name);
    std::error_code ec;
    if (!fs::exists(path, ec)) return fail(std::string(kNoLongerExists));

    auto header = db::probe_header(path);
    if (!header) return header.failure();
    if (*header == db::Header::Empty) return fail(std::string(kEmptyBackup));

    std::optional<std::string> open_key;
    if (*header == db::Header::Other) {
        open_key = backup_key ? *backup_key : data_key;
        const auto size = fs::file_size(path, ec);
        if (!follows_size_rule(ec ? 0 : size)) return fail(std::string(kDamagedBackup));
    }

    auto opened = db::open_database(path, open_key);
    if (!opened) {
        if (opened.error() == db::kWrongKey) return fail(std::string(backup_key ? kKeyDoesNotOpen : kNeedsKey));
        return fail(could_not_read(opened.error()));
    }
    db::Connection source = std::move(*opened);

    auto check = sql::first_text(source.get(), "PRAGMA integrity_check");
    if (!check) return fail(could_not_read(check.error()));
    if (*check != "ok") return fail(std::string(kDamagedBackup));

    auto version = sql::first_integer(source.get(), "PRAGMA user_version");
    if (!version) return version.failure();
    if (*version < 1 || *version > db::kSchemaVersion) return fail(std::string(kOtherVersion));
    at_point("restore:checked");

    clear_leftovers(backups_dir);

    // Nothing has changed so far. From here the backups folder changes first.
    //
    // The backup is never written into the live file as it is: it is copied (encrypted with
    // the data key) to the ".restoring" file, which is brought to the current schema and
    // made to forget its syncs there. The live file then takes the prepared copy in one
    // write transaction, so a crash leaves either the old data with its sync memory or the
    // restored data already marked as restored, never restored data that a sync would
    // merge as if nothing had happened.
    const fs::path restoring = backups_dir / restoring_name(name);
    auto drop_restoring = [&] {
        source.close();
        std::error_code ignored;
        fs::remove(restoring, ignored);
    };
    source.close();
    if (auto s = db::copy_encrypted(path, open_key, restoring, data_key); !s) {
        drop_restoring();
        return s;
    }
    auto reopened = db::open_database(restoring, data_key);
    if (!reopened) {
        drop_restoring();
        return reopened.failure();
    }
    source = std::move(*reopened);
    at_point("restore:restoring");
    if (auto s = prepare_restored_copy(source.get(), device_id); !s) {
        drop_restoring();
        return s;
    }
    at_point("restore:prepared");

    // A copy of the current data before it is replaced.
    if (auto s = copy_live_database(live, backups_dir / prerestore_name(now), data_key); !s) {
        drop_restoring();
        return s;
    }
    if (auto s = prune_backups(backups_dir, kPrerestorePrefix, kKeepPrerestore); !s) {
        drop_restoring();
        return s;
    }
    at_point("restore:prerestore");

    // The online backup writes the source into the live database in one write transaction,
    // 256 pages per step, yielding between steps.
    sqlite3_backup* copy = sqlite3_backup_init(live, "main", source.get(), "main");
    if (copy == nullptr) {
        std::string error = sqlite3_errmsg(live);
        drop_restoring();
        return fail(std::move(error));
    }
    int rc = SQLITE_OK;
    for (;;) {
        rc = sqlite3_backup_step(copy, kPagesPerStep);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
        at_point("restore:step");
        std::this_thread::yield();
    }
    sqlite3_backup_finish(copy);
    // The content may have changed even when the copy failed part way: a sync that is on the
    // network must notice it.
    state.count_data_change();
    if (rc != SQLITE_DONE) {
        std::string error = sqlite3_errstr(rc);
        drop_restoring();
        return fail("Restoring failed: " + error);
    }
    at_point("restore:copied");

    drop_restoring();

    // The copy was already migrated; this brings the live connection back to its working
    // settings and finds nothing left to upgrade. A backup made before the look-up indexes
    // existed gets them now, not only at the next start.
    TRY_STATUS(db::configure(live));
    TRY_STATUS(db::migrate(live));
    TRY_STATUS(db::add_lookup_indexes(live));
    at_point("restore:done");
    return ok_status();
}

}  // namespace

Status restore_backup(db::DbState& state, const fs::path& backups_dir, std::string_view device_id,
                      std::string_view name, const std::optional<std::string>& backup_key, std::int64_t now) {
    auto guard = backups_lock().acquire(kBackupsUnavailable);
    if (!guard) return guard.failure();
    auto data_key = state.get_data_key();
    if (!data_key) return data_key.failure();

    std::optional<std::string> parsed_key;
    if (backup_key) {
        const auto trimmed = trim_white_space(*backup_key);
        if (!trimmed.empty()) {
            parsed_key = db::normalize_key(trimmed);
            if (!parsed_key) return fail(std::string(kNotAKey));
        }
    }

    return state.with_connection([&](sqlite3* live) -> Status {
        return restore_on_connection(live, state, backups_dir, device_id, name, parsed_key, *data_key, now);
    });
}

// ---- export and import ----------------------------------------------------------------------

namespace {

int hex_value(char c) { return hex_digit_value(c); }

bool is_scheme_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

// The scheme of a URL ("" when the text is not one).
std::string_view scheme_of(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    const auto scheme = text.substr(0, colon);
    const char first = scheme[0];
    if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) return {};
    for (char c : scheme)
        if (!is_scheme_char(c)) return {};
    return scheme;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

Result<fs::path> path_from_uri(std::string_view uri) {
    if (uri.find('\0') != std::string_view::npos) return fail("The path contains a zero byte.");
    const auto scheme = scheme_of(uri);
    // Not a URL, or a one-letter scheme (a drive letter): a plain path.
    if (scheme.size() <= 1) return fs::path(std::string(uri));
    if (!equals_ignoring_case(scheme, "file")) return fail("Only files on this computer can be used here.");

    std::string_view rest = uri.substr(scheme.size() + 1);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        const auto host = rest.substr(0, slash);
        if (!host.empty() && !equals_ignoring_case(host, "localhost"))
            return fail("Only files on this computer can be used here.");
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }
    // Query and fragment are not part of the path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && hex_value(rest[i + 1]) >= 0 && hex_value(rest[i + 2]) >= 0) {
            path.push_back(static_cast<char>(hex_value(rest[i + 1]) * 16 + hex_value(rest[i + 2])));
            i += 2;
        } else {
            path.push_back(rest[i]);
        }
    }
    if (path.find('\0') != std::string::npos) return fail("The path contains a zero byte.");
    if (path.empty() || path[0] != '/') return fail("Only files on this computer can be used here.");
    return fs::path(path);
}

Status export_backup(db::DbState& state, const fs::path& backups_dir, std::string_view uri, std::int64_t now) {
    auto guard = backups_lock().acquire(kBackupsUnavailable);
    if (!guard) return guard.failure();
    auto data_key = state.get_data_key();
    if (!data_key) return data_key.failure();

    auto target_path = path_from_uri(uri);
    if (!target_path) return fail("Couldn't open that file to write the backup: " + target_path.error());
    // Nothing of the target changes until it is known not to be one of the data folder's own
    // files: it is opened without truncating, looked at, and only then emptied.
    if (inside_data_folder(fs::path(*target_path).parent_path(), state.data_dir(), backups_dir))
        return fail(std::string(kOwnFileTarget));
    auto target = open_regular_for_replacing(*target_path);
    if (!target) return fail("Couldn't open that file to write the backup: " + target.error());
    auto target_id = target->id();
    if (!target_id) return fail("Couldn't open that file to write the backup: " + target_id.error());
    if (is_live_file(*target_id, state)) return fail(std::string(kOwnFileTarget));
    if (auto t = target->truncate(); !t) return fail("Couldn't open that file to write the backup: " + t.error());

    auto written = state.with_connection([&](sqlite3* live) -> Status {
        TRY_STATUS(platform::make_private_folder(backups_dir));
        // An export copy left by an export that was cut short is of no use any more.
        (void)prune_backups(backups_dir, kExportPrefix, 0);
        const fs::path temporary = backups_dir / export_name(now);
        TRY_STATUS(copy_live_database(live, temporary, *data_key));

        auto streamed = [&]() -> Status {
            auto in = open_for_reading(temporary);
            if (!in) return in.failure();
            auto result = stream_file(*in, *target, [] { at_point("export:piece"); });
            if (!result.ok) return fail("Writing the backup failed: " + result.failure.error);
            if (auto s = target->sync(); !s) return fail("Writing the backup failed: " + s.error());
            return ok_status();
        }();
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return streamed;
    });
    if (!written) return written;
    if (auto c = target->close(); !c) return fail("Writing the backup failed: " + c.error());
    return ok_status();
}

Result<std::string> import_backup(const fs::path& backups_dir, std::string_view uri, std::int64_t now) {
    auto guard = backups_lock().acquire(kBackupsUnavailable);
    if (!guard) return guard.failure();

    auto source_path = path_from_uri(uri);
    if (!source_path) return fail("Couldn't open that file: " + source_path.error());
    auto source = open_regular_for_reading(*source_path);
    if (!source) return fail("Couldn't open that file: " + source.error());

    TRY_STATUS(platform::make_private_folder(backups_dir));
    clear_leftovers(backups_dir);

    const std::string name = imported_name(now);
    const fs::path final_path = backups_dir / name;
    const fs::path working = backups_dir / working_name(name);
    auto drop_working = [&] {
        std::error_code ignored;
        fs::remove(working, ignored);
    };

    auto out = open_for_writing(working);
    if (!out) return out.failure();
    auto streamed = stream_file(*source, *out, [] { at_point("import:piece"); });
    if (!streamed.ok) {
        drop_working();
        return fail("Reading the file failed: " + streamed.failure.error);
    }
    if (auto s = out->sync(); !s) {
        drop_working();
        return s.failure();
    }
    if (auto c = out->close(); !c) {
        drop_working();
        return c.failure();
    }
    at_point("import:written");
    if (!follows_size_rule(streamed.bytes)) {
        drop_working();
        return fail(std::string(kNotATrekmoorBackup));
    }
    TRY_STATUS(rename_into_place(working, final_path));
    at_point("import:renamed");
    TRY_STATUS(prune_backups(backups_dir, kImportedPrefix, kKeepImported));
    return name;
}

}  // namespace trekmoor::backup
