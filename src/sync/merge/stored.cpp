#include "sync/merge/stored.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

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

// Orders two keys, given as table and id, byte by byte.
int compare_keys(std::string_view table, std::string_view id, std::string_view other_table, std::string_view other_id) {
    if (int c = table.compare(other_table); c != 0) return c;
    return id.compare(other_id);
}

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
        return compare_keys(this->table(), this->id(), table, id);
    }

private:
    RowCursor(sqlite3* db, db::Statement st) : db_(db), st_(std::move(st)) {}
    sqlite3* db_;
    db::Statement st_;
    bool valid_ = false;
};

// ---- the whole snapshot in pieces ------------------------------------------------------------
//
// The whole snapshot is kept as pieces: runs of records in key order, each one row under the
// empty token and the empty table, its id the place where the piece begins (the first key it
// held when it was made, as piece_id writes it; the first piece also holds every key before
// the second). A piece holds each record's table, id and canonical text, compressed. A
// lifetime's snapshot is then a few hundred rows and a sixth of its text in pages, and a sync
// that changed a few records rewrites the few pieces that hold them.

// The text of a piece before compression; one that grows past twice this is split.
constexpr std::size_t kPieceBytes = std::size_t{64} << 10;
// The compressor's window: a piece's size; a larger one only costs memory made ready per piece.
constexpr int kPieceWindow = 17;
constexpr std::string_view kUnreadablePiece = "A stored snapshot is damaged and can't be read.";

// Keys in the order of (table, id): table names are letters and underscores, so a byte below
// all of them between the two keeps that order.
std::string piece_id(std::string_view table, std::string_view id) {
    std::string out;
    out.reserve(table.size() + 1 + id.size());
    out.append(table);
    out.push_back('\x01');
    out.append(id);
    return out;
}

void append_size(std::string& out, std::size_t n) {
    while (n >= 0x80) {
        out.push_back(static_cast<char>((n & 0x7F) | 0x80));
        n >>= 7;
    }
    out.push_back(static_cast<char>(n));
}

bool read_size(const char*& p, const char* end, std::size_t& n) {
    n = 0;
    for (int shift = 0; p < end && shift < 64; shift += 7) {
        const auto byte = static_cast<unsigned char>(*p++);
        n |= static_cast<std::size_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) return true;
    }
    return false;
}

// One record of a piece.
struct PieceEntry {
    std::string_view table;
    std::string_view id;
    std::string_view text;
};

void append_entry(std::string& raw, std::string_view table, std::string_view id, std::string_view text) {
    append_size(raw, table.size());
    raw.append(table);
    append_size(raw, id.size());
    raw.append(id);
    append_size(raw, text.size());
    raw.append(text);
}

// The next record of a piece's text at `p`; false when the text is damaged.
bool read_entry(const char*& p, const char* end, PieceEntry& e) {
    std::string_view* fields[] = {&e.table, &e.id, &e.text};
    for (std::string_view* f : fields) {
        std::size_t n = 0;
        if (!read_size(p, end, n) || n > static_cast<std::size_t>(end - p)) return false;
        *f = std::string_view(p, n);
        p += n;
    }
    return !e.table.empty();
}

// Memory for the compressor, kept from one piece to the next. It asks for the same blocks for
// every piece; taking them from the system and giving them back each time (on a thread of
// its own, the allocator maps and unmaps them) costs many times the compression itself.
class Recycler {
public:
    Recycler() = default;
    Recycler(const Recycler&) = delete;
    Recycler& operator=(const Recycler&) = delete;
    ~Recycler() {
        for (Block* b : free_) std::free(b);
    }

