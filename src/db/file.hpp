// The data file and its key: key forms, the header probe, opening and configuring a
// connection, the key file, and the routines that make encrypted copies of database files.
//
// Every database file the host writes is encrypted with the library's default cipher
// (ChaCha20-Poly1305) keyed by the data key given as a passphrase: the 64 lower-case
// hexadecimal digits of the canonical key text, as a quoted SQL text literal.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/utf8.hpp"
#include "platform/key_protection.hpp"

namespace trekmoor::db {

// open_database's failure when the file cannot be read as a database with the given key
// (or is encrypted and no key was given). Never shown to the user.
inline constexpr std::string_view kWrongKey = "wrong-key";

// Busy time-out of every connection, in milliseconds.
inline constexpr int kBusyTimeoutMs = 5000;

// One open connection, closed when the handle goes. Move-only.
class Connection {
public:
    Connection() = default;
    explicit Connection(sqlite3* db) noexcept : db_(db) {}
    ~Connection();
    Connection(Connection&& other) noexcept : db_(other.release()) {}
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* get() const noexcept { return db_; }
    explicit operator bool() const noexcept { return db_ != nullptr; }
    // Gives up ownership without closing.
    sqlite3* release() noexcept;
    // Closes now (sqlite3_close_v2); the handle is empty afterwards.
    void close() noexcept;

private:
    sqlite3* db_ = nullptr;
};

// What the first 16 bytes of a file say.
enum class Header {
    Empty,  // missing or zero-length
    Plain,  // an unencrypted SQLite database ("SQLite format 3" and a zero byte)
    Other,  // anything else: taken to be an encrypted database
};

// Canonical key text (64 lower-case hexadecimal digits) from typed text: drops Unicode white
// space and ASCII hyphen-minus, lower-cases A-F; nothing when the rest is not 64 hex digits.
std::optional<std::string> normalize_key(std::string_view text);

// The display form: upper case, 8 groups of 8 joined by "-" (71 characters).
std::string display_key(std::string_view canonical);

// A new data key: 32 bytes from the system's random source as canonical text.
std::string make_data_key();

Result<Header> probe_header(const std::filesystem::path& path);

// Opens read-write (creating an empty file when missing) in no-mutex mode with the busy
// time-out, applies the key when given, and checks the file can be read. Fails with exactly
// kWrongKey when the engine answers "not a database".
Result<Connection> open_database(const std::filesystem::path& path, const std::optional<std::string>& key);

// The page cache of a data-file connection, in KiB.
inline constexpr int kCacheKiB = 8 << 10;

// Busy time-out, write-ahead logging (must answer "wal"), synchronous FULL, foreign keys ON,
// a page cache of kCacheKiB.
Status configure(sqlite3* db);

// Indexes on the child keys that deleting plans and templates looks up (expense.item_id,
// checklist_item.template_id), and of the deleted rows of the large tables (item, expense,
// checklist_item) that the start-up purge looks for; created when missing. Needs the
// current schema.
Status add_lookup_indexes(sqlite3* db);

// open_database, configure, migrate to the current schema, then add_lookup_indexes; the
// connection is closed on any failure.
Result<Connection> open_data_file(const std::filesystem::path& path, const std::string& key);

// Protects the key text for this account and writes it to "<key file>.tmp"'s sibling
// "travel.key.tmp" (the extension replaced by "key.tmp"), then renames it over the key file.
Status save_key_file(const std::filesystem::path& key_file, const std::string& key,
                     const platform::KeyProtection& protection);

// Deletes a file; a missing file is not an error. Else "Could not remove {path}: {error}".
Status remove_if_exists(const std::filesystem::path& path);

// Writes a checked copy of a database file encrypted with target_key (VACUUM INTO, switch
// the copy to DELETE journal mode, rekey when the keys differ, integrity check). The target
// is removed first, and again on any failure.
Status copy_encrypted(const std::filesystem::path& source, const std::optional<std::string>& source_key,
                      const std::filesystem::path& target, const std::string& target_key);

// Replaces a plain database file by an encrypted copy made beside it ("<path>.encrypting"),
// removing the file's "-wal" and "-shm" companions.
Status encrypt_file_in_place(const std::filesystem::path& path, const std::string& key);

// The statement that assigns a key to the "key" or "rekey" pragma in passphrase form.
std::string key_pragma(std::string_view pragma, std::string_view key);

// A path as display text (UTF-8; bytes that are not valid UTF-8 become U+FFFD).
std::string path_text(const std::filesystem::path& path);

}  // namespace trekmoor::db
