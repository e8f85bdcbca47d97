/*
 * Builds snapshots of the synced tables from SQLite, compares and diffs them, applies change sets
 * to them, converts change sets to and from their wire form, checks incoming changes against the
 * database's columns, and digests snapshots. A snapshot keeps one entry per key in key order, and
 * `diff_snapshots`, `apply_to_snapshot` and `snapshots_equal` walk two such sorted sequences in
 * step, so the change sets they take must be sorted and unique as well, which `normalize_changes`
 * provides. `read_snapshot` can reuse the records of an earlier snapshot for rows that read back
 * identically, so unchanged rows share their record bodies and later comparisons take the
 * shared-body shortcut. `refresh_snapshot` re-reads only the keys just written, unless so many
 * were written that a full read is quicker.
 */
#include "sync/merge/snapshot.hpp"

#include <sodium.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <map>
#include <set>
#include <utility>

#include "core/hex.hpp"
#include "core/utf8.hpp"
#include "db/file.hpp"
#include "db/statement.hpp"
#include "sync/merge/wire_text.hpp"

namespace trekmoor::sync {

namespace {

constexpr std::string_view kUnreadableChanges = "The other device sent changes this version can't read.";

std::string engine_error(sqlite3* db) { return sqlite3_errmsg(db); }

using db::Statement;

std::string to_hex(const unsigned char* bytes, std::size_t n) { return trekmoor::to_hex({bytes, n}); }

bool key_less(const Key& a, const Key& b) { return a < b; }

}  // namespace

bool is_synced_table(std::string_view table) { return synced_table_index(table) >= 0; }

// The index is the table's position in `kSyncedTables`, or -1 when the table is not synced.
int synced_table_index(std::string_view table) {
    for (std::size_t i = 0; i < kSyncedTables.size(); ++i)
        if (kSyncedTables[i] == table) return static_cast<int>(i);
    return -1;
}

// These settings never leave the device: `row` drops them, `read_snapshot` never reuses them, and
// `check_changes` removes them from incoming changes.
bool is_local_only_setting(std::string_view table, std::string_view id) {
    return table == "setting" && (id == "backup_dir2" || id == "key_saved" || id == "theme");
}

// ---- Snapshot --------------------------------------------------------------------------------

namespace {

// Sorts by key and keeps the last of equal keys, in place: a snapshot's worth of entries is
// not copied into a second vector.
template <class Item>
void sort_keeping_last(std::vector<Item>& items) {
    // The stable sort keeps equal keys in their input order, so the last one given ends its run
    // and survives: [a(1), b, a(2)] keeps b and a(2).
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return key_less(a.key, b.key); });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i + 1 < items.size() && items[i + 1].key == items[i].key) continue;
        // Compacts in place; `kept` never exceeds `i`, so no item is overwritten before it has
        // been read.
        if (kept != i) items[kept] = std::move(items[i]);
        ++kept;
    }
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(kept), items.end());
}

}  // namespace

Snapshot Snapshot::from_entries(std::vector<Entry> entries) {
    sort_keeping_last(entries);
    return from_sorted(std::move(entries));
}

// Trusts the caller's order and uniqueness; `find` and the step-by-step walks give wrong answers
// if entries are unsorted or repeated.
Snapshot Snapshot::from_sorted(std::vector<Entry> entries) {
    Snapshot s;
    s.entries_ = std::move(entries);
    return s;
}

const Record* Snapshot::find(const Key& key) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const Entry& e, const Key& k) { return key_less(e.key, k); });
    if (it == entries_.end() || it->key != key) return nullptr;
    return &it->record;
}

bool snapshots_equal(const Snapshot& a, const Snapshot& b) {
    // Both snapshots are sorted, so equal snapshots match position by position.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const Entry& x = a.entries()[i];
        const Entry& y = b.entries()[i];
        if (x.key != y.key || !records_equal(x.record, y.record)) return false;
    }
    return true;
}

// ---- take_snapshot ---------------------------------------------------------------------------

