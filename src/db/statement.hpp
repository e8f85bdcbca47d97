// A prepared statement of the data store's engine, finalized when it goes: the one wrapper
// every subsystem uses for its own queries.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <utility>

#include "core/result.hpp"

namespace trekmoor::db {

class Statement {
public:
    Statement() = default;
    explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
    Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
    Statement& operator=(Statement&& other) noexcept {
        std::swap(stmt_, other.stmt_);
        return *this;
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt_); }

    sqlite3_stmt* get() const { return stmt_; }
    // For sqlite3_prepare_v2: the place the prepared statement is written to.
    sqlite3_stmt** out() { return &stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Prepares the one statement `sql`; the engine's text on failure.
inline Result<Statement> prepare(sqlite3* db, std::string_view sql) {
    Statement st;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), st.out(), nullptr) != SQLITE_OK)
        return fail(std::string(sqlite3_errmsg(db)));
    return st;
}

// Runs a prepared statement that answers no rows (or whose rows are not wanted) and resets it
// for the next use; the engine's text on failure.
inline Status run(sqlite3* db, sqlite3_stmt* st) {
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::string text = sqlite3_errmsg(db);
        sqlite3_reset(st);
        return fail(std::move(text));
    }
    sqlite3_reset(st);
    return ok_status();
}

}  // namespace trekmoor::db
