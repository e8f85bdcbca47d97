/*
 * Writes a set of synced record changes into the SQLite database, then repairs rows left pointing
 * at missing ones. apply_changes groups the changes by synced table, deletes children first, and
 * upserts parents first with one cached statement per column list. When an upsert trips a NOT NULL
 * check, it falls back to a plain UPDATE of the existing row. Repair passes then run until
 * foreign_key_check reports nothing. replace_records reaches a target snapshot by diffing,
 * dedupe_cities merges duplicate cities and join rows, and write_snapshot hands off to the
 * stored-snapshot code.
 */
#include "sync/apply/apply.hpp"

#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/gateway.hpp"
#include "db/statement.hpp"
#include "sync/merge/stored.hpp"

namespace trekmoor::sync {

namespace {

std::string engine_error(sqlite3* db) { return sqlite3_errmsg(db); }

using Stmt = db::Statement;

Result<Stmt> prepare(sqlite3* db, const std::string& sql) { return db::prepare(db, sql); }

using db::run;

Status exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : engine_error(db);
        sqlite3_free(message);
        return fail(std::move(text));
    }
    return ok_status();
}

void bind_text(sqlite3_stmt* st, int i, std::string_view text) {
    sqlite3_bind_text(st, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Binds one record value the way the SQL gateway binds a JSON parameter.
Status bind_value(sqlite3_stmt* st, int i, const Value& v) {
    // The variant's alternatives are null, integer, double, text and JSON, taken by index.
    switch (v.index()) {
        case 0: sqlite3_bind_null(st, i); return ok_status();
        case 1: sqlite3_bind_int64(st, i, std::get<1>(v)); return ok_status();
        case 2: sqlite3_bind_double(st, i, std::get<2>(v)); return ok_status();
        case 3: bind_text(st, i, std::get<3>(v)); return ok_status();
        default: break;
    }
    const Json& j = std::get<4>(v);
    switch (j.type()) {
        case Json::value_t::null: sqlite3_bind_null(st, i); return ok_status();
        case Json::value_t::boolean: sqlite3_bind_int64(st, i, j.get<bool>() ? 1 : 0); return ok_status();
        case Json::value_t::number_integer: sqlite3_bind_int64(st, i, j.get<std::int64_t>()); return ok_status();
        // Values above the int64 maximum cannot be stored as integers; 2^63 is bound as the double
        // 9.223372036854776e18.
        case Json::value_t::number_unsigned: {
            const auto u = j.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                sqlite3_bind_int64(st, i, static_cast<std::int64_t>(u));
            else
                sqlite3_bind_double(st, i, static_cast<double>(u));
            return ok_status();
        }
        case Json::value_t::number_float: sqlite3_bind_double(st, i, j.get<double>()); return ok_status();
        case Json::value_t::string: bind_text(st, i, j.get_ref<const std::string&>()); return ok_status();
        // Arrays and objects have no column form and fail.
        default: return fail(std::string(db::kBadParam));
    }
}

// Placeholders are positional in name order, matching the binding loop in apply_changes. For {id,
// name} this gives "INSERT INTO t (id, name) VALUES (?, ?) ON CONFLICT(id) DO UPDATE SET name =
// excluded.name"; for {id} alone there is nothing to set, so the clause is DO NOTHING.
std::string upsert_sql(std::string_view table, const Names& names) {
    std::string columns, placeholders, assignments;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            columns += ", ";
            placeholders += ", ";
        }
        columns += names[i];
        placeholders += "?";
        if (names[i] == "id") continue;
        if (!assignments.empty()) assignments += ", ";
        assignments += names[i] + " = excluded." + names[i];
    }
    std::string sql = "INSERT INTO " + std::string(table) + " (" + columns + ") VALUES (" + placeholders + ")";
    if (assignments.empty())
        sql += " ON CONFLICT(id) DO NOTHING";
    else
        sql += " ON CONFLICT(id) DO UPDATE SET " + assignments;
    return sql;
}

