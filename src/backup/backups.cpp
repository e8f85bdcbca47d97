// Backup copies and their rotation, the second folder, the pre-sync copy, the listing and
// the start-up tidying.
#include "backup/backups.hpp"

#include <chrono>
#include <system_error>

#include "backup/file_io.hpp"
#include "backup/points.hpp"
#include "backup/sql.hpp"
#include "core/utf8.hpp"
#include "db/file.hpp"
#include "db/state.hpp"
#include "platform/paths.hpp"

namespace trekmoor::backup {

namespace fs = std::filesystem;

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

namespace {

// The names in a folder that are valid UTF-8, or the system's error text.
Result<std::vector<std::string>> folder_names(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return fail(ec.message());
    std::vector<std::string> names;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        std::string name = it->path().filename().native();
        if (is_valid_utf8(name)) names.push_back(std::move(name));
    }
    if (ec) return fail(ec.message());
    return names;
}

Status create_folder(const fs::path& folder) { return platform::make_private_folder(folder); }

}  // namespace

// ---- the data folder's own files ----------------------------------------------------------

bool has_zero_byte(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool inside_data_folder(const fs::path& folder, const fs::path& data_dir, const fs::path& backups_dir) {
    const auto data_id = file_id(data_dir);
    if (!data_id) return false;
    const auto backups_id = file_id(backups_dir);
    std::error_code ec;
    fs::path at = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    if (ec) return false;
    // Up from the folder to the root: the backups folder met first allows it, the data
    // folder met first refuses it.
    for (;;) {
        if (auto id = file_id(at)) {
            if (backups_id && *id == *backups_id) return false;
            if (*id == *data_id) return true;
        }
        if (!at.has_relative_path()) return false;
        at = at.parent_path();
    }
}

bool is_live_file(const FileId& target, const db::DbState& state) {
    const fs::path& data = state.data_file();
    for (const fs::path& own : {data, fs::path(data.native() + "-wal"), fs::path(data.native() + "-shm"),
                                state.key_file()}) {
        if (auto id = file_id(own); id && *id == target) return true;
    }
    return false;
}

// ---- routines ---------------------------------------------------------------------------

Status copy_live_database(sqlite3* live, const fs::path& target, const std::string& data_key) {
    fs::path working = target;
    working += std::string(kTmpEnding);

    std::error_code ec;
    fs::remove(working, ec);
    if (ec) return fail(ec.message());

    const std::string& working_text = working.native();
    if (!is_valid_utf8(working_text)) return fail("The backup folder path contains unsupported characters.");

    TRY_STATUS(sql::run_with_text(live, "VACUUM INTO ?1", working_text));
    at_point("copy:vacuumed");

    {
        auto copy = db::open_database(working, data_key);
        if (!copy) return copy.failure();
        // The answer is not examined: the copy is a single file with a rollback journal.
        auto mode = sql::first_text(copy->get(), "PRAGMA journal_mode = DELETE");
        if (!mode) return mode.failure();
    }
    at_point("copy:journal");

    return rename_into_place(working, target);
}

Status prune_backups(const fs::path& folder, std::string_view prefix, std::size_t keep) {
    auto names = folder_names(folder);
    if (!names) return names.failure();
    for (const auto& name : names_to_prune(*names, prefix, keep)) {
        std::error_code ec;
        fs::remove(folder / name, ec);
        if (ec) return fail(ec.message());
        at_point("prune:deleted");
    }
    return ok_status();
}

Result<std::size_t> encrypt_plain_copies(const fs::path& folder, const std::string& data_key) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return std::size_t{0};
    auto names = folder_names(folder);
    if (!names) return names.failure();
    std::size_t count = 0;
    for (const auto& name : *names) {
        if (!is_backup_name(name)) continue;
        const fs::path path = folder / name;
        auto header = db::probe_header(path);
        if (!header) return header.failure();
        if (*header != db::Header::Plain) continue;
        if (auto s = db::encrypt_file_in_place(path, data_key); !s) return fail(name + ": " + s.error());
        ++count;
        at_point("encrypt:done");
    }
    return count;
}