namespace {

// Turns the rows of one statement over a synced table into records.
class RowConverter {
public:
    RowConverter(sqlite3_stmt* st, std::string_view table) : st_(st), table_(table) {
        const int columns = sqlite3_column_count(st);
        std::vector<std::string> column_names;
        for (int i = 0; i < columns; ++i) {
            const char* n = sqlite3_column_name(st, i);
            column_names.emplace_back(n ? n : "");
        }
        // The record's members in name order: kept_[i] is the column of the i-th name; of
        // two columns with one name the later one is kept.
        std::vector<int> order(static_cast<std::size_t>(columns));
        for (int i = 0; i < columns; ++i) order[static_cast<std::size_t>(i)] = i;
        // Sorts column indexes by name: columns name, id, at give order 2, 1, 0 and names at, id,
        // name, and the record's i-th value is read from column kept_[i].
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return column_names[static_cast<std::size_t>(a)] < column_names[static_cast<std::size_t>(b)];
        });
        Names names;
        for (std::size_t i = 0; i < order.size(); ++i) {
            const auto& n = column_names[static_cast<std::size_t>(order[i])];
            if (i + 1 < order.size() && column_names[static_cast<std::size_t>(order[i + 1])] == n) continue;
            kept_.push_back(order[i]);
            names.push_back(n);
        }
        // Scanning from the end picks the last column named id, the same one `kept_` keeps for the
        // member id.
        for (int i = columns - 1; i >= 0; --i)
            if (column_names[static_cast<std::size_t>(i)] == "id") {
                id_column_ = i;
                break;
            }
        names_ = std::make_shared<const Names>(std::move(names));
    }

    // The current row's id, when it has one as text.
    std::optional<std::string_view> id() const {
        // Only text ids count; an integer or NULL id gives nothing here, and `row` then fails.
        if (id_column_ < 0 || sqlite3_column_type(st_, id_column_) != SQLITE_TEXT) return std::nullopt;
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, id_column_));
        return std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st_, id_column_)));
    }

    // True when row() would make a record equal to `record` in every byte of every value:
    // the same member names, and each value of the same kind with the same bits.
    bool reads_as(const Record& record) {
        // Fast path on the list pointer; otherwise the contents are compared once and the record's
        // list is remembered in `same_names_`, so later records sharing it skip the comparison.
        // Only one such list is remembered at a time.
        if (record.names() != names_ && record.names() != same_names_) {
            if (!record.names() || *record.names() != *names_) return false;
            same_names_ = record.names();
        }
        // With equal name lists, the record's i-th value belongs to the column kept_[i].
        for (std::size_t i = 0; i < kept_.size(); ++i) {
            const int c = kept_[i];
            const Value& v = record.value(i);
            switch (sqlite3_column_type(st_, c)) {
                case SQLITE_INTEGER:
                    if (v.index() != 1 || std::get<1>(v) != sqlite3_column_int64(st_, c)) return false;
                    break;
                case SQLITE_FLOAT: {
                    const double d = sqlite3_column_double(st_, c);
                    // `row` turns non-finite reals into null, so here only a null can match them.
                    if (!std::isfinite(d)) {
                        if (v.index() != 0) return false;
                    } else if (v.index() != 2 || std::bit_cast<std::uint64_t>(std::get<2>(v)) != std::bit_cast<std::uint64_t>(d)) {
                        return false;
                    }
                    break;
                }
                case SQLITE_TEXT: {
                    if (v.index() != 3) return false;
                    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, c));
                    const std::string_view text(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st_, c)));
                    // `row` repairs invalid UTF-8, so stored text can never equal such a column;
                    // rejecting it lets `row` build the repaired value.
                    if (std::get<3>(v) != text || !is_valid_utf8(text)) return false;
                    break;
                }
                default:
                    // BLOB and NULL columns both become null.
                    if (v.index() != 0) return false;
            }
        }
        return true;
    }

    // The current row as an entry; nothing for a local-only setting.
    Result<std::optional<Entry>> row() const {
        // A row without a text id fails the whole read, not just this row.
        if (id_column_ < 0 || sqlite3_column_type(st_, id_column_) != SQLITE_TEXT)
            return fail("A record in " + std::string(table_) + " has no id.");
        std::vector<Value> values;
        values.reserve(kept_.size());
        std::string id;
        for (int c : kept_) {
            switch (sqlite3_column_type(st_, c)) {
                case SQLITE_INTEGER:
                    values.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(st_, c)));
                    break;
                case SQLITE_FLOAT: {
                    const double d = sqlite3_column_double(st_, c);
                    if (std::isfinite(d))
                        values.emplace_back(d);
                    else
                        values.emplace_back(std::monostate{});
                    break;
                }
                case SQLITE_TEXT: {
                    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, c));
                    const std::string_view text(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st_, c)));
                    if (is_valid_utf8(text))
                        values.emplace_back(std::string(text));
                    else
                        values.emplace_back(to_valid_utf8(text));
                    // The id is taken after the UTF-8 repair, so the key's id and the record's id
                    // member hold the same text.
                    if (c == id_column_) id = std::get<std::string>(values.back());
                    break;
                }
                default:
                    values.emplace_back(std::monostate{});
            }
        }
        // A local-only setting gives an empty optional rather than an error, so callers skip it.
        if (is_local_only_setting(table_, id)) return std::optional<Entry>();
        return std::optional<Entry>(Entry{Key{std::string(table_), std::move(id)}, Record(names_, std::move(values))});
    }