// One pass of reference repair. Returns whether anything pointed at a missing record.
Result<bool> repair_pass(sqlite3* db) {
    struct Broken {
        std::string table;
        sqlite3_int64 rowid;
        int fk;
    };
    // All broken rows are collected before any is changed, so the check's own results are not
    // altered while it is still being stepped.
    std::vector<Broken> broken;
    {
        auto st = prepare(db, "PRAGMA foreign_key_check");
        if (!st) return st.failure();
        int rc;
        while ((rc = sqlite3_step(st->get())) == SQLITE_ROW) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st->get(), 0));
            // Columns 0, 1 and 3 of foreign_key_check are the child table, its rowid and the
            // foreign key's id.
            broken.push_back(Broken{t ? t : "", sqlite3_column_int64(st->get(), 1), sqlite3_column_int(st->get(), 3)});
        }
        if (rc != SQLITE_DONE) return fail(engine_error(db));
    }
    if (broken.empty()) return false;
    for (const auto& b : broken) {
        if (!is_synced_table(b.table)) return fail("A record in " + b.table + " points at one that's missing.");
        // The table name is one of the synced tables, so it is safe inside the statement text.
        std::string column;
        {
            // The foreign key id picks the child column that holds the reference.
            auto st = prepare(db, "SELECT \"from\" FROM pragma_foreign_key_list('" + b.table + "') WHERE id = ?1");
            if (!st) return st.failure();
            sqlite3_bind_int(st->get(), 1, b.fk);
            const int rc = sqlite3_step(st->get());
            if (rc == SQLITE_ROW) {
                const auto* c = reinterpret_cast<const char*>(sqlite3_column_text(st->get(), 0));
                column = c ? c : "";
            } else if (rc != SQLITE_DONE) {
                return fail(engine_error(db));
            }
        }
        bool not_null = false;
        {
            auto st = prepare(db, "PRAGMA table_info(" + b.table + ")");
            if (!st) return st.failure();
            int rc;
            while ((rc = sqlite3_step(st->get())) == SQLITE_ROW) {
                const auto* n = reinterpret_cast<const char*>(sqlite3_column_text(st->get(), 1));
                // Column 3 of table_info is the notnull flag for the named column.
                if (n != nullptr && column == n) not_null = sqlite3_column_int(st->get(), 3) != 0;
            }
            if (rc != SQLITE_DONE) return fail(engine_error(db));
        }
        // A column name read back from the schema of a synced table, quoted as an identifier.
        std::string quoted = "\"";
        // Embedded double quotes are doubled, so a"b becomes "a""b".
        for (char ch : column) {
            quoted.push_back(ch);
            if (ch == '"') quoted.push_back('"');
        }
        quoted.push_back('"');
        // A reference that cannot be null takes its row with it. Any other broken reference is
        // cleared to NULL and the row is kept. A deleted row can break its own children, which is
        // why apply_changes repeats passes.
        auto st = prepare(db, not_null ? "DELETE FROM " + b.table + " WHERE rowid = ?1"
                                       : "UPDATE " + b.table + " SET " + quoted + " = NULL WHERE rowid = ?1");
        if (!st) return st.failure();
        sqlite3_bind_int64(st->get(), 1, b.rowid);
        TRY_STATUS(run(db, st->get()));
    }
    return true;
}


// Writes the record's columns into the existing row with its id. Answers false when no
// such row exists (nothing is written then).
Result<bool> update_existing(sqlite3* db, const std::string& table, const std::string& id, const Record& r,
                             std::map<const Names*, Stmt>& cache) {
    {
        // Checked first, so a missing row answers false and the caller can report the upsert's own
        // error.
        auto exists = prepare(db, "SELECT 1 FROM " + table + " WHERE id = ?1");
        if (!exists) return exists.failure();
        bind_text(exists->get(), 1, id);
        const int rc = sqlite3_step(exists->get());
        if (rc == SQLITE_DONE) return false;
        if (rc != SQLITE_ROW) return fail(engine_error(db));
    }
    if (r.size() <= 1 && r.find("id") != nullptr) return true;  // an id alone changes nothing
    // The cache is keyed by the Names pointer, so records sharing one list of names share the
    // statement.
    auto found = cache.find(r.names().get());
    if (found == cache.end()) {
        std::string assignments;
        int n = 0;
        for (std::size_t i = 0; i < r.size(); ++i) {
            if (r.name(i) == "id") continue;
            if (n > 0) assignments += ", ";
            // For {id, title, note} this builds "UPDATE t SET title = ?1, note = ?2 WHERE id =
            // ?3"; the id always takes the last number.
            assignments += r.name(i) + " = ?" + std::to_string(++n);
        }
        auto st = prepare(db, "UPDATE " + table + " SET " + assignments + " WHERE id = ?" + std::to_string(n + 1));
        if (!st) return fail("Saving a " + table + " record failed: " + st.error());
        found = cache.emplace(r.names().get(), std::move(*st)).first;
    }
    sqlite3_stmt* st = found->second.get();
    // Clearing drops values left from an earlier record before the new ones are bound.
    sqlite3_clear_bindings(st);
    int n = 0;
    for (std::size_t i = 0; i < r.size(); ++i) {
        if (r.name(i) == "id") continue;
        TRY_STATUS(bind_value(st, ++n, r.value(i)));
    }
    bind_text(st, n + 1, id);
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        // The message is read before the reset, which may change the connection's error state.
        std::string text = "Saving a " + table + " record failed: " + engine_error(db);
        sqlite3_reset(st);
        return fail(std::move(text));
    }
    sqlite3_reset(st);
    return true;
}

}  // namespace