void clear_leftovers(const fs::path& folder) {
    auto names = folder_names(folder);
    if (!names) return;
    for (const auto& name : *names) {
        if (!is_leftover_name(name)) continue;
        std::error_code ignored;
        fs::remove(folder / name, ignored);
    }
}

void tidy_folder(const fs::path& backups_dir, const std::string& data_key) {
    clear_leftovers(backups_dir);
    (void)encrypt_plain_copies(backups_dir, data_key);
}

// ---- the pre-sync copy ----------------------------------------------------------------------

PresyncPermit reserve_presync_copy() { return PresyncPermit(backups_lock().acquire(kPresyncUnavailable)); }

namespace {

// A copy of the live file's own bytes, for a copy that needs nothing rewritten: the live
// file is encrypted with the data key already, and once the write-ahead log is folded into
// it (the caller holds the connection, so nothing writes meanwhile) it holds the whole
// database. The copy is then switched to a rollback journal like every backup. Answers
// false, having written nothing, when the log could not be folded in completely (a reader
// elsewhere still needs it) or the database has no file; the engine's copy is used then.
Result<bool> copy_live_file(sqlite3* live, const fs::path& target, const std::string& data_key) {
    const char* file = sqlite3_db_filename(live, "main");
    if (file == nullptr || *file == '\0') return false;
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(live, "PRAGMA main.wal_checkpoint(TRUNCATE)", -1, &st, nullptr) != SQLITE_OK)
            return fail(std::string(sqlite3_errmsg(live)));
        const int rc = sqlite3_step(st);
        const bool complete = rc == SQLITE_ROW && sqlite3_column_int(st, 0) == 0 &&
                              sqlite3_column_int(st, 1) == sqlite3_column_int(st, 2);
        std::string error = rc == SQLITE_ROW ? "" : sqlite3_errmsg(live);
        sqlite3_finalize(st);
        if (!error.empty()) return fail(std::move(error));
        if (!complete) return false;
    }
    fs::path working = target;
    working += std::string(kTmpEnding);
    std::error_code ec;
    fs::remove(working, ec);
    if (ec) return fail(ec.message());
    auto give_up = [&](std::string error) -> Result<bool> {
        std::error_code ignored;
        fs::remove(working, ignored);
        return fail(std::move(error));
    };
    {
        auto in = open_for_reading(fs::path(file));
        if (!in) return give_up(in.error());
        auto out = open_for_writing(working);
        if (!out) return give_up(out.error());
        auto streamed = stream_file(*in, *out);
        if (!streamed.ok) return give_up(streamed.failure.error);
        if (auto synced = out->sync(); !synced) return give_up(synced.error());
        if (auto closed = out->close(); !closed) return give_up(closed.error());
    }
    at_point("copy:file");
    {
        auto copy = db::open_database(working, data_key);
        if (!copy) return give_up(copy.error());
        // The answer is not examined: the copy is a single file with a rollback journal.
        auto mode = sql::first_text(copy->get(), "PRAGMA journal_mode = DELETE");
        if (!mode) return give_up(mode.error());
    }
    at_point("copy:journal");
    if (auto renamed = rename_into_place(working, target); !renamed) return give_up(renamed.error());
    return true;
}

}  // namespace

Status make_presync_copy(const PresyncPermit& permit, sqlite3* live, const fs::path& backups_dir,
                         const std::string& data_key) {
    if (!permit.guard_.ok()) return permit.guard_.failure();
    TRY_STATUS(create_folder(backups_dir));
    const fs::path target = backups_dir / presync_name(now_ms());
    auto copied = copy_live_file(live, target, data_key);
    if (!copied) return copied.failure();
    if (!*copied) TRY_STATUS(copy_live_database(live, target, data_key));
    return prune_backups(backups_dir, kPresyncPrefix, kKeepPresync);
}

// ---- backup_now -------------------------------------------------------------------------------

