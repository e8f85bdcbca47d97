/*
 * Builds and inspects SQLite database files for the backup tests. Store opens a data folder the
 * way start-up does, and its methods run statements on that store's live connection through
 * with_connection. The free functions work on a raw connection, or open a file afresh with a given
 * key or with none. Failures are reported through the test framework rather than thrown, except
 * when the Store cannot get its key, since no test can use a Store without one.
 */
#include "fixture.hpp"

#include <algorithm>

#include "db/schema.hpp"
#include "db/startup.hpp"
#include "platform/key_protection.hpp"

namespace trekmoor::backup::testing {

// The data folder is created before open_at_startup is called, and the key is protected under
// config_dir. If no key comes back, this throws instead of recording a failure.
Store::Store(const fs::path& r) : root(r), data_dir(r / "data"), config_dir(r / "config"), backups(r / "data" / "backups") {
    fs::create_directories(data_dir);
    state = db::open_at_startup(data_dir, platform::KeyProtection(config_dir));
    auto k = state->get_data_key();
    if (!k) throw std::runtime_error("store did not open: " + k.error());
    key = *k;
}

// The error text is copied before sqlite3_free releases it, so the failure message can still print
// it; a null error becomes "".
void exec_on(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    std::string text = error ? error : "";
    sqlite3_free(error);
    ASSERT_EQ(rc, SQLITE_OK) << sql << ": " << text;
}

// Answers the first column of the first row as text. No row or a NULL value gives "" silently,
// while a prepare or step error gives "" and also fails the test.
std::string query_text_on(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
        return "";
    }
    std::string out;
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        const auto* t = sqlite3_column_text(st, 0);
        out = t ? reinterpret_cast<const char*>(t) : "";
    } else if (rc != SQLITE_DONE) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    }
    sqlite3_finalize(st);
    return out;
}

// Errors in the SQL are reported by exec_on itself; this assertion checks only the status that
// with_connection returns.
void Store::exec(const std::string& sql) {
    auto r = state->with_connection([&](sqlite3* c) -> Status {
        exec_on(c, sql);
        return ok_status();
    });
    ASSERT_TRUE(r.ok()) << r.error();
}

// The result leaves the callback through the captured string; EXPECT rather than ASSERT lets the
// value still be returned.
std::string Store::query_text(const std::string& sql) {
    std::string out;
    auto r = state->with_connection([&](sqlite3* c) -> Status {
        out = query_text_on(c, sql);
        return ok_status();
    });
    EXPECT_TRUE(r.ok()) << r.error();
    return out;
}

// Counting first separates a missing row, which counts "0", from a row whose value is empty or
// NULL, which the second query alone would answer as "" in both cases.
std::optional<std::string> Store::setting(const std::string& id) {
    if (query_text("SELECT count(*) FROM setting WHERE id = '" + id + "'") == "0") return std::nullopt;
    return query_text("SELECT value FROM setting WHERE id = '" + id + "'");
}

// The timestamps are fixed. On an existing id only value changes, so created_at and updated_at
// keep what the row had.
void Store::set_setting(const std::string& id, const std::string& value) {
    exec("INSERT INTO setting (id, value, created_at, updated_at) VALUES ('" + id + "', '" + value +
         "', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z') ON CONFLICT(id) DO UPDATE SET value = "
         "excluded.value");
}

// The integrity check runs before the read, so a damaged copy fails the test even when its setting
// still reads correctly.
std::string setting_in_file(const fs::path& file, const std::optional<std::string>& key, const std::string& id) {
    auto c = db::open_database(file, key);
    if (!c) {
        ADD_FAILURE() << file << " does not open: " << c.error();
        return "";
    }
    EXPECT_EQ(query_text_on(c->get(), "PRAGMA integrity_check"), "ok") << file;
    return query_text_on(c->get(), "SELECT value FROM setting WHERE id = '" + id + "'");
}

// Unlike setting_in_file, this records no test failure. A file that does not open, does not
// prepare or does not answer "ok" just gives false, so tests can expect either outcome.
bool opens_and_checks(const fs::path& file, const std::optional<std::string>& key) {
    auto c = db::open_database(file, key);
    if (!c) return false;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(c->get(), "PRAGMA integrity_check", -1, &st, nullptr) != SQLITE_OK) return false;
    bool ok = sqlite3_step(st) == SQLITE_ROW &&
              std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == "ok";
    sqlite3_finalize(st);
    return ok;
}

void make_plain_database(const fs::path& file, int version, const std::string& marker) {
    auto c = db::open_database(file, std::nullopt);
    ASSERT_TRUE(c.ok()) << c.error();
    exec_on(c->get(), "PRAGMA foreign_keys = ON");
    auto m = db::migrate_to(c->get(), version);
    ASSERT_TRUE(m.ok()) << m.error();
    exec_on(c->get(),
            "INSERT INTO setting (id, value, created_at, updated_at) VALUES ('marker', '" + marker +
                "', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')");
    EXPECT_EQ(query_text_on(c->get(), "PRAGMA journal_mode = DELETE"), "delete");
}

// Each byte is the top eight bits of a 32-bit state advanced by a multiply-and-add that wraps on
// overflow. The same size and seed always write the same bytes, and each seed starts from its own
// state.
void write_bytes(const fs::path& file, std::size_t size, unsigned char seed) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        out.put(static_cast<char>(x >> 24));
    }
}

// Binary mode returns the bytes unchanged, including any zero bytes.
std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The error_code form makes a missing or unreadable folder give an empty list instead of throwing.
// Sub-folder names are listed too, and sorting makes the result comparable with a fixed expected
// list.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(it->path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Only regular files are probed; a header that cannot be read ends the check with a fatal failure.
void expect_no_plain_file(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        auto h = db::probe_header(it->path());
        ASSERT_TRUE(h.ok()) << h.error();
        EXPECT_NE(*h, db::Header::Plain) << it->path() << " is a plain database";
    }
}

// Fresh keys are drawn until one differs from key.
std::string other_key(const std::string& key) {
    std::string k = db::make_data_key();
    while (k == key) k = db::make_data_key();
    return k;
}

}  // namespace trekmoor::backup::testing
