/*
 * Opens and converts the SQLite data file through the engine's C interface, and makes, formats and
 * stores the hex data key. Connection owns one raw handle and closes it on destruction or when
 * another handle is moved in. open_data_file chains four steps and stops at the first failure:
 * open_database (which applies the key and proves it with a first read), configure, migrate and
 * add_lookup_indexes. copy_encrypted writes an encrypted copy by vacuuming into the target,
 * switching the copy out of WAL, rekeying and checking its integrity, and deletes the target if
 * any step fails. encrypt_file_in_place uses it to replace a plain file with its encrypted copy.
 */
#include "db/file.hpp"

#include <sodium.h>

#include <cerrno>
#include <cstring>

#include "db/platform_words.hpp"
#include "db/schema.hpp"
#include "platform/files.hpp"

namespace trekmoor::db {

namespace fs = std::filesystem;

namespace {

std::string system_error_text(int code) { return std::error_code(code, std::generic_category()).message(); }

// A null handle means the engine could not even allocate one, so it has no message to give.
std::string engine_error(sqlite3* db) { return db != nullptr ? sqlite3_errmsg(db) : "out of memory"; }

// Folds only ASCII letters, which is enough for the journal mode names the engine answers.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The code points that normalize_key skips as spacing: ASCII controls 9 to 13, the space, and the
// Unicode spaces and line separators.
bool is_white_space(long cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

Status exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    // The engine allocates the message only on failure; it is freed with sqlite3_free, which
    // accepts null.
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return ok_status();
    std::string text = message != nullptr ? message : engine_error(db);
    sqlite3_free(message);
    return fail(std::move(text));
}

// Runs a statement and answers the text of its first row's first column ("" when none).
Result<std::string> query_text(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    // On a failed prepare stmt stays null, so there is nothing to finalize.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return fail(engine_error(db));
    std::string answer;
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        // A NULL column or no row at all leaves the answer "".
        if (text != nullptr) answer = reinterpret_cast<const char*>(text);
    } else if (rc != SQLITE_DONE) {
        std::string error = engine_error(db);
        sqlite3_finalize(stmt);
        return fail(std::move(error));
    }
    sqlite3_finalize(stmt);
    return answer;
}

// Builds an SQL string literal by doubling each quote: ab'c becomes 'ab''c'.
std::string quoted_literal(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    out += '\'';
    return out;
}

}  // namespace

// ---- Connection -------------------------------------------------------------------

Connection::~Connection() { close(); }

Connection& Connection::operator=(Connection&& other) noexcept {
    // Moving into itself would close the handle and then take back a null one, so it is skipped.
    if (this != &other) {
        close();
        db_ = other.release();
    }
    return *this;
}

sqlite3* Connection::release() noexcept {
    sqlite3* db = db_;
    db_ = nullptr;
    return db;
}