    static void* take(void* self, std::size_t size) { return static_cast<Recycler*>(self)->take(size); }
    static void give(void* self, void* p) { static_cast<Recycler*>(self)->give(p); }

private:
    struct alignas(std::max_align_t) Block {
        std::size_t size;
    };
    void* take(std::size_t size) {
        for (auto it = free_.begin(); it != free_.end(); ++it) {
            if ((*it)->size != size) continue;
            Block* b = *it;
            free_.erase(it);
            return b + 1;
        }
        auto* b = static_cast<Block*>(std::malloc(sizeof(Block) + size));
        if (b == nullptr) return nullptr;
        b->size = size;
        return b + 1;
    }
    void give(void* p) {
        if (p == nullptr) return;
        Block* b = static_cast<Block*>(p) - 1;
        try {
            free_.push_back(b);
        } catch (...) {
            std::free(b);
        }
    }
    std::vector<Block*> free_;
};

// A piece's row: the length of its text, then the text compressed.
Status compress_piece(std::string_view raw, std::string& blob, Recycler& memory) {
    blob.clear();
    append_size(blob, raw.size());
    const std::size_t head = blob.size();
    const std::size_t room = BrotliEncoderMaxCompressedSize(raw.size());
    if (room == 0) return fail(std::string("A record is too large to keep for the next sync."));
    blob.resize(head + room);
    std::unique_ptr<BrotliEncoderState, void (*)(BrotliEncoderState*)> encoder(
        BrotliEncoderCreateInstance(&Recycler::take, &Recycler::give, &memory), &BrotliEncoderDestroyInstance);
    if (!encoder) return fail(std::string("A stored snapshot could not be compressed."));
    BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_QUALITY, 1);
    BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_LGWIN, kPieceWindow);
    BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_SIZE_HINT,
                              static_cast<std::uint32_t>(std::min<std::size_t>(raw.size(), 1u << 30)));
    std::size_t in_left = raw.size();
    const auto* in = reinterpret_cast<const std::uint8_t*>(raw.data());
    std::size_t out_left = room;
    auto* out = reinterpret_cast<std::uint8_t*>(blob.data() + head);
    if (BrotliEncoderCompressStream(encoder.get(), BROTLI_OPERATION_FINISH, &in_left, &in, &out_left, &out, nullptr) !=
            BROTLI_TRUE ||
        BrotliEncoderIsFinished(encoder.get()) != BROTLI_TRUE)
        return fail(std::string("A stored snapshot could not be compressed."));
    blob.resize(head + (room - out_left));
    return ok_status();
}

Status decompress_piece(std::string_view blob, std::string& raw, Recycler& memory) {
    const char* p = blob.data();
    const char* end = p + blob.size();
    std::size_t size = 0;
    // A piece's text is a few pieces' worth, or one record that is larger on its own.
    if (!read_size(p, end, size) || size > (std::size_t{1} << 31)) return fail(std::string(kUnreadablePiece));
    raw.resize(size);
    std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> decoder(
        BrotliDecoderCreateInstance(&Recycler::take, &Recycler::give, &memory), &BrotliDecoderDestroyInstance);
    if (!decoder) return fail(std::string(kUnreadablePiece));
    std::size_t in_left = static_cast<std::size_t>(end - p);
    const auto* in = reinterpret_cast<const std::uint8_t*>(p);
    std::size_t out_left = size;
    auto* out = reinterpret_cast<std::uint8_t*>(raw.data());
    if (BrotliDecoderDecompressStream(decoder.get(), &in_left, &in, &out_left, &out, nullptr) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        out_left != 0 || in_left != 0)
        return fail(std::string(kUnreadablePiece));
    return ok_status();
}

std::string_view column_blob(sqlite3_stmt* st, int c) {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(st, c));
    return {p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, c))};
}

// The records of the peer's pieces in key order, one at a time (as RowCursor reads rows).
class PieceCursor {
public:
    static Result<PieceCursor> open(sqlite3* db, std::string_view peer) {
        auto st = db::prepare(db, "SELECT row FROM sync_base WHERE peer = ?1 AND token = '' AND tbl = '' AND id > '' "
                                  "ORDER BY id");
        if (!st) return st.failure();
        bind_text(st->get(), 1, peer);
        PieceCursor c(db, std::move(*st));
        TRY_STATUS(c.next());
        return c;
    }