Status apply_changes(sqlite3* db, const ChangeSet& changes, ApplyReport* report) {
    // Deferred checks let rows point at missing ones while changes are applied; only the final
    // state must hold together.
    TRY_STATUS(exec(db, "PRAGMA defer_foreign_keys = ON"));
    // Stays false unless the run finishes cleanly with no repair.
    if (report) report->only_named = false;
    // Rows changed by the statements themselves, against all rows changed (triggers included).
    const sqlite3_int64 total_before = sqlite3_total_changes64(db);
    sqlite3_int64 direct = 0;

    // Changes grouped by table, each group still in key order.
    std::vector<std::vector<const Change*>> by_table(kSyncedTables.size());
    // Changes for tables outside the synced list are skipped.
    for (const auto& c : changes) {
        const int t = synced_table_index(c.key.table);
        if (t >= 0) by_table[static_cast<std::size_t>(t)].push_back(&c);
    }

    // Deletes, children first.
    for (std::size_t t = kSyncedTables.size(); t-- > 0;) {
        // One delete statement per table, prepared only when that table has a delete.
        Stmt del;
        for (const Change* c : by_table[t]) {
            if (!c->is_delete()) continue;
            if (del.get() == nullptr) {
                auto st = prepare(db, "DELETE FROM " + std::string(kSyncedTables[t]) + " WHERE id = ?1");
                if (!st) return st.failure();
                del = std::move(*st);
            }
            bind_text(del.get(), 1, c->key.id);
            TRY_STATUS(run(db, del.get()));
            // sqlite3_changes64 counts only this statement's rows, not those of triggers.
            direct += sqlite3_changes64(db);
        }
    }

    // Upserts, parents first; one statement per list of columns.
    for (std::size_t t = 0; t < kSyncedTables.size(); ++t) {
        const std::string table(kSyncedTables[t]);
        // Both caches live for one table only, since their SQL names that table.
        std::map<const Names*, Stmt> statements;
        std::map<const Names*, Stmt> updates;
        for (const Change* c : by_table[t]) {
            if (c->is_delete()) continue;
            const Record& r = *c->record;
            auto found = statements.find(r.names().get());
            if (found == statements.end()) {
                auto st = prepare(db, upsert_sql(table, *r.names()));
                if (!st) return fail("Saving a " + table + " record failed: " + st.error());
                found = statements.emplace(r.names().get(), std::move(*st)).first;
            }
            sqlite3_stmt* st = found->second.get();
            sqlite3_clear_bindings(st);
            // Binding stops at the first value with no column form, and the whole apply fails.
            for (std::size_t i = 0; i < r.size(); ++i) TRY_STATUS(bind_value(st, static_cast<int>(i + 1), r.value(i)));
            const int rc = sqlite3_step(st);
            if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
                std::string text = "Saving a " + table + " record failed: " + engine_error(db);
                // The extended code is read before the reset.
                const int extended = sqlite3_extended_errcode(db);
                sqlite3_reset(st);
                // The engine checks NOT NULL columns of the new row before it looks for the
                // existing one, so a record that leaves out such a column fails even when
                // the record exists. An existing record keeps the columns it leaves out.
                if (extended == SQLITE_CONSTRAINT_NOTNULL) {
                    const sqlite3_int64 before = sqlite3_total_changes64(db);
                    auto updated = update_existing(db, table, c->key.id, r, updates);
                    if (!updated) return updated.failure();
                    if (*updated) {
                        // An id-only record returns true without running an UPDATE. In that case
                        // sqlite3_changes64 would still hold an earlier statement's count, so the
                        // total before and after decides whether it counts.
                        direct += sqlite3_total_changes64(db) > before ? sqlite3_changes64(db) : 0;
                        continue;
                    }
                }
                return fail(std::move(text));
            }
            sqlite3_reset(st);
            direct += sqlite3_changes64(db);
        }
    }

    // Reference repair.
    for (int pass = 1;; ++pass) {
        auto any = repair_pass(db);
        if (!any) return any.failure();
        if (!*any) {
            // True only when the first pass found nothing and every change came from the
            // statements themselves. Three upserts of one row each with no trigger activity give 3
            // equal to 3.
            if (report) report->only_named = pass == 1 && sqlite3_total_changes64(db) - total_before == direct;
            return ok_status();
        }
        if (pass >= kMaxRepairPasses) return fail("Records kept pointing at missing ones after a sync.");
    }
}

