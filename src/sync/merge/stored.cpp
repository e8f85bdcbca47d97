#include "sync/merge/stored.hpp"

#include <algorithm>
#include <utility>

#include "db/statement.hpp"
#include "sync/merge/wire_text.hpp"

namespace trekmoor::sync {

namespace {

// The token under which a peer's whole snapshot is stored; tbl and id of header rows.
constexpr std::string_view kWhole = "";

std::string engine_error(sqlite3* db) { return sqlite3_errmsg(db); }

void bind_text(sqlite3_stmt* st, int i, std::string_view text) {
    sqlite3_bind_text(st, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::string_view column_text(sqlite3_stmt* st, int c) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
    return {p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, c))};
}

using db::run;

// The row of the header of (peer, token): for the whole snapshot the token it belongs to,
// for another kept token the whole token. Nothing when there is no header.
Result<std::optional<std::string>> header(sqlite3* db, std::string_view peer, std::string_view token) {
    auto st = db::prepare(db, "SELECT row FROM sync_base WHERE peer = ?1 AND token = ?2 AND tbl = '' AND id = ''");
    if (!st) return st.failure();
    bind_text(st->get(), 1, peer);
    bind_text(st->get(), 2, token);
    const int rc = sqlite3_step(st->get());
    if (rc == SQLITE_ROW) {
        if (sqlite3_column_type(st->get(), 0) != SQLITE_TEXT) return std::optional<std::string>(std::string());
        return std::optional<std::string>(std::string(column_text(st->get(), 0)));
    }
    if (rc != SQLITE_DONE) return fail(engine_error(db));
    return std::optional<std::string>();
}

// The record rows of (peer, token) in key order, one at a time.
class RowCursor {
public:
    static Result<RowCursor> open(sqlite3* db, std::string_view peer, std::string_view token) {
        auto st = db::prepare(db,
                              "SELECT tbl, id, row FROM sync_base WHERE peer = ?1 AND token = ?2 AND tbl > '' "
                              "ORDER BY tbl, id");
        if (!st) return st.failure();
        bind_text(st->get(), 1, peer);
        bind_text(st->get(), 2, token);
        RowCursor c(db, std::move(*st));
        TRY_STATUS(c.next());
        return c;
    }

    bool valid() const { return valid_; }
    std::string_view table() const { return column_text(st_.get(), 0); }
    std::string_view id() const { return column_text(st_.get(), 1); }
    bool absent() const { return sqlite3_column_type(st_.get(), 2) == SQLITE_NULL; }
    std::string_view row() const { return column_text(st_.get(), 2); }
    Key key() const { return Key{std::string(table()), std::string(id())}; }

    Status next() {
        const int rc = sqlite3_step(st_.get());
        valid_ = rc == SQLITE_ROW;
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return fail(engine_error(db_));
        return ok_status();
    }

    // Orders this row's key against another cursor's or an entry's, byte by byte.
    int compare(std::string_view table, std::string_view id) const {
        if (int c = this->table().compare(table); c != 0) return c;
        return this->id().compare(id);
    }

private:
    RowCursor(sqlite3* db, db::Statement st) : db_(db), st_(std::move(st)) {}
    sqlite3* db_;
    db::Statement st_;
    bool valid_ = false;
};

// Makes a snapshot of entries read in key order; sorts them when the engine's order was
// not the byte order of keys after all.
Snapshot snapshot_of(std::vector<Entry> entries) {
    const bool sorted = std::adjacent_find(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
                            return !(a.key < b.key);
                        }) == entries.end();
    if (sorted) return Snapshot::from_sorted(std::move(entries));
    return Snapshot::from_entries(std::move(entries));
}

// Makes the entries of a stored snapshot from its rows, in key order. A row whose text is
// the canonical text of the record `like` holds under the same key takes that record (the
// same values, shared) instead of being parsed.
class EntryMaker {
public:
    explicit EntryMaker(const Snapshot* like) : like_(like) {
        if (!like_) return;
        at_ = like_->begin();
        entries_.reserve(like_->size());  // a base mostly holds as many records as the data
    }

    Status add(const RowCursor& c) {
        if (like_) {
            while (at_ != like_->end() && c.compare(at_->key.table, at_->key.id) > 0) ++at_;
            if (at_ != like_->end() && c.compare(at_->key.table, at_->key.id) == 0) {
                text_.clear();
                write_canonical_record(text_, at_->record);
                if (c.row() == text_) {
                    entries_.push_back(*at_);
                    return ok_status();
                }
            }
        }
        auto record = parse_record_text(c.row(), pool_);
        if (!record) return record.failure();
        entries_.push_back(Entry{c.key(), std::move(*record)});
        return ok_status();
    }