    bool valid() const { return valid_; }
    std::string_view table() const { return entry_.table; }
    std::string_view id() const { return entry_.id; }
    bool absent() const { return false; }
    std::string_view row() const { return entry_.text; }
    Key key() const { return Key{std::string(table()), std::string(id())}; }
    int compare(std::string_view table, std::string_view id) const {
        return compare_keys(this->table(), this->id(), table, id);
    }

    Status next() {
        while (at_ == raw_.size()) {
            const int rc = sqlite3_step(st_.get());
            if (rc == SQLITE_DONE) {
                valid_ = false;
                return ok_status();
            }
            if (rc != SQLITE_ROW) return fail(engine_error(db_));
            TRY_STATUS(decompress_piece(column_blob(st_.get(), 0), raw_, *memory_));
            at_ = 0;
        }
        const char* p = raw_.data() + at_;
        const char* end = raw_.data() + raw_.size();
        if (!read_entry(p, end, entry_)) return fail(std::string(kUnreadablePiece));
        at_ = static_cast<std::size_t>(p - raw_.data());
        valid_ = true;
        return ok_status();
    }

private:
    PieceCursor(sqlite3* db, db::Statement st) : db_(db), st_(std::move(st)) {}
    sqlite3* db_;
    db::Statement st_;
    std::string raw_;
    std::size_t at_ = 0;
    PieceEntry entry_;
    std::unique_ptr<Recycler> memory_ = std::make_unique<Recycler>();
    bool valid_ = false;
};

// True when the peer's whole snapshot is kept as one row per record, as files written before
// pieces have it; it is read as it is and written again in pieces at the next sync.
Result<bool> whole_in_rows(sqlite3* db, std::string_view peer) {
    auto st = db::prepare(db, "SELECT 1 FROM sync_base WHERE peer = ?1 AND token = '' AND tbl > '' LIMIT 1");
    if (!st) return st.failure();
    bind_text(st->get(), 1, peer);
    const int rc = sqlite3_step(st->get());
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) return fail(engine_error(db));
    return false;
}

// The records of the whole snapshot, from its pieces or its rows.
class WholeCursor {
public:
    static Result<WholeCursor> open(sqlite3* db, std::string_view peer) {
        auto rows = whole_in_rows(db, peer);
        if (!rows) return rows.failure();
        WholeCursor c;
        if (*rows) {
            auto r = RowCursor::open(db, peer, "");
            if (!r) return r.failure();
            c.rows_.emplace(std::move(*r));
        } else {
            auto p = PieceCursor::open(db, peer);
            if (!p) return p.failure();
            c.pieces_.emplace(std::move(*p));
        }
        return c;
    }

    bool valid() const { return rows_ ? rows_->valid() : pieces_->valid(); }
    std::string_view table() const { return rows_ ? rows_->table() : pieces_->table(); }
    std::string_view id() const { return rows_ ? rows_->id() : pieces_->id(); }
    bool absent() const { return rows_ ? rows_->absent() : pieces_->absent(); }
    std::string_view row() const { return rows_ ? rows_->row() : pieces_->row(); }
    Key key() const { return Key{std::string(table()), std::string(id())}; }
    int compare(std::string_view table, std::string_view id) const {
        return compare_keys(this->table(), this->id(), table, id);
    }
    Status next() { return rows_ ? rows_->next() : pieces_->next(); }

private:
    WholeCursor() = default;
    std::optional<RowCursor> rows_;
    std::optional<PieceCursor> pieces_;
};

// Writes pieces of the peer's whole snapshot.
class PieceWriter {
public:
    static Result<PieceWriter> open(sqlite3* db, std::string_view peer) {
        auto insert = db::prepare(db, "INSERT OR REPLACE INTO sync_base (peer, token, tbl, id, row) VALUES (?1, '', '', ?2, ?3)");
        if (!insert) return insert.failure();
        auto remove = db::prepare(db, "DELETE FROM sync_base WHERE peer = ?1 AND token = '' AND tbl = '' AND id = ?2");
        if (!remove) return remove.failure();
        return PieceWriter(db, peer, std::move(*insert), std::move(*remove));
    }