Status replace_records(sqlite3* db, const Snapshot& target) {
    auto current = take_snapshot(db);
    if (!current) return current.failure();
    // Diffing the current records against the target yields exactly the upserts and deletes
    // needed; no report is asked for.
    return apply_changes(db, diff_snapshots(*current, target));
}

Status dedupe_cities(sqlite3* db) {
    std::vector<std::pair<std::string, std::string>> pairs;
    {
        // For each undeleted city sharing a geoname_id, the keeper is the most recently updated
        // one, ties going to the smallest id. Rows other than their keeper come back as pairs of
        // duplicate and keeper.
        auto st = prepare(db,
                          "SELECT id, keep FROM ( SELECT c.id AS id, (SELECT k.id FROM city k WHERE k.geoname_id = "
                          "c.geoname_id AND k.deleted_at IS NULL ORDER BY k.updated_at DESC, k.id LIMIT 1) AS keep "
                          "FROM city c WHERE c.geoname_id IS NOT NULL AND c.deleted_at IS NULL) WHERE id <> keep");
        if (!st) return st.failure();
        int rc;
        while ((rc = sqlite3_step(st->get())) == SQLITE_ROW) {
            const auto* a = reinterpret_cast<const char*>(sqlite3_column_text(st->get(), 0));
            const auto* b = reinterpret_cast<const char*>(sqlite3_column_text(st->get(), 1));
            pairs.emplace_back(a ? a : "", b ? b : "");
        }
        if (rc != SQLITE_DONE) return fail(engine_error(db));
    }
    if (!pairs.empty()) {
        // References move to the keeper before the duplicate city is deleted.
        static const char* const kRepoint[] = {
            "UPDATE item SET city_id = ?2 WHERE city_id = ?1",
            "UPDATE item SET from_city_id = ?2 WHERE from_city_id = ?1",
            "UPDATE trip_place SET city_id = ?2 WHERE city_id = ?1",
            "UPDATE setting SET value = ?2 WHERE id = 'home_city' AND value = ?1",
            "DELETE FROM city WHERE id = ?1",
        };
        std::vector<Stmt> statements;
        for (const char* sql : kRepoint) {
            auto st = prepare(db, sql);
            if (!st) return st.failure();
            statements.push_back(std::move(*st));
        }
        for (const auto& [id, keep] : pairs) {
            for (auto& st : statements) {
                bind_text(st.get(), 1, id);
                // The final DELETE has only ?1, so the keeper is bound only where a second
                // parameter exists.
                if (sqlite3_bind_parameter_count(st.get()) >= 2) bind_text(st.get(), 2, keep);
                TRY_STATUS(run(db, st.get()));
            }
        }
    }
    // Repointing can leave two live join rows for the same pair, such as one trip and one city.
    // Each table keeps only its latest row per pair, ties going to the smallest id.
    static const char* const kPairs[][3] = {
        {"trip_traveller", "trip_id", "person_id"},
        {"rate", "trip_id", "currency"},
        {"budget", "trip_id", "category_id"},
        {"trip_place", "trip_id", "city_id"},
    };
    for (const auto& p : kPairs) {
        const std::string table = p[0], first = p[1], second = p[2];
        TRY_STATUS(exec(db, "DELETE FROM " + table + " WHERE deleted_at IS NULL AND id <> (SELECT k.id FROM " + table +
                                " k WHERE k.deleted_at IS NULL AND k." + first + " = " + table + "." + first +
                                " AND k." + second + " = " + table + "." + second +
                                " ORDER BY k.updated_at DESC, k.id LIMIT 1)"));
    }
    return ok_status();
}

Status write_snapshot(sqlite3* db, std::string_view peer, std::string_view token,
                      const std::optional<PreviousSnapshot>& previous, const Snapshot& snapshot,
                      std::string* digest, const std::optional<Prepared>& prepared) {
    std::optional<KeptSnapshot> kept;
    // The previous token and snapshot are passed on together as the kept snapshot.
    if (previous) kept.emplace(KeptSnapshot{previous->token, previous->snapshot});
    return store_snapshot(db, peer, token, kept, snapshot, digest, prepared);
}

}  // namespace trekmoor::sync