    Snapshot finish() { return snapshot_of(std::move(entries_)); }

private:
    const Snapshot* like_;
    std::vector<Entry>::const_iterator at_;
    std::vector<Entry> entries_;
    NamePool pool_;
    std::string text_;
};

// Every record row of (peer, token) as it is.
Result<Snapshot> read_rows(sqlite3* db, std::string_view peer, std::string_view token, const Snapshot* like) {
    auto c = RowCursor::open(db, peer, token);
    if (!c) return c.failure();
    EntryMaker out(like);
    while (c->valid()) {
        TRY_STATUS(out.add(*c));
        TRY_STATUS(c->next());
    }
    return out.finish();
}

// The whole snapshot with the difference rows of `token` laid over it, in one walk. Rows of
// the whole snapshot that the difference replaces are never read into records.
Result<Snapshot> read_difference(sqlite3* db, std::string_view peer, std::string_view token, const Snapshot* like) {
    auto w = RowCursor::open(db, peer, kWhole);
    if (!w) return w.failure();
    auto d = RowCursor::open(db, peer, token);
    if (!d) return d.failure();
    EntryMaker out(like);
    while (w->valid() || d->valid()) {
        const int order = !d->valid() ? -1 : !w->valid() ? 1 : w->compare(d->table(), d->id());
        if (order < 0) {
            TRY_STATUS(out.add(*w));
            TRY_STATUS(w->next());
            continue;
        }
        if (!d->absent()) TRY_STATUS(out.add(*d));
        TRY_STATUS(d->next());
        if (order == 0) TRY_STATUS(w->next());
    }
    return out.finish();
}

Result<Snapshot> load(sqlite3* db, std::string_view peer, std::string_view token, const Snapshot* like) {
    if (token.empty()) return Snapshot{};
    auto whole = header(db, peer, kWhole);
    if (!whole) return whole.failure();
    if (*whole && **whole == token) return read_rows(db, peer, kWhole, like);
    auto own = header(db, peer, token);
    if (!own) return own.failure();
    if (*own) return read_difference(db, peer, token, like);
    // A token without a header of its own: whatever rows it has, as they are.
    return read_rows(db, peer, token, like);
}

// What turns the stored whole snapshot into `snapshot`: its rows are compared as canonical
// text with the records, without parsing them.
Result<ChangeSet> changes_from_stored(sqlite3* db, std::string_view peer, const Snapshot& snapshot) {
    auto w = RowCursor::open(db, peer, kWhole);
    if (!w) return w.failure();
    ChangeSet out;
    std::string text;
    auto s = snapshot.begin();
    while (w->valid() || s != snapshot.end()) {
        const int order = s == snapshot.end() ? -1 : !w->valid() ? 1 : w->compare(s->key.table, s->key.id);
        if (order < 0) {
            out.push_back(Change{w->key(), std::nullopt});
            TRY_STATUS(w->next());
            continue;
        }
        if (order == 0) {
            text.clear();
            write_canonical_record(text, s->record);
            const bool same = !w->absent() && w->row() == text;
            TRY_STATUS(w->next());
            if (same) {
                ++s;
                continue;
            }
        }
        out.push_back(Change{s->key, s->record});
        ++s;
    }
    return out;
}

// Writes rows of one token: a record's canonical text, or NULL for an absent record.
class RowWriter {
public:
    static Result<RowWriter> open(sqlite3* db, std::string_view peer) {
        auto insert = db::prepare(db, "INSERT OR REPLACE INTO sync_base (peer, token, tbl, id, row) VALUES (?1, ?2, ?3, ?4, ?5)");
        if (!insert) return insert.failure();
        auto remove = db::prepare(db, "DELETE FROM sync_base WHERE peer = ?1 AND token = ?2 AND tbl = ?3 AND id = ?4");
        if (!remove) return remove.failure();
        return RowWriter(db, peer, std::move(*insert), std::move(*remove));
    }

    Status put(std::string_view token, std::string_view table, std::string_view id, const Record* record) {
        sqlite3_stmt* st = insert_.get();
        bind(st, token, table, id);
        if (record) {
            text_.clear();
            write_canonical_record(text_, *record);
            bind_text(st, 5, text_);
        } else {
            sqlite3_bind_null(st, 5);
        }
        return run(db_, st);
    }
    // The text of the last record put.
    std::string_view last_text() const { return text_; }
    Status put_text(std::string_view token, std::string_view table, std::string_view id, std::string_view row) {
        sqlite3_stmt* st = insert_.get();
        bind(st, token, table, id);
        bind_text(st, 5, row);
        return run(db_, st);
    }
    Status remove(std::string_view token, std::string_view table, std::string_view id) {
        sqlite3_stmt* st = remove_.get();
        bind(st, token, table, id);
        return run(db_, st);
    }

private:
    RowWriter(sqlite3* db, std::string_view peer, db::Statement insert, db::Statement remove)
        : db_(db), peer_(peer), insert_(std::move(insert)), remove_(std::move(remove)) {}
    void bind(sqlite3_stmt* st, std::string_view token, std::string_view table, std::string_view id) {
        bind_text(st, 1, peer_);
        bind_text(st, 2, token);
        bind_text(st, 3, table);
        bind_text(st, 4, id);
    }
    sqlite3* db_;
    std::string peer_;
    db::Statement insert_;
    db::Statement remove_;
    std::string text_;
};