private:
    sqlite3_stmt* st_;
    std::string_view table_;
    std::vector<int> kept_;
    int id_column_ = -1;
    NamesPtr names_;
    NamesPtr same_names_;  // another list of names found equal to names_
};

// The entries of one table in a snapshot, found by id.
class TableEntries {
public:
    // Relies on the snapshot being ordered by table first and then by id: the range [first_,
    // last_) holds one table's entries, sorted by id.
    TableEntries(const Snapshot& s, std::string_view table) {
        auto by_table = [](const Entry& e, std::string_view t) { return std::string_view(e.key.table) < t; };
        first_ = std::lower_bound(s.begin(), s.end(), table, by_table);
        last_ = first_;
        while (last_ != s.end() && last_->key.table == table) ++last_;
    }
    const Entry* find(std::string_view id) const {
        auto it = std::lower_bound(first_, last_, id,
                                   [](const Entry& e, std::string_view i) { return std::string_view(e.key.id) < i; });
        return it != last_ && it->key.id == id ? &*it : nullptr;
    }

private:
    std::vector<Entry>::const_iterator first_, last_;
};

}  // namespace

namespace {

Result<Snapshot> read_snapshot(sqlite3* db, const Snapshot* like) {
    std::vector<Entry> entries;
    if (like) entries.reserve(like->size());
    for (std::string_view table : kSyncedTables) {
        Statement st;
        const std::string sql = "SELECT * FROM " + std::string(table);
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, st.out(), nullptr) != SQLITE_OK) return fail(engine_error(db));
        RowConverter convert(st.get(), table);
        std::optional<TableEntries> known;
        // `like` is only consulted for reuse; the result still holds exactly the rows now in the
        // database.
        if (like) known.emplace(*like, table);
        int rc;
        while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
            if (known) {
                // A row that reads as the record `like` holds for its id is that record.
                const auto id = convert.id();
                const Entry* e = id ? known->find(*id) : nullptr;
                // A local-only setting present in `like` is not reused, so it goes through `row`,
                // which drops it.
                if (e != nullptr && !is_local_only_setting(table, *id) && convert.reads_as(e->record)) {
                    // Copying the entry shares the earlier record's body, so later comparisons
                    // against `like` succeed without comparing values.
                    entries.push_back(*e);
                    continue;
                }
            }
            auto entry = convert.row();
            if (!entry) return entry.failure();
            if (*entry) entries.push_back(std::move(**entry));
        }
        if (rc != SQLITE_DONE) return fail(engine_error(db));
    }
    // SELECT without ORDER BY gives no particular order, and tables follow `kSyncedTables` order,
    // so the entries are sorted here.
    return Snapshot::from_entries(std::move(entries));
}

}  // namespace

Result<Snapshot> take_snapshot(sqlite3* db) { return read_snapshot(db, nullptr); }

Result<Snapshot> take_snapshot_sharing(sqlite3* db, const Snapshot& like) { return read_snapshot(db, &like); }