    // Writes the piece `id` with the text `raw`.
    Status put(std::string_view id, std::string_view raw) {
        TRY_STATUS(compress_piece(raw, blob_, *memory_));
        return put_stored(id, blob_);
    }
    // Writes the piece `id` as it is stored: compressed already.
    Status put_stored(std::string_view id, std::string_view blob) {
        sqlite3_stmt* st = insert_.get();
        bind_text(st, 1, peer_);
        bind_text(st, 2, id);
        sqlite3_bind_blob(st, 3, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
        return run(db_, st);
    }
    Status remove(std::string_view id) {
        sqlite3_stmt* st = remove_.get();
        bind_text(st, 1, peer_);
        bind_text(st, 2, id);
        return run(db_, st);
    }
    // The text of the piece `id`; nothing when there is no such piece.
    Result<bool> read(std::string_view id, std::string& raw) {
        if (!select_) {
            auto st = db::prepare(db_, "SELECT row FROM sync_base WHERE peer = ?1 AND token = '' AND tbl = '' AND id = ?2");
            if (!st) return st.failure();
            select_.emplace(std::move(*st));
        }
        sqlite3_stmt* st = select_->get();
        sqlite3_reset(st);
        bind_text(st, 1, peer_);
        bind_text(st, 2, id);
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) return false;
        if (rc != SQLITE_ROW) return fail(engine_error(db_));
        TRY_STATUS(decompress_piece(column_blob(st, 0), raw, *memory_));
        sqlite3_reset(st);
        return true;
    }

private:
    PieceWriter(sqlite3* db, std::string_view peer, db::Statement insert, db::Statement remove)
        : db_(db), peer_(peer), insert_(std::move(insert)), remove_(std::move(remove)) {}
    sqlite3* db_;
    std::string peer_;
    db::Statement insert_;
    db::Statement remove_;
    std::optional<db::Statement> select_;
    std::string blob_;
    std::unique_ptr<Recycler> memory_ = std::make_unique<Recycler>();
};

// Cuts `snapshot` into pieces: done(id, text) for each. `digest`, when given, is made of the
// same texts on the way.
template <class Done>
Status cut_pieces(const Snapshot& snapshot, SnapshotDigest* digest, Done&& done) {
    std::string raw;
    std::string text;
    std::string id;
    raw.reserve(kPieceBytes + (kPieceBytes >> 2));
    for (const auto& e : snapshot) {
        if (raw.empty()) id = piece_id(e.key.table, e.key.id);
        text.clear();
        write_canonical_record(text, e.record);
        append_entry(raw, e.key.table, e.key.id, text);
        if (digest) digest->add(e.key, text);
        if (raw.size() >= kPieceBytes) {
            TRY_STATUS(done(id, std::string_view(raw)));
            raw.clear();
        }
    }
    if (!raw.empty()) TRY_STATUS(done(id, std::string_view(raw)));
    return ok_status();
}

// Writes `snapshot` as the peer's pieces (none are stored).
Status write_pieces(sqlite3* db, std::string_view peer, const Snapshot& snapshot, SnapshotDigest* digest) {
    auto writer = PieceWriter::open(db, peer);
    if (!writer) return writer.failure();
    return cut_pieces(snapshot, digest, [&](std::string_view id, std::string_view raw) { return writer->put(id, raw); });
}