void Connection::close() noexcept {
    if (db_ != nullptr) {
        // sqlite3_close_v2 defers the real close until any unfinalized statements are gone.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

// ---- text -------------------------------------------------------------------------

std::string path_text(const fs::path& path) { return to_valid_utf8(path.native()); }

// ---- keys -------------------------------------------------------------------------

std::optional<std::string> normalize_key(std::string_view text) {
    std::string out;
    out.reserve(64);
    // Skips white space and hyphens, lower-cases A to F, and refuses any other character,
    // ill-formed UTF-8, or a 65th hex digit as soon as it is seen.
    for (std::size_t i = 0; i < text.size();) {
        long cp = decode_utf8(text, i);
        if (cp < 0) return std::nullopt;
        if (is_white_space(cp) || cp == '-') continue;
        if (cp >= 'A' && cp <= 'Z') cp = cp - 'A' + 'a';
        bool hex = (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'f');
        if (!hex || out.size() == 64) return std::nullopt;
        out += static_cast<char>(cp);
    }
    // Fewer than 64 hex digits is also refused, so "ab" fails here.
    if (out.size() != 64) return std::nullopt;
    return out;
}

std::string display_key(std::string_view canonical) {
    std::string out;
    // 64 digits in groups of 8 need 7 hyphens: 71 characters.
    out.reserve(71);
    for (std::size_t i = 0; i < canonical.size(); ++i) {
        if (i > 0 && i % 8 == 0) out += '-';
        char c = canonical[i];
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return out;
}

std::string make_data_key() {
    if (sodium_init() < 0) std::abort();  // no random source: nothing safe can be done
    unsigned char bytes[32];
    // 32 random bytes become 64 lower-case hex digits; the 65th place in hex takes
    // sodium_bin2hex's terminator.
    randombytes_buf(bytes, sizeof bytes);
    char hex[65];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    sodium_memzero(bytes, sizeof bytes);
    std::string key(hex, 64);
    // Both the raw bytes and the hex buffer are zeroed, leaving the key only in the returned
    // string.
    sodium_memzero(hex, sizeof hex);
    return key;
}

std::string key_pragma(std::string_view pragma, std::string_view key) {
    return "PRAGMA " + std::string(pragma) + " = " + quoted_literal(key);
}

// ---- files ------------------------------------------------------------------------

Result<Header> probe_header(const fs::path& path) {
    // Reads at most the first 16 bytes; a missing file counts as Empty, like a file of no bytes.
    platform::ReadResult start = platform::read_file_start(path, 16);
    if (!start.bytes) {
        if (start.error.code == ENOENT) return Header::Empty;
        return fail(system_error_text(start.error.code));
    }
    const std::string& buffer = *start.bytes;
    if (buffer.empty()) return Header::Empty;
    static const unsigned char plain[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', 0};
    // Only a plain SQLite file begins with these 16 bytes. An encrypted file, or a nonempty file
    // shorter than 16 bytes, is Other.
    if (buffer.size() == 16 && std::memcmp(buffer.data(), plain, 16) == 0) return Header::Plain;
    return Header::Other;
}

Result<Connection> open_database(const fs::path& path, const std::optional<std::string>& key) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    // Wrapped before rc is checked, so a handle the engine returned with an error is still closed.
    Connection conn(raw);
    if (rc != SQLITE_OK) return fail(engine_error(raw));
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    // The key must be applied before anything reads the file.
    if (key) TRY_STATUS(exec(raw, key_pragma("key", *key)));

    sqlite3_stmt* stmt = nullptr;
    // The first read of the schema proves the key: with a wrong key the engine reports the file as
    // not a database.
    rc = sqlite3_prepare_v2(raw, "SELECT count(*) FROM sqlite_master", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) {
        // The extended result code is masked down to its primary code so it can be compared with
        // SQLITE_NOTADB.
        int code = sqlite3_errcode(raw) & 0xFF;
        std::string error = engine_error(raw);
        // Finalizing a null statement (after a failed prepare) does nothing.
        sqlite3_finalize(stmt);
        // That case becomes the kWrongKey code instead of the engine's sentence.
        if ((rc & 0xFF) == SQLITE_NOTADB || code == SQLITE_NOTADB) return fail(std::string(kWrongKey));
        return fail(std::move(error));
    }
    sqlite3_finalize(stmt);
    return conn;
}

Status configure(sqlite3* db) {
    if (sqlite3_busy_timeout(db, kBusyTimeoutMs) != SQLITE_OK) return fail(engine_error(db));
    Result<std::string> mode = query_text(db, "PRAGMA journal_mode = WAL");
    if (!mode) return mode.failure();
    if (!equals_ignoring_case(*mode, "wal")) return fail("Could not switch the database to WAL mode (got " + *mode + ").");
    TRY_STATUS(exec(db, "PRAGMA synchronous = FULL"));
    TRY_STATUS(exec(db, "PRAGMA foreign_keys = ON"));
    // Every page read from the file is decrypted and checked; a cache larger than the engine's
    // 2 MiB spares doing that again for the pages a table read or the purge keeps coming back
    // to. It stays a fraction of a lifetime's data file (about 20 MiB at 50,000 records): a
    // sync reads the whole file, and the cache stays full for the life of the connection.
    TRY_STATUS(exec(db, "PRAGMA cache_size = -" + std::to_string(kCacheKiB)));
    return ok_status();
}

Status add_lookup_indexes(sqlite3* db) {
    // Each deleted plan makes the engine look for expenses that still point at it, and each
    // deleted template for checklist items made from it; without these indexes every such
    // look-up reads the whole table, which turns purging a few hundred plans into seconds.
    // An index holds no data of its own: peers, backups and digests see the same records.
    TRY_STATUS(exec(db, "CREATE INDEX IF NOT EXISTS expense_item ON expense(item_id)"));
    TRY_STATUS(exec(db, "CREATE INDEX IF NOT EXISTS checklist_item_template ON checklist_item(template_id)"));
    // The start-up purge looks for records deleted before a cut-off in every table; in the
    // three large ones an index of the deleted rows alone (a few in a hundred) spares it a
    // read of every row on each start-up, also when there is nothing to purge.
    for (const char* table : {"item", "expense", "checklist_item"}) {
        // For item this gives CREATE INDEX IF NOT EXISTS item_deleted ON item(deleted_at) WHERE
        // deleted_at IS NOT NULL; IF NOT EXISTS lets it run on every open.
        TRY_STATUS(exec(db, std::string("CREATE INDEX IF NOT EXISTS ") + table + "_deleted ON " + table +
                                "(deleted_at) WHERE deleted_at IS NOT NULL"));
    }
    return ok_status();
}

Result<Connection> open_data_file(const fs::path& path, const std::string& key) {
    Result<Connection> conn = open_database(path, key);
    // A wrong key or failed open is returned as it is, without configuring anything.
    if (!conn) return conn;
    TRY_STATUS(configure(conn->get()));
    TRY_STATUS(migrate(conn->get()));
    TRY_STATUS(add_lookup_indexes(conn->get()));
    return conn;
}

Status save_key_file(const fs::path& key_file, const std::string& key, const platform::KeyProtection& protection) {
    // The key is sealed by the platform protection before it touches the disk; only the sealed
    // bytes are written.
    platform::Protected sealed = protection.protect(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()),
        platform::kDataKeyLabel);
    if (!sealed.ok()) return fail(words::cannot_protect(sealed.code));
    fs::path tmp = key_file;
    // For data.key the temporary file is data.key.tmp, which replace_file writes before putting it
    // in place.
    tmp.replace_extension(".key.tmp");
    Status saved = platform::replace_file(
        key_file, tmp, std::string_view(reinterpret_cast<const char*>(sealed.bytes.data()), sealed.bytes.size()));
    if (!saved) return fail("Could not save the encryption key: " + saved.error());
    return ok_status();
}

Status remove_if_exists(const fs::path& path) {
    std::optional<platform::FileError> error = platform::remove_file(path);
    // No error from remove_file counts as success.
    if (!error) return ok_status();
    return fail("Could not remove " + path_text(path) + ": " + system_error_text(error->code));
}

namespace {

Status copy_encrypted_steps(const fs::path& source, const std::optional<std::string>& source_key,
                            const fs::path& target, const std::string& target_key) {
    {
        // Each step has its own block, so each connection is closed before the next step opens the
        // file again.
        Result<Connection> src = open_database(source, source_key);
        if (!src) return src.failure();
        sqlite3_stmt* stmt = nullptr;
        // VACUUM INTO writes a compacted copy of the source under the source's own key; the target
        // name is bound as a parameter, not spliced into the SQL.
        if (sqlite3_prepare_v2(src->get(), "VACUUM INTO ?1", -1, &stmt, nullptr) != SQLITE_OK) {
            return fail(engine_error(src->get()));
        }
        const std::string& target_text = target.native();
        // SQLITE_TRANSIENT makes the engine take its own copy of the path text.
        sqlite3_bind_text(stmt, 1, target_text.data(), static_cast<int>(target_text.size()), SQLITE_TRANSIENT);
        int rc = sqlite3_step(stmt);
        // The message is read before finalize, which can replace it.
        std::string error = rc == SQLITE_DONE ? std::string() : engine_error(src->get());
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE) return fail(std::move(error));
    }
    {
        // The fresh copy is still under the source key, or plain when there is none, so it is
        // opened that way.
        Result<Connection> copy = open_database(target, source_key);
        if (!copy) return copy.failure();
        Result<std::string> mode = query_text(copy->get(), "PRAGMA journal_mode = DELETE");
        if (!mode) return mode.failure();
        if (!equals_ignoring_case(*mode, "delete")) {
            return fail("Could not prepare the copy for encryption (journal mode " + *mode + ").");
        }
        // A plain source is always rekeyed; an encrypted one only when the target key differs.
        if (!source_key || *source_key != target_key) TRY_STATUS(exec(copy->get(), key_pragma("rekey", target_key)));
    }
    {
        Result<Connection> copy = open_database(target, target_key);
        if (!copy) return copy.failure();
        // A sound file answers the single row "ok"; anything else, or a failed query, refuses the
        // copy.
        Result<std::string> check = query_text(copy->get(), "PRAGMA integrity_check");
        if (!check || *check != "ok") return fail("The encrypted copy did not pass its check.");
    }
    return ok_status();
}

}  // namespace

Status copy_encrypted(const fs::path& source, const std::optional<std::string>& source_key, const fs::path& target,
                      const std::string& target_key) {
    // A leftover target from an earlier run is removed first, because VACUUM INTO does not write
    // over an existing nonempty file.
    TRY_STATUS(remove_if_exists(target));
    // The path is handed to the engine as SQL text, so it must be valid UTF-8.
    if (!is_valid_utf8(target.native())) return fail("The folder path contains unsupported characters.");
    Status done = copy_encrypted_steps(source, source_key, target, target_key);
    // A half-made copy is deleted; an error while deleting it is ignored so that the first failure
    // is the one returned.
    if (!done) (void)remove_if_exists(target);
    return done;
}

Status encrypt_file_in_place(const fs::path& path, const std::string& key) {
    fs::path working = path;
    // For data.db the copy is written as data.db.encrypting beside it.
    working += ".encrypting";
    TRY_STATUS(copy_encrypted(path, std::nullopt, working, key));
    fs::path wal = path;
    wal += "-wal";
    fs::path shm = path;
    shm += "-shm";
    // The plain file's WAL and shared-memory files are removed before the rename, so none of the
    // plain file's side files are left next to the encrypted one.
    TRY_STATUS(remove_if_exists(wal));
    TRY_STATUS(remove_if_exists(shm));
    // Only this rename puts the encrypted copy in place of the original.
    Status replaced = platform::rename_durably(working, path);
    if (!replaced) return fail("Could not replace the data file with its encrypted copy: " + replaced.error());
    return ok_status();
}

}  // namespace trekmoor::db