namespace {

// The second folder's part: never fails the command, answers what went wrong there.
std::optional<std::string> copy_to_second_folder(const db::DbState& state, const fs::path& backups_dir,
                                                 const fs::path& daily, const std::string& second_text,
                                                 const std::string& data_key) {
    const fs::path second(second_text);
    std::error_code ec;
    if (!fs::is_directory(second, ec)) return "The second backup folder " + second_text + " was not found.";
    if (inside_data_folder(second, state.data_dir(), backups_dir))
        return "The second backup folder " + second_text +
               " is inside Trekmoor's data folder, so nothing was copied there. Choose a folder elsewhere.";
    // Nothing else tidies this folder: working files of an interrupted copy go here.
    clear_leftovers(second);
    // Written under the working name and renamed, so a crash leaves no half copy under the
    // backup's own name.
    if (auto s = copy_file_via_working_name(daily, second / daily.filename()); !s)
        return "Copying to the second backup folder failed: " + s.error();
    if (auto s = prune_backups(second, kDailyPrefix, kKeepDaily); !s) return s.error();
    if (auto s = encrypt_plain_copies(second, data_key); !s)
        return "Encrypting older copies in the second backup folder failed: " + s.error();
    return std::nullopt;
}

}  // namespace

Result<BackupNowResult> backup_now(db::DbState& state, const fs::path& backups_dir, std::string_view day,
                                   std::string_view week, const std::optional<std::string>& second_dir) {
    auto guard = backups_lock().acquire(kBackupsUnavailable);
    if (!guard) return guard.failure();
    auto key = state.get_data_key();
    if (!key) return key.failure();
    if (second_dir && has_zero_byte(*second_dir)) return fail(std::string(kUnsupportedFolderPath));

    // The connection is held only while the daily copy is made.
    auto daily = state.with_connection([&](sqlite3* live) -> Result<fs::path> {
        if (!is_day_stamp(day) || !is_week_stamp(week)) return fail("Invalid backup date.");
        TRY_STATUS(create_folder(backups_dir));
        fs::path path = backups_dir / daily_name(day);
        TRY_STATUS(copy_live_database(live, path, *key));
        return path;
    });
    if (!daily) return daily.failure();
    at_point("backup:daily");

    // The weekly copy is the latest daily copy of its week; it too is written under its
    // working name and renamed.
    TRY_STATUS(copy_file_via_working_name(*daily, backups_dir / weekly_name(week)));
    at_point("backup:weekly");

    TRY_STATUS(prune_backups(backups_dir, kDailyPrefix, kKeepDaily));
    TRY_STATUS(prune_backups(backups_dir, kWeeklyPrefix, kKeepWeekly));
    TRY_STATUS(encrypt_plain_copies(backups_dir, *key));

    BackupNowResult result{*daily, std::nullopt};
    if (second_dir) {
        const std::string trimmed(trim_white_space(*second_dir));
        if (!trimmed.empty()) result.second_error = copy_to_second_folder(state, backups_dir, *daily, trimmed, *key);
    }
    at_point("backup:done");
    return result;
}

// ---- list_backups -----------------------------------------------------------------------------

Result<std::vector<BackupEntry>> list_backups(const fs::path& backups_dir) {
    std::error_code ec;
    const auto st = fs::status(backups_dir, ec);
    if (ec || !fs::exists(st)) return std::vector<BackupEntry>{};

    fs::directory_iterator it(backups_dir, ec);
    if (ec) return fail(ec.message());
    std::vector<BackupEntry> entries;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (!is_valid_utf8(name) || !is_listed_name(name)) continue;
        // Size and time come from the directory entry (a stat, not an open). A copy that
        // vanished since the folder was read is left out.
        std::error_code entry_ec;
        const auto size = it->file_size(entry_ec);
        if (entry_ec) continue;
        const auto time = it->last_write_time(entry_ec);
        if (entry_ec) continue;
        using namespace std::chrono;
        const auto ms =
            duration_cast<milliseconds>(file_clock::to_sys(time).time_since_epoch()).count();
        entries.push_back(BackupEntry{name, static_cast<std::uint64_t>(size), ms < 0 ? std::int64_t{0} : static_cast<std::int64_t>(ms)});
    }
    if (ec) return fail(ec.message());
    sort_listing(entries);
    return entries;
}

}  // namespace trekmoor::backup
