// Backup file names and the other pure rules of the backups folder: which names are ours,
// the stamp shapes, the working names beside a copy, which copies a rotation deletes, the
// order of a listing and the size a database file must have.
//
// Every backup name is prefix + stamp + ".db". The stamps have a fixed width, so the byte
// order of names within one kind is the order of age; rotation relies on this.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trekmoor::backup {

inline constexpr std::string_view kDailyPrefix = "trekmoor-daily-";
inline constexpr std::string_view kWeeklyPrefix = "trekmoor-weekly-";
inline constexpr std::string_view kPresyncPrefix = "trekmoor-presync-";
inline constexpr std::string_view kPrerestorePrefix = "trekmoor-prerestore-";
inline constexpr std::string_view kImportedPrefix = "trekmoor-imported-";
inline constexpr std::string_view kExportPrefix = "trekmoor-export-";

// How many copies of each kind rotation keeps (in each folder, for daily copies).
inline constexpr std::size_t kKeepDaily = 7;
inline constexpr std::size_t kKeepWeekly = 4;
inline constexpr std::size_t kKeepPresync = 3;
inline constexpr std::size_t kKeepPrerestore = 3;
inline constexpr std::size_t kKeepImported = 3;

// The name of the backups folder inside the application data directory.
inline constexpr std::string_view kBackupsFolderName = "backups";

// Endings of the working files beside a copy.
inline constexpr std::string_view kTmpEnding = ".tmp";              // a copy being written
inline constexpr std::string_view kRestoringEnding = ".restoring";  // a backup re-encrypted for a restore

// True for the program's own backup names: only ASCII letters, digits, '_', '-' and '.',
// no "..", ends with ".db", begins with one of the six prefixes.
bool is_backup_name(std::string_view name);

// `day` is exactly "DDDD-DD-DD" (digits); only the shape is checked.
bool is_day_stamp(std::string_view day);
// `week` is exactly "DDDD-WDD" (digits); only the shape is checked.
bool is_week_stamp(std::string_view week);

// Seconds since 1970 in 12 digits; milliseconds since 1970 in 15 digits. A time before 1970
// gives all zeros.
std::string seconds_stamp(std::int64_t seconds);
std::string millis_stamp(std::int64_t millis);

std::string daily_name(std::string_view day);
std::string weekly_name(std::string_view week);
std::string presync_name(std::int64_t now_ms);
std::string prerestore_name(std::int64_t now_ms);
std::string imported_name(std::int64_t now_ms);
std::string export_name(std::int64_t now_ms);

// The working file of a copy: the name with ".tmp" appended.
std::string working_name(std::string_view name);
// The re-encrypted copy a restore reads from: the name with ".restoring" appended.
std::string restoring_name(std::string_view name);

// A working file left behind by an interrupted copy: ends with ".tmp" or ".restoring" and
// the rest is a backup name.
bool is_leftover_name(std::string_view name);

// Of `names`, the ones a rotation deletes: those with the prefix that end with ".db" and
// are backup names, greatest first, less the `keep` greatest; in the order of deletion.
std::vector<std::string> names_to_prune(const std::vector<std::string>& names, std::string_view prefix,
                                        std::size_t keep);

// Whether `list_backups` shows a file of that name: a backup name that is not an export.
bool is_listed_name(std::string_view name);

struct BackupEntry {
    std::string name;
    std::uint64_t size = 0;
    std::int64_t modified_ms = 0;  // 0 for times before 1970
    bool operator==(const BackupEntry&) const = default;
};

// Newest first; equal times by name, the greater name first.
void sort_listing(std::vector<BackupEntry>& entries);

// A database file is a whole number of pages: at least 1024 bytes and a multiple of 512.
bool follows_size_rule(std::uint64_t size);

// The text without Unicode white space at either end (UTF-8).
std::string_view trim_white_space(std::string_view text);

}  // namespace trekmoor::backup