// Brings the peer's pieces to the whole snapshot with `changes` (in key order) made: each
// piece that holds a changed key is read, changed and written again, split when it grew past
// twice its size, and removed when nothing is left in it.
Status change_pieces(sqlite3* db, std::string_view peer, const ChangeSet& changes) {
    if (changes.empty()) return ok_status();
    std::vector<std::string> ids;
    {
        auto st = db::prepare(db, "SELECT id FROM sync_base WHERE peer = ?1 AND token = '' AND tbl = '' AND id > '' "
                                  "ORDER BY id");
        if (!st) return st.failure();
        bind_text(st->get(), 1, peer);
        int rc;
        while ((rc = sqlite3_step(st->get())) == SQLITE_ROW) ids.emplace_back(column_text(st->get(), 0));
        if (rc != SQLITE_DONE) return fail(engine_error(db));
    }
    auto writer = PieceWriter::open(db, peer);
    if (!writer) return writer.failure();
    // The piece a key belongs in: the last that begins at or before it, else the first.
    auto piece_of = [&](const Key& k) -> std::size_t {
        const auto after = std::upper_bound(ids.begin(), ids.end(), piece_id(k.table, k.id));
        return after == ids.begin() ? 0 : static_cast<std::size_t>(after - ids.begin() - 1);
    };

    std::string raw;
    std::string out;
    std::string text;
    std::vector<std::size_t> starts;
    auto c = changes.begin();
    while (c != changes.end()) {
        const std::size_t n = ids.empty() ? 0 : piece_of(c->key);
        auto last = c + 1;
        while (last != changes.end() && (ids.empty() ? 0 : piece_of(last->key)) == n) ++last;
        const std::string id = ids.empty() ? piece_id(c->key.table, c->key.id) : ids[n];
        raw.clear();
        if (!ids.empty()) {
            auto found = writer->read(id, raw);
            if (!found) return found.failure();
        }
        // The piece's records with the changes laid over them, in key order.
        const char* p = raw.data();
        const char* end = raw.data() + raw.size();
        PieceEntry e;
        bool have = p < end;
        if (have && !read_entry(p, end, e)) return fail(std::string(kUnreadablePiece));
        out.clear();
        starts.clear();  // where each record begins in `out`
        auto emit = [&](std::string_view table, std::string_view key_id, std::string_view row) {
            starts.push_back(out.size());
            append_entry(out, table, key_id, row);
        };
        auto cc = c;
        while (have || cc != last) {
            const int order = !have ? 1 : cc == last ? -1 : compare_keys(e.table, e.id, cc->key.table, cc->key.id);
            if (order < 0) {
                emit(e.table, e.id, e.text);
            } else {
                if (cc->record) {
                    text.clear();
                    write_canonical_record(text, *cc->record);
                    emit(cc->key.table, cc->key.id, text);
                }
                ++cc;
            }
            if (order <= 0) {
                have = p < end;
                if (have && !read_entry(p, end, e)) return fail(std::string(kUnreadablePiece));
            }
        }
        // Write the result: one piece under its old id, or several when it grew too large.
        if (out.empty()) {
            if (!ids.empty()) TRY_STATUS(writer->remove(id));
        } else if (out.size() < 2 * kPieceBytes) {
            TRY_STATUS(writer->put(id, out));
        } else {
            // Pieces of about the usual size; each after the first begins at its first key.
            std::size_t from = 0;
            std::string piece = id;
            for (std::size_t i = 0; i < starts.size(); ++i) {
                const std::size_t to = i + 1 < starts.size() ? starts[i + 1] : out.size();
                if (to - from < kPieceBytes && to != out.size()) continue;
                TRY_STATUS(writer->put(piece, std::string_view(out).substr(from, to - from)));
                if (to < out.size()) {
                    const char* q = out.data() + to;
                    PieceEntry first;
                    (void)read_entry(q, out.data() + out.size(), first);
                    piece = piece_id(first.table, first.id);
                }
                from = to;
            }
        }
        c = last;
    }
    return ok_status();
}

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

    template <class Cursor>
    Status add(const Cursor& c) {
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

// Every record of the cursor as it is.
template <class Cursor>
Result<Snapshot> read_all(Result<Cursor> c, const Snapshot* like) {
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
    auto w = WholeCursor::open(db, peer);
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
    if (*whole && **whole == token) return read_all(WholeCursor::open(db, peer), like);
    auto own = header(db, peer, token);
    if (!own) return own.failure();
    if (*own) return read_difference(db, peer, token, like);
    // A token without a header of its own: whatever rows it has, as they are.
    return read_all(RowCursor::open(db, peer, token), like);
}

// What turns the stored whole snapshot into `snapshot`: its rows are compared as canonical
// text with the records, without parsing them.
Result<ChangeSet> changes_from_stored(sqlite3* db, std::string_view peer, const Snapshot& snapshot) {
    auto w = WholeCursor::open(db, peer);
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
        return RowWriter(db, peer, std::move(*insert));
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
    Status put_text(std::string_view token, std::string_view table, std::string_view id, std::string_view row) {
        sqlite3_stmt* st = insert_.get();
        bind(st, token, table, id);
        bind_text(st, 5, row);
        return run(db_, st);
    }

private:
    RowWriter(sqlite3* db, std::string_view peer, db::Statement insert)
        : db_(db), peer_(peer), insert_(std::move(insert)) {}
    void bind(sqlite3_stmt* st, std::string_view token, std::string_view table, std::string_view id) {
        bind_text(st, 1, peer_);
        bind_text(st, 2, token);
        bind_text(st, 3, table);
        bind_text(st, 4, id);
    }
    sqlite3* db_;
    std::string peer_;
    db::Statement insert_;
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

Result<PreparedPieces> prepare_pieces(const Snapshot& snapshot) {
    PreparedPieces out;
    SnapshotDigest digest;
    Recycler memory;
    std::string blob;
    TRY_STATUS(cut_pieces(snapshot, &digest, [&](std::string_view id, std::string_view raw) -> Status {
        TRY_STATUS(compress_piece(raw, blob, memory));
        out.pieces.emplace_back(std::string(id), blob);
        return ok_status();
    }));
    out.digest = digest.finish();
    return out;
}

Status store_snapshot(sqlite3* db, std::string_view peer, std::string_view token,
                      const std::optional<KeptSnapshot>& kept, const Snapshot& snapshot, std::string* digest,
                      const std::optional<Prepared>& prepared) {
    auto whole = header(db, peer, kWhole);
    if (!whole) return whole.failure();
    const bool keep_other = kept && kept->token != token && !kept->token.empty();

    // What the stored whole snapshot needs to become `snapshot`. One still kept a row per
    // record is written again in pieces.
    auto in_rows = whole_in_rows(db, peer);
    if (!in_rows) return in_rows.failure();
    std::optional<ChangeSet> whole_changes;
    if (*in_rows) {
    } else if (*whole && kept && **whole == kept->token) {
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
        TRY_STATUS(change_pieces(db, peer, *whole_changes));
    } else {
        TRY_STATUS(run_with_peer(db, "DELETE FROM sync_base WHERE peer = ?1 AND token = ''", peer));
        if (prepared) {
            // The pieces made ahead, and what differs from the snapshot they were made of.
            auto pieces = PieceWriter::open(db, peer);
            if (!pieces) return pieces.failure();
            for (const auto& [id, blob] : prepared->pieces.pieces) TRY_STATUS(pieces->put_stored(id, blob));
            if (&prepared->of != &snapshot && !snapshots_equal(prepared->of, snapshot)) {
                TRY_STATUS(change_pieces(db, peer, diff_snapshots(prepared->of, snapshot)));
            } else if (digest) {
                *digest = prepared->pieces.digest;
                digest = nullptr;
            }
        } else {
            // Every record's text is written: the digest is made of the same texts on the way.
            SnapshotDigest whole_digest;
            TRY_STATUS(write_pieces(db, peer, snapshot, digest ? &whole_digest : nullptr));
            if (digest) {
                *digest = whole_digest.finish();
                digest = nullptr;
            }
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
