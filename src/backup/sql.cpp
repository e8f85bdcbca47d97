/*
 * Runs single SQL statements on an open engine connection and reads back column 0 of the first
 * row, turning each engine failure into a failure that carries the sqlite3_errmsg text. Every
 * public helper prepares into a local Statement through prepare. It then either steps the
 * statement to completion with run_prepared or steps once and reads the column. The Statement
 * lives only for the call, so nothing is shared between calls.
 */
#include "backup/sql.hpp"

#include <utility>

#include "db/statement.hpp"

namespace trekmoor::backup::sql {

namespace {

using db::Statement;

// Moves the prepared handle into the caller's Statement only on success; on failure st is left
// untouched and the preparation's own failure is passed up.
Status prepare(sqlite3* db, std::string_view text, Statement& st) {
    auto prepared = db::prepare(db, text);
    if (!prepared) return prepared.failure();
    st = std::move(*prepared);
    return ok_status();
}

Status run_prepared(sqlite3* db, Statement& st) {
    // Steps until SQLITE_DONE and discards any rows produced; any code other than ROW or DONE ends
    // the loop with the connection's current error text.
    for (;;) {
        int rc = sqlite3_step(st.get());
        if (rc == SQLITE_DONE) return ok_status();
        if (rc != SQLITE_ROW) return fail(sqlite3_errmsg(db));
    }
}

}  // namespace

Status run(sqlite3* db, std::string_view statement) {
    Statement st;
    TRY_STATUS(prepare(db, statement, st));
    return run_prepared(db, st);
}

Status run_with_text(sqlite3* db, std::string_view statement, std::string_view text) {
    Statement st;
    TRY_STATUS(prepare(db, statement, st));
    // SQLITE_TRANSIENT makes the engine copy the bytes, because the string_view need not outlive
    // the call or end in a zero byte.
    if (sqlite3_bind_text(st.get(), 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        return fail(sqlite3_errmsg(db));
    return run_prepared(db, st);
}

Result<std::string> first_text(sqlite3* db, std::string_view statement) {
    Statement st;
    TRY_STATUS(prepare(db, statement, st));
    int rc = sqlite3_step(st.get());
    // No row is not an error here: the answer is an empty string, the same as a NULL column.
    if (rc == SQLITE_DONE) return std::string();
    if (rc != SQLITE_ROW) return fail(sqlite3_errmsg(db));
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
    // The length comes from sqlite3_column_bytes, read after sqlite3_column_text, so text with
    // embedded zero bytes is kept whole.
    std::string out = text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(st.get(), 0))) : "";
    // Finish the statement so that pragmas with effects (journal_mode) complete.
    TRY_STATUS(run_prepared(db, st));
    return out;
}

Result<std::int64_t> first_integer(sqlite3* db, std::string_view statement) {
    Statement st;
    TRY_STATUS(prepare(db, statement, st));
    int rc = sqlite3_step(st.get());
    // Unlike first_text, no row is a failure, since there is no integer to answer.
    if (rc == SQLITE_DONE) return fail("The statement answered no row.");
    if (rc != SQLITE_ROW) return fail(sqlite3_errmsg(db));
    return static_cast<std::int64_t>(sqlite3_column_int64(st.get(), 0));
}

}  // namespace trekmoor::backup::sql