Status run_with_peer(sqlite3* db, const char* sql, std::string_view peer) {
    auto st = db::prepare(db, sql);
    if (!st) return st.failure();
    bind_text(st->get(), 1, peer);
    return run(db, st->get());
}

}  // namespace

Result<Snapshot> load_snapshot(sqlite3* db, std::string_view peer, std::string_view token) {
    return load(db, peer, token, nullptr);
}

Result<Snapshot> load_snapshot_sharing(sqlite3* db, std::string_view peer, std::string_view token,
                                       const Snapshot& like) {
    return load(db, peer, token, &like);
}

Status store_snapshot(sqlite3* db, std::string_view peer, std::string_view token,
                      const std::optional<KeptSnapshot>& kept, const Snapshot& snapshot, std::string* digest) {
    auto whole = header(db, peer, kWhole);
    if (!whole) return whole.failure();
    const bool keep_other = kept && kept->token != token && !kept->token.empty();

    // What the stored whole snapshot needs to become `snapshot`.
    std::optional<ChangeSet> whole_changes;
    if (*whole && kept && **whole == kept->token) {
        whole_changes = diff_snapshots(kept->snapshot, snapshot);
    } else if (*whole) {
        auto compared = changes_from_stored(db, peer, snapshot);
        if (!compared) return compared.failure();
        whole_changes = std::move(*compared);
    }

    // Every other token goes; the kept one is written again below against the new whole.
    TRY_STATUS(run_with_peer(db, "DELETE FROM sync_base WHERE peer = ?1 AND token > ''", peer));
    auto writer = RowWriter::open(db, peer);
    if (!writer) return writer.failure();
    if (whole_changes) {
        for (const auto& c : *whole_changes) {
            if (c.record)
                TRY_STATUS(writer->put(kWhole, c.key.table, c.key.id, &*c.record));
            else
                TRY_STATUS(writer->remove(kWhole, c.key.table, c.key.id));
        }
    } else {
        TRY_STATUS(run_with_peer(db, "DELETE FROM sync_base WHERE peer = ?1 AND token = ''", peer));
        // Every record's text is written: the digest is made of the same texts on the way.
        SnapshotDigest whole_digest;
        for (const auto& e : snapshot) {
            TRY_STATUS(writer->put(kWhole, e.key.table, e.key.id, &e.record));
            if (digest) whole_digest.add(e.key, writer->last_text());
        }
        if (digest) {
            *digest = whole_digest.finish();
            digest = nullptr;
        }
    }
    TRY_STATUS(writer->put_text(kWhole, kWhole, kWhole, token));

    if (keep_other) {
        // The kept snapshot as the rows that differ from the new whole one.
        for (const auto& c : diff_snapshots(snapshot, kept->snapshot))
            TRY_STATUS(writer->put(kept->token, c.key.table, c.key.id, c.record ? &*c.record : nullptr));
        TRY_STATUS(writer->put_text(kept->token, kWhole, kWhole, token));
    }
    if (digest) *digest = digest_snapshot(snapshot);
    return ok_status();
}

Result<std::vector<StoredToken>> stored_tokens(sqlite3* db, std::string_view peer) {
    std::vector<StoredToken> out;
    auto whole = header(db, peer, kWhole);
    if (!whole) return whole.failure();
    if (*whole) out.push_back(StoredToken{**whole, true});
    auto st = db::prepare(db,
                          "SELECT token, EXISTS (SELECT 1 FROM sync_base h WHERE h.peer = b.peer AND h.token = b.token "
                          "AND h.tbl = '' AND h.id = '') FROM sync_base b WHERE peer = ?1 AND token > '' "
                          "GROUP BY token ORDER BY token");
    if (!st) return st.failure();
    bind_text(st->get(), 1, peer);
    int rc;
    while ((rc = sqlite3_step(st->get())) == SQLITE_ROW) {
        // A token without a header holds its rows as they are: whole.
        out.push_back(StoredToken{std::string(column_text(st->get(), 0)), sqlite3_column_int(st->get(), 1) == 0});
    }
    if (rc != SQLITE_DONE) return fail(engine_error(db));
    return out;
}

}  // namespace trekmoor::sync