// Expects `before` to match the database before `written` was stored, and `written` to be sorted
// by key, since `apply_to_snapshot` needs that order. With 1000 entries before, 250 written rows
// are re-read one by one, while 251 cause a full read that reuses the records of `before` with
// `written` applied.
Result<Snapshot> refresh_snapshot(sqlite3* db, const Snapshot& before, const ChangeSet& written) {
    // Reading row by row pays off only while few rows were written; past that one pass over
    // every table is quicker and gives the same.
    if (written.size() > before.size() / 4) return take_snapshot_sharing(db, apply_to_snapshot(before, written));
    // The rows now stored under the written keys, in key order.
    std::vector<Change> now;
    now.reserve(written.size());
    struct Reader {
        Statement st;
        std::optional<RowConverter> convert;
    };
    // One prepared statement per table, reused for each key; the map's keys view the table names
    // inside `written`, which outlives the map.
    std::map<std::string_view, Reader> readers;
    for (const auto& c : written) {
        // Changes to tables that are not synced produce no entry in `now`.
        if (!is_synced_table(c.key.table)) continue;
        Reader& r = readers[c.key.table];
        if (r.st.get() == nullptr) {
            const std::string sql = "SELECT * FROM " + c.key.table + " WHERE id = ?1";
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, r.st.out(), nullptr) != SQLITE_OK) return fail(engine_error(db));
            r.convert.emplace(r.st.get(), c.key.table);
        }
        sqlite3_reset(r.st.get());
        // SQLITE_TRANSIENT makes SQLite take its own copy of the id.
        sqlite3_bind_text(r.st.get(), 1, c.key.id.data(), static_cast<int>(c.key.id.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(r.st.get());
        if (rc == SQLITE_ROW) {
            auto entry = r.convert->row();
            if (!entry) return entry.failure();
            if (*entry) {
                now.push_back(Change{c.key, std::move((*entry)->record)});
                continue;
            }
        } else if (rc != SQLITE_DONE) {
            return fail(engine_error(db));
        }
        // A key with no row now, or whose row is a local-only setting, becomes a delete, so it
        // leaves the snapshot.
        now.push_back(Change{c.key, std::nullopt});
    }
    return apply_to_snapshot(before, now);
}

// ---- differences -----------------------------------------------------------------------------

ChangeSet diff_snapshots(const Snapshot& from, const Snapshot& to) {
    // Walks both sorted snapshots in step: from {a, b}, to {b', c} gives delete a, upsert b' if it
    // differs from b, and upsert c, in key order.
    ChangeSet out;
    auto f = from.begin();
    auto t = to.begin();
    while (f != from.end() || t != to.end()) {
        if (t == to.end() || (f != from.end() && f->key < t->key)) {
            out.push_back(Change{f->key, std::nullopt});
            ++f;
        } else if (f == from.end() || t->key < f->key) {
            out.push_back(Change{t->key, t->record});
            ++t;
        } else {
            if (!records_equal(f->record, t->record)) out.push_back(Change{t->key, t->record});
            ++f;
            ++t;
        }
    }
    return out;
}

Snapshot apply_to_snapshot(const Snapshot& snapshot, const ChangeSet& changes) {
    std::vector<Entry> out;
    out.reserve(snapshot.size() + changes.size());
    auto s = snapshot.begin();
    auto c = changes.begin();
    while (s != snapshot.end() || c != changes.end()) {
        // Entries before the next change's key are kept as they are.
        if (c == changes.end() || (s != snapshot.end() && s->key < c->key)) {
            out.push_back(*s);
            ++s;
            continue;
        }
        // A change to an existing key replaces its entry; a delete drops it, and a delete of an
        // absent key changes nothing.
        if (s != snapshot.end() && s->key == c->key) ++s;
        if (c->record) out.push_back(Entry{c->key, *c->record});
        ++c;
    }
    // The output stays sorted only if `changes` is sorted and unique.
    return Snapshot::from_sorted(std::move(out));
}

ChangeSet all_as_upserts(const Snapshot& snapshot) {
    ChangeSet out;
    out.reserve(snapshot.size());
    for (const auto& e : snapshot) out.push_back(Change{e.key, e.record});
    return out;
}

// ---- wire form -------------------------------------------------------------------------------

Json encode_changes(const ChangeSet& changes) {
    // Each change goes out as [table, id, record object], with null as the record for a delete.
    Json out = Json::array();
    for (const auto& c : changes) {
        Json element = Json::array();
        element.push_back(c.key.table);
        element.push_back(c.key.id);
        element.push_back(c.record ? record_to_json(*c.record) : Json(nullptr));
        out.push_back(std::move(element));
    }
    return out;
}

ChangeSet normalize_changes(std::vector<Change> changes) {
    sort_keeping_last(changes);
    return changes;
}

Result<ChangeSet> decode_changes(const Json& value) {
    if (!value.is_array()) return fail(std::string(kUnreadableChanges));
    std::vector<Change> changes;
    changes.reserve(value.size());
    // One pool per decode, so the records of one message that have the same member names share a
    // single list, which `check_changes` uses to check each list once.
    NamePool pool;
    for (const auto& element : value) {
        // Any malformed element rejects the whole set.
        if (!element.is_array() || element.size() != 3 || !element[0].is_string() || !element[1].is_string() ||
            !(element[2].is_object() || element[2].is_null()))
            return fail(std::string(kUnreadableChanges));
        Change c{Key{element[0].get<std::string>(), element[1].get<std::string>()}, std::nullopt};
        if (element[2].is_object()) c.record = record_from_json(element[2], pool);
        changes.push_back(std::move(c));
    }
    // Repeated keys collapse to the last one sent and the set comes back sorted by key.
    return normalize_changes(std::move(changes));
}

Result<ChangeSet> check_changes(sqlite3* db, ChangeSet changes) {
    std::map<std::string, std::set<std::string>, std::less<>> columns;
    for (std::string_view table : kSyncedTables) {
        Statement st;
        const std::string sql = "PRAGMA table_info(" + std::string(table) + ")";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, st.out(), nullptr) != SQLITE_OK) return fail(engine_error(db));
        auto& set = columns[std::string(table)];
        int rc;
        while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
            const auto* n = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1));
            set.emplace(n ? n : "");
        }
        if (rc != SQLITE_DONE) return fail(engine_error(db));
    }
    // Keyed by the address of the table's column set and of the record's name list, holding the
    // first unknown name or nothing; the addresses stay valid because `columns` and `changes`
    // outlive the map.
    std::map<std::pair<const void*, const Names*>, std::optional<std::string>> checked;
    for (const auto& c : changes) {
        auto table = columns.find(c.key.table);
        if (table == columns.end())
            return fail("The other device sent an unknown kind of record (" + c.key.table + ").");
        // Deletes are only checked for their table; upserts must also carry a text id equal to the
        // key's id and only columns the table has.
        if (c.record) {
            const Value* id = c.record->find("id");
            if (id == nullptr || id->index() != 3 || std::get<std::string>(*id) != c.key.id)
                return fail("The other device sent a record whose id doesn't match.");
            // Records of one table mostly share their list of names: check each list once.
            auto [known, fresh] = checked.try_emplace({&table->second, c.record->names().get()}, std::nullopt);
            if (fresh) {
                for (std::size_t i = 0; i < c.record->size(); ++i)
                    if (!table->second.contains(c.record->name(i))) {
                        known->second = c.record->name(i);
                        break;
                    }
            }
            if (known->second)
                return fail("The other device sent a field this version doesn't have (" + c.key.table + "." +
                            *known->second + ").");
        }
    }
    // Local-only settings are removed only after validation, so a malformed one still fails the
    // whole set.
    std::erase_if(changes, [](const Change& c) { return is_local_only_setting(c.key.table, c.key.id); });
    return changes;
}

// ---- digest and tokens -----------------------------------------------------------------------

namespace {

// Fails the build if the SHA-256 state needs more than 128 bytes or 16-byte alignment, which the
// casts onto `state_` below rely on.
static_assert(sizeof(crypto_hash_sha256_state) <= 128 && alignof(crypto_hash_sha256_state) <= 16);

void hash_text(void* state, std::string_view text) {
    crypto_hash_sha256_update(static_cast<crypto_hash_sha256_state*>(state),
                              reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

}  // namespace

SnapshotDigest::SnapshotDigest() { crypto_hash_sha256_init(reinterpret_cast<crypto_hash_sha256_state*>(state_)); }

// The NUL bytes separate table and id, so table "ab" with id "c" hashes differently from table "a"
// with id "bc"; the newline ends each entry.
void SnapshotDigest::add(const Key& key, std::string_view canonical_record) {
    static constexpr char zero[1] = {'\0'};
    hash_text(state_, key.table);
    hash_text(state_, {zero, 1});
    hash_text(state_, key.id);
    hash_text(state_, {zero, 1});
    hash_text(state_, canonical_record);
    hash_text(state_, "\n");
}

// 32 hash bytes give a 64-character hex string; the state is finalized here, so one digest yields
// one result.
std::string SnapshotDigest::finish() {
    unsigned char out[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(reinterpret_cast<crypto_hash_sha256_state*>(state_), out);
    return to_hex(out, sizeof out);
}

// Entries are hashed in snapshot order, which is key order, so two snapshots with the same keys
// and the same canonical texts give the same digest.
std::string digest_snapshot(const Snapshot& snapshot) {
    SnapshotDigest digest;
    std::string text;
    for (const auto& e : snapshot) {
        text.clear();
        write_canonical_record(text, e.record);
        digest.add(e.key, text);
    }
    return digest.finish();
}

std::string new_token() {
    // Calling `sodium_init` again after it has succeeded is harmless, so each token may call it.
    if (sodium_init() < 0) std::terminate();  // no secure random source: nothing sensible is left to do
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    // 16 random bytes give a 32-character hex token.
    return to_hex(bytes, sizeof bytes);
}

}  // namespace trekmoor::sync
