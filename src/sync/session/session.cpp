#include "sync/session/session.hpp"

#include <future>
#include <limits>
#include <utility>
#include <variant>
#include <vector>

#include "backup/backups.hpp"
#include "db/schema.hpp"
#include "db/state.hpp"
#include "db/statement.hpp"
#include "platform/system.hpp"
#include "sync/apply/apply.hpp"
#include "sync/merge/stored.hpp"
#include "sync/merge/wire_text.hpp"
#include "sync/pairing/pairing.hpp"
#include "sync/wire/fields.hpp"
#include "sync/wire/hex.hpp"

namespace trekmoor::sync::session {

namespace {

constexpr std::size_t kNonceBytes = 32;

// A write transaction on a held connection, rolled back unless committed.
class Transaction {
public:
    explicit Transaction(sqlite3* db) : db_(db) {}
    ~Transaction() {
        if (open_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    Status begin() { return run("BEGIN IMMEDIATE", true); }
    Status commit() { return run("COMMIT", false); }

private:
    Status run(const char* sql, bool opens) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message ? message : sqlite3_errmsg(db_);
            sqlite3_free(message);
            return fail(std::move(text));
        }
        open_ = opens;
        return ok_status();
    }
    sqlite3* db_;
    bool open_ = false;
};

// Turns the engine's automatic checkpoint off while it lives. A sync's commit can leave
// thousands of pages in the write-ahead log, and copying them into the data file (each page
// read from the log, decrypted and encrypted again) takes longer than the rest of the
// commit: the PC copies them once the phone has its result, while the phone applies it.
class WithoutAutoCheckpoint {
public:
    explicit WithoutAutoCheckpoint(sqlite3* db) : db_(db) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA wal_autocheckpoint", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            pages_ = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        sqlite3_wal_autocheckpoint(db_, 0);
    }
    ~WithoutAutoCheckpoint() { sqlite3_wal_autocheckpoint(db_, pages_); }
    WithoutAutoCheckpoint(const WithoutAutoCheckpoint&) = delete;
    WithoutAutoCheckpoint& operator=(const WithoutAutoCheckpoint&) = delete;

private:
    sqlite3* db_;
    int pages_ = 1000;  // the engine's own threshold, should the setting not read
};

// Copies what is in the write-ahead log into the data file, as far as no reader needs it.
void checkpoint(db::DbState& store) {
    (void)store.with_connection([](sqlite3* db) -> Status {
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return ok_status();
    });
}

// Runs one statement with text, integer or null parameters; the engine's text on failure.
using Param = std::variant<std::monostate, std::string, std::int64_t>;
Status run_sql(sqlite3* db, const char* sql, const std::vector<Param>& params) {
    auto prepared = db::prepare(db, sql);
    if (!prepared) return prepared.failure();
    sqlite3_stmt* st = prepared->get();
    for (std::size_t i = 0; i < params.size(); ++i) {
        const int n = static_cast<int>(i + 1);
        if (const auto* s = std::get_if<std::string>(&params[i]))
            sqlite3_bind_text(st, n, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
        else if (const auto* v = std::get_if<std::int64_t>(&params[i]))
            sqlite3_bind_int64(st, n, *v);
        else
            sqlite3_bind_null(st, n);
    }
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) return fail(std::string(sqlite3_errmsg(db)));
    return ok_status();
}

Param optional_text(const std::optional<std::string>& s) { return s ? Param(*s) : Param(std::monostate{}); }

Json hello_message(const SyncState& state, const crypto::Bytes& nonce) {
    Json m = Json::object();
    m["t"] = "hello";
    m["v"] = kProtocolVersion;
    m["from"] = state.identity().id;
    m["nonce"] = wire::to_hex(nonce);
    return m;
}

const Json& member(const Json& message, const char* name) {
    static const Json null_value;
    if (!message.is_object()) return null_value;
    auto it = message.find(name);
    return it == message.end() ? null_value : *it;
}

std::optional<std::string> string_member(const Json& message, const char* name) {
    const Json& v = member(message, name);
    if (!v.is_string()) return std::nullopt;
    return v.get<std::string>();
}

// The "why" of an error message, or `otherwise`.
Failure error_reason(const Json& message, std::string_view otherwise) {
    if (auto why = string_member(message, "why")) return fail(*why);
    return fail(std::string(otherwise));
}

// Conflicts as the PC sent them; anything unreadable counts as none.
Json read_conflicts(const Json& value) {
    if (!value.is_array()) return Json::array();
    for (const Json& c : value) {
        if (!c.is_object()) return Json::array();
        for (const char* name : {"table", "id", "column"})
            if (!member(c, name).is_string()) return Json::array();
        if (!c.contains("kept") || !c.contains("other")) return Json::array();
        const Json& from = member(c, "kept_from");
        if (!from.is_string() || (from != "host" && from != "client")) return Json::array();
    }
    Json out = Json::array();
    for (const Json& c : value) {
        Json conflict = Json::object();
        for (const char* name : {"table", "id", "column", "kept", "other", "kept_from"}) conflict[name] = c.at(name);
        out.push_back(std::move(conflict));
    }
    return out;
}

db::DbState* data_store(SyncState& state) { return state.app().db.get(); }

// A sync holds whole snapshots for a moment, on whichever worker thread ran it. Once they are
// freed, the allocator would keep that memory in the thread's own pool for later use; hand
// it back to the system instead, so the resident memory returns to what it was before.
void give_back_memory() { platform::give_back_free_memory(); }

// Sends `head` with a change set as its member `member`, written straight from the records.
Status send_with_changes(wire::Channel& channel, const Json& head, std::string_view member, const ChangeSet& changes) {
    std::string text = message_with_changes(head, member, changes);
    return channel.write_frame_in_place({reinterpret_cast<std::uint8_t*>(text.data()), text.size()});
}

// Sends `head` with every record of `snapshot` as an upsert in its member `member`.
Status send_with_records(wire::Channel& channel, const Json& head, std::string_view member, const Snapshot& snapshot) {
    std::string text = message_with_records(head, member, snapshot);
    return channel.write_frame_in_place({reinterpret_cast<std::uint8_t*>(text.data()), text.size()});
}

// expect_message for a message that carries a change set as `member`.
Result<ParsedMessage> expect_with_changes(wire::Channel& channel, std::string_view type, std::string_view member) {
    auto body = channel.read_frame();
    if (!body) return body.failure();
    auto parsed = parse_message_with_changes(
        std::string_view(reinterpret_cast<const char*>(body->data()), body->size()), member, wire::kMaxNesting);
    if (!parsed) return parsed.failure();
    const auto t = wire::message_type(parsed->head);
    if (t == type) {
        if (!parsed->has_changes) parsed->changes = fail("The other device sent changes this version can't read.");
        return parsed;
    }
    if (t == "error") return error_reason(parsed->head, wire::kStoppedTheSync);
    return fail(std::string(wire::kUnexpected));
}

}  // namespace

Json outcome_to_json(const Outcome& outcome) {
    Json j = Json::object();
    j["changed"] = outcome.changed;
    j["conflicts"] = outcome.conflicts;
    j["peer"] = outcome.peer_name;
    j["clock_off_min"] = outcome.clock_off_min ? Json(*outcome.clock_off_min) : Json(nullptr);
    return j;
}

std::optional<std::int64_t> clock_off_minutes(const Json& other_now, std::int64_t this_now_ms) {
    if (!other_now.is_number_integer()) return std::nullopt;
    std::int64_t d;
    if (other_now.is_number_unsigned() &&
        other_now.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        d = std::numeric_limits<std::int64_t>::max();
    } else if (__builtin_sub_overflow(other_now.get<std::int64_t>(), this_now_ms, &d)) {
        d = other_now.get<std::int64_t>() < 0 ? std::numeric_limits<std::int64_t>::min()
                                              : std::numeric_limits<std::int64_t>::max();
    }
    if (d <= kClockOffMs && d >= -kClockOffMs) return std::nullopt;
    return d / 60'000;
}

std::int64_t session_clock_ms(const SyncState& state) { return state.clock_ms() + state.session_clock_offset_ms; }

// ---- phone ---------------------------------------------------------------------------------

namespace {

// What the phone makes of its data while the PC merges: the digest (when the PC's patch
// leaves the data as it is, the result must carry it) and, when it keeps no snapshot for this
// PC yet, the pieces its first one is stored in.
struct MadeAhead {
    std::string digest;
    std::optional<PreparedPieces> pieces;
};

MadeAhead make_ahead(const Snapshot& s0, bool first) {
    MadeAhead out;
    if (first) {
        if (auto made = prepare_pieces(s0)) {
            out.digest = made->digest;
            out.pieces = std::move(*made);
            return out;
        }
    }
    out.digest = digest_snapshot(s0);
    return out;
}

// What the phone's apply step needs to know.
struct PhoneApply {
    const PeerRow& pc;
    const Snapshot& s0;
    std::uint64_t c0;
    const std::optional<std::string>& base_token;
    const std::optional<Snapshot>& base;
    const ChangeSet& patch;
    bool replace;
    const std::string& token;
    const std::string& digest;
    const std::string& address;
    std::int64_t now_ms;
    // What was made of s0 while the PC merged; nothing when it could not be started.
    std::future<MadeAhead>* ahead;
};

// Phone token bookkeeping inside the apply transaction; `digest` receives the digest of s1:
// `known` when given, else made while s1 is written, when it is. A whole snapshot is written
// from the pieces of s0 made ahead, when there are.
Status record_phone_token(sqlite3* db, const PhoneApply& a, const Snapshot& s1, std::string& digest,
                          const std::optional<std::string>& known, const MadeAhead* ahead) {
    const std::optional<std::string>& t0 = a.pc.token;
    const std::optional<std::string>& t1 = a.pc.prev_token;
    digest = known ? *known : std::string();
    if (t0 && a.token == *t0) {
        if (!known) digest = digest_snapshot(s1);
        return run_sql(db, "UPDATE sync_peer SET last_sync_ms = ?2, address = COALESCE(?3, address) WHERE id = ?1",
                       {a.pc.id, a.now_ms, a.address});
    }
    if (t1 && a.token == *t1) {
        if (!known) digest = digest_snapshot(s1);
    } else {
        // Keep the new token and T0, the one before it (only the new one when there was
        // none). T0 is usually the base; when the PC chose T1 instead, T0's snapshot is read
        // from what is stored.
        std::optional<Snapshot> t0_loaded;
        std::optional<PreviousSnapshot> previous;
        if (t0) {
            if (a.base_token && a.base && *a.base_token == *t0) {
                previous.emplace(PreviousSnapshot{*t0, *a.base});
            } else {
                auto loaded = load_snapshot_sharing(db, a.pc.id, *t0, s1);
                if (!loaded) return loaded.failure();
                t0_loaded = std::move(*loaded);
                previous.emplace(PreviousSnapshot{*t0, *t0_loaded});
            }
        }
        std::optional<Prepared> prepared;
        if (ahead && ahead->pieces) prepared.emplace(Prepared{a.s0, *ahead->pieces});
        TRY_STATUS(write_snapshot(db, a.pc.id, a.token, previous, s1, known ? nullptr : &digest, prepared));
    }
    return run_sql(db,
                   "UPDATE sync_peer SET token = ?2, prev_token = ?3, last_sync_ms = ?4, address = COALESCE(?5, "
                   "address), restored = 0, next_mode = NULL WHERE id = ?1",
                   {a.pc.id, a.token, optional_text(t0), a.now_ms, a.address});
}

// Applies the patch when nothing changed meanwhile; answers whether the data changed.
Result<bool> apply_on_phone(SyncState& state, const PhoneApply& a) {
    db::DbState& store = *data_store(state);
    auto permit = backup::reserve_presync_copy();
    auto key = store.get_data_key();
    return store.with_connection([&](sqlite3* db) -> Result<bool> {
        if (store.data_changes() != a.c0) return fail(std::string(kChangedMeanwhile));
        auto patch = check_changes(db, a.patch);
        if (!patch) return patch.failure();
        if (a.replace || !patch->empty()) {
            if (!key) return key.failure();
            TRY_STATUS(backup::make_presync_copy(permit, db, state.app().backup_dir, *key));
        }
        Transaction tx(db);
        TRY_STATUS(tx.begin());
        ApplyReport applied;
        if (a.replace)
            TRY_STATUS(replace_records(db, apply_to_snapshot(Snapshot{}, *patch)));
        else
            TRY_STATUS(apply_changes(db, *patch, &applied));
        // Nothing else wrote meanwhile (the counter says so), so when only the patched rows
        // changed, reading those again gives what a whole new snapshot would, and without a
        // patch the data is s0. Otherwise the rows that read as the patch meant them share
        // its records.
        std::optional<Snapshot> read_again;
        if (a.replace || !patch->empty() || !applied.only_named) {
            auto read = applied.only_named
                            ? refresh_snapshot(db, a.s0, *patch)
                            : take_snapshot_sharing(db, apply_to_snapshot(a.replace ? Snapshot{} : a.s0, *patch));
            if (!read) return read.failure();
            read_again = std::move(*read);
        }
        const Snapshot* const s1 = read_again ? &*read_again : &a.s0;
        // When the patch left the data as it was, the digest made while the PC merged is
        // s1's; otherwise it is made while s1 is written. When it differs from the PC's, the
        // transaction is rolled back with everything written in it.
        const bool unchanged = snapshots_equal(a.s0, *s1);
        std::optional<MadeAhead> ahead;
        if (a.ahead != nullptr && a.ahead->valid()) ahead = a.ahead->get();
        std::optional<std::string> known;
        if (unchanged && ahead) known = ahead->digest;
        std::string digest;
        TRY_STATUS(record_phone_token(db, a, *s1, digest, known, ahead ? &*ahead : nullptr));
        if (digest != a.digest) return fail(std::string(kDigestMismatch));
        TRY_STATUS(tx.commit());
        // Another sync that read this device's data before this one wrote must read it again.
        store.count_data_change();
        return !unchanged;
    });
}

}  // namespace

namespace {

Result<Outcome> phone_session(SyncState& state, wire::Channel& channel, const PeerRow& pc, Mode mode,
                              const std::string& address) {
    db::DbState* store = data_store(state);
    if (store == nullptr) return fail(std::string(db::kNotOpen));

    // 1-2. Greetings in the clear.
    const crypto::Bytes nonce = crypto::random_bytes(kNonceBytes);
    TRY_STATUS(wire::send_message(channel, hello_message(state, nonce)));
    auto reply = wire::receive_message(channel);
    if (!reply) return reply.failure();
    const auto type = wire::message_type(*reply);
    crypto::Bytes pc_nonce;
    if (type == "error") {
        if (auto from = string_member(*reply, "from"); from && *from != pc.id) return fail(std::string(kWrongPc));
        return error_reason(*reply, kPcStopped);
    } else if (type == "hello") {
        const std::uint64_t v = wire::read_count(*reply, "v");
        if (v != static_cast<std::uint64_t>(kProtocolVersion))
            return fail(pairing::version_sentence(false, !(static_cast<std::uint64_t>(kProtocolVersion) < v)));
        auto from = wire::read_string(*reply, "from");
        if (!from) return from.failure();
        if (*from != pc.id) return fail(std::string(kWrongPc));
        auto decoded = wire::read_hex(*reply, "nonce");
        if (!decoded) return decoded.failure();
        pc_nonce = std::move(*decoded);
    } else {
        return fail(std::string(kPcUnexpected));
    }

    // 3. Keys.
    auto secret = wire::from_hex(pc.secret);
    if (!secret) return secret.failure();
    wire::install_keys(channel, *secret, nonce, pc_nonce, false);

    // 4. What this phone holds now, and the data-change counter with it.
    struct Start {
        Snapshot s0;
        std::uint64_t c0;
    };
    auto start = store->with_connection([&](sqlite3* db) -> Result<Start> {
        auto s = take_snapshot(db);
        if (!s) return s.failure();
        return Start{std::move(*s), store->data_changes()};
    });
    if (!start) return start.failure();

    // 5. "sync"
    Json tokens = Json::array();
    if (pc.token) tokens.push_back(*pc.token);
    if (pc.prev_token) tokens.push_back(*pc.prev_token);
    Json sync = Json::object();
    sync["t"] = "sync";
    sync["schema"] = kSyncedSchemaVersion;
    sync["tokens"] = std::move(tokens);
    sync["mode"] = mode_name(mode);
    sync["now"] = session_clock_ms(state);
    TRY_STATUS(wire::send_message(channel, sync));

    // 6. "base" or "busy"
    auto base_message = wire::receive_message(channel);
    if (!base_message) {
        if (base_message.error() == wire::kBadKey) return fail(std::string(kPcForgotPhone));
        return base_message.failure();
    }
    const auto base_type = wire::message_type(*base_message);
    if (base_type == "error") return error_reason(*base_message, kPcStopped);
    if (base_type == "busy") return fail(std::string(kBusy));
    if (base_type != "base") return fail(std::string(kPcUnexpected));

    // 7. The changes since the base.
    Outcome outcome;
    outcome.peer_id = pc.id;
    outcome.peer_name = pc.name;
    outcome.clock_off_min = clock_off_minutes(member(*base_message, "now"), session_clock_ms(state));
    const std::optional<std::string> base_token = string_member(*base_message, "token");
    const Mode used_mode = mode_from_json(member(*base_message, "mode"));
    std::optional<Snapshot> base;
    ChangeSet changes;
    // Without a base every record goes as an upsert, written straight from the snapshot.
    const bool all_records = !base_token && used_mode != Mode::Replace;
    if (base_token) {
        auto loaded = store->with_connection(
            [&](sqlite3* db) { return load_snapshot_sharing(db, pc.id, *base_token, start->s0); });
        if (!loaded) return loaded.failure();
        base = std::move(*loaded);
        changes = diff_snapshots(*base, start->s0);
    }

    // 8. "changes", then "result".
    if (all_records) {
        TRY_STATUS(send_with_records(channel, Json{{"t", "changes"}}, "rows", start->s0));
    } else {
        TRY_STATUS(send_with_changes(channel, Json{{"t", "changes"}}, "rows", changes));
    }
    changes.clear();
    // While the PC merges, this phone makes what it can of its data on another thread.
    std::future<MadeAhead> ahead;
    try {
        const bool first = !pc.token && !pc.prev_token;
        ahead = std::async(std::launch::async, [&s0 = start->s0, first] { return make_ahead(s0, first); });
    } catch (const std::exception&) {
        // No thread for it: the digest is made when it is needed, the pieces as they are written.
    }
    auto result = expect_with_changes(channel, "result", "patch");
    if (!result) return result.failure();
    if (!result->changes) return result->changes.failure();
    const ChangeSet patch = std::move(*result->changes);
    const Json& head = result->head;
    const bool replace = member(head, "replace") == Json(true);
    auto token = wire::read_string(head, "token");
    if (!token) return token.failure();
    auto digest = wire::read_string(head, "digest");
    if (!digest) return digest.failure();
    outcome.conflicts = read_conflicts(member(head, "conflicts"));

    // 9. Apply, check, record.
    const PhoneApply apply{pc,      start->s0, start->c0, base_token, base,   patch,
                           replace, *token,    *digest,   address,    session_clock_ms(state), &ahead};
    auto changed = apply_on_phone(state, apply);
    if (!changed) return wire::send_error(channel, changed.error());
    outcome.changed = *changed;

    // 10. "done"
    (void)wire::send_message(channel, Json{{"t", "done"}});
    return outcome;
}

}  // namespace

Result<Outcome> run_session_phone(SyncState& state, wire::Channel& channel, const PeerRow& pc, Mode mode,
                                  const std::string& address) {
    auto outcome = phone_session(state, channel, pc, mode, address);
    give_back_memory();
    return outcome;
}

// ---- PC ------------------------------------------------------------------------------------

namespace {

struct PcRecorded {
    std::string token;
    ChangeSet patch;
    std::string digest;
    bool changed = false;
    std::vector<Conflict> conflicts;
    bool replace = false;
};

// This side's data and the base, read while the phone works out its changes, with the
// data-change counter at the time.
struct PcRead {
    Snapshot p0;
    std::optional<Snapshot> base;
    std::uint64_t c0 = 0;
};

Result<PcRead> read_pc_side(sqlite3* db, const db::DbState& store, const PeerRow& phone,
                            const std::optional<std::string>& base_token) {
    PcRead out;
    out.c0 = store.data_changes();  // writers count under the lock this runs in
    auto p0 = take_snapshot(db);
    if (!p0) return p0.failure();
    out.p0 = std::move(*p0);
    if (base_token) {
        auto loaded = load_snapshot_sharing(db, phone.id, *base_token, out.p0);
        if (!loaded) return loaded.failure();
        out.base = std::move(*loaded);
    }
    return out;
}

// Merges, writes and records, all under the data-store lock. `early` is what read_pc_side
// read before the phone's changes arrived: used when nothing was written since, read again
// otherwise.
Result<PcRecorded> merge_and_record(SyncState& state, const PeerRow& phone, const std::optional<std::string>& base_token,
                                    Mode mode, ChangeSet received, const std::optional<std::string>& phone_ip,
                                    std::optional<PcRead> early) {
    db::DbState& store = *data_store(state);
    auto permit = backup::reserve_presync_copy();
    auto key = store.get_data_key();
    const std::int64_t now = session_clock_ms(state);
    return store.with_connection([&](sqlite3* db) -> Result<PcRecorded> {
        WithoutAutoCheckpoint checkpoint_after_the_result(db);
        auto phone_changes = check_changes(db, std::move(received));
        if (!phone_changes) return phone_changes.failure();
        if (!early || store.data_changes() != early->c0) {
            early.reset();
            auto read = read_pc_side(db, store, phone, base_token);
            if (!read) return read.failure();
            early = std::move(*read);
        }
        const Snapshot* const p0 = &early->p0;
        const std::optional<Snapshot>& base = early->base;
        PcMerge m = merge_for_pc(base ? &*base : nullptr, *p0, *phone_changes, mode);
        if (!m.own_changes.empty()) {
            if (!key) return key.failure();
            TRY_STATUS(backup::make_presync_copy(permit, db, state.app().backup_dir, *key));
        }
        Transaction tx(db);
        TRY_STATUS(tx.begin());
        ApplyReport applied;
        TRY_STATUS(apply_changes(db, m.own_changes, &applied));
        const sqlite3_int64 before_dedupe = sqlite3_total_changes64(db);
        TRY_STATUS(dedupe_cities(db));
        // When only the rows of the own changes were written, reading those again gives
        // what a whole new snapshot would.
        const bool only_own = applied.only_named && sqlite3_total_changes64(db) == before_dedupe;
        auto p1 = only_own ? refresh_snapshot(db, *p0, m.own_changes)
                           : take_snapshot_sharing(db, apply_to_snapshot(*p0, m.own_changes));
        if (!p1) return p1.failure();

        PcRecorded out;
        const Param ip = optional_text(phone_ip);
        if (base_token && phone_changes->empty() && snapshots_equal(*p1, *base)) {
            out.token = *base_token;
            out.digest = digest_snapshot(*p1);
            TRY_STATUS(run_sql(db, "UPDATE sync_peer SET last_sync_ms = ?2, address = COALESCE(?3, address) WHERE id = ?1",
                               {phone.id, now, ip}));
        } else {
            out.token = new_token();
            std::optional<PreviousSnapshot> previous;
            if (base_token) previous.emplace(PreviousSnapshot{*base_token, *base});
            // Keeps the new token and the base (only the new one when there was no base). The
            // digest is made on another thread while the snapshot is written.
            std::future<std::string> digest;
            try {
                digest = std::async(std::launch::async, [&p1 = *p1] { return digest_snapshot(p1); });
            } catch (const std::exception&) {
                // No thread for it: it is made while the snapshot is written.
            }
            TRY_STATUS(write_snapshot(db, phone.id, out.token, previous, *p1, digest.valid() ? nullptr : &out.digest));
            if (digest.valid()) out.digest = digest.get();
            TRY_STATUS(run_sql(db,
                               "UPDATE sync_peer SET token = ?2, prev_token = ?3, last_sync_ms = ?4, address = "
                               "COALESCE(?5, address), restored = 0, next_mode = NULL WHERE id = ?1",
                               {phone.id, out.token, optional_text(base_token), now, ip}));
        }
        TRY_STATUS(tx.commit());
        // Another sync that read this device's data before this one wrote must read it again.
        store.count_data_change();
        out.patch = patch_for_phone(m.phone_view, *p1, m.replace);
        out.changed = !snapshots_equal(*p0, *p1);
        out.conflicts = std::move(m.conflicts);
        out.replace = m.replace;
        return out;
    });
}

}  // namespace

namespace {

Result<Outcome> pc_session(SyncState& state, wire::Channel& channel, const Json& hello) {
    // 1-2. The phone's greeting.
    const std::uint64_t v = wire::read_count(hello, "v");
    if (v != static_cast<std::uint64_t>(kProtocolVersion))
        return wire::send_error(channel, pairing::version_sentence(true, v > static_cast<std::uint64_t>(kProtocolVersion)));
    auto from = wire::read_string(hello, "from");
    if (!from) return from.failure();
    auto phone_nonce = wire::read_hex(hello, "nonce");
    if (!phone_nonce || phone_nonce->size() != kNonceBytes) return wire::send_error(channel, std::string(kBadGreeting));

    // 3. Which phone.
    if (data_store(state) == nullptr) return wire::send_error(channel, std::string(db::kNotOpen));
    auto peers = state.read_peers();
    if (!peers) return wire::send_error(channel, peers.error());
    const PeerRow* phone = nullptr;
    for (const auto& p : *peers)
        if (p.id == *from && p.is_phone()) phone = &p;
    if (phone == nullptr) return wire::send_error(channel, std::string(kUnknownPhone), Json{{"from", state.identity().id}});
    auto secret = wire::from_hex(phone->secret);
    if (!secret) return wire::send_error(channel, secret.error());

    // 4. Greeting back, keys.
    const crypto::Bytes nonce = crypto::random_bytes(kNonceBytes);
    TRY_STATUS(wire::send_message(channel, hello_message(state, nonce)));
    wire::install_keys(channel, *secret, *phone_nonce, nonce, true);

    // 5-7. "sync"
    auto sync = wire::expect_message(channel, "sync");
    if (!sync) return sync.failure();
    const std::uint64_t schema = wire::read_count(*sync, "schema");
    if (schema != static_cast<std::uint64_t>(kSyncedSchemaVersion))
        return wire::send_error(
            channel, pairing::version_sentence(true, schema > static_cast<std::uint64_t>(kSyncedSchemaVersion)));
    if (state.hold.load()) {
        (void)wire::send_message(channel, Json{{"t", "busy"}});
        return fail(std::string(kBusy));
    }

    // 8. Mode and base.
    Mode mode = Mode::Merge;
    std::optional<std::string> base_token;
    if (phone->restored) {
        if (!phone->next_mode) return wire::send_error(channel, std::string(kRestoredPaused));
        mode = mode_from_json(Json(*phone->next_mode));
    } else {
        mode = mode_from_json(member(*sync, "mode"));
        const Json& offered = member(*sync, "tokens");
        if (offered.is_array()) {
            for (const Json& t : offered) {
                if (!t.is_string()) continue;
                const auto& text = t.get_ref<const std::string&>();
                if ((phone->token && text == *phone->token) || (phone->prev_token && text == *phone->prev_token)) {
                    base_token = text;
                    break;
                }
            }
        }
    }

    // 9. "base"
    Outcome outcome;
    outcome.peer_id = phone->id;
    outcome.peer_name = phone->name;
    outcome.clock_off_min = clock_off_minutes(member(*sync, "now"), session_clock_ms(state));
    Json base = Json::object();
    base["t"] = "base";
    base["token"] = base_token ? Json(*base_token) : Json(nullptr);
    base["mode"] = mode_name(mode);
    base["now"] = session_clock_ms(state);
    TRY_STATUS(wire::send_message(channel, base));

    // This side's data and the base are read while the phone reads its own and sends its
    // changes; merge_and_record reads them again if anything was written meanwhile. A
    // failure here is met again there, and reported then.
    std::optional<PcRead> early;
    {
        auto read = data_store(state)->with_connection(
            [&](sqlite3* db) { return read_pc_side(db, *data_store(state), *phone, base_token); });
        if (read) early = std::move(*read);
    }

    // 10. "changes"
    auto changes_message = expect_with_changes(channel, "changes", "rows");
    if (!changes_message) return changes_message.failure();
    if (!changes_message->changes) return wire::send_error(channel, changes_message->changes.error());
    ChangeSet received = std::move(*changes_message->changes);
    const std::optional<std::string> phone_ip = channel.stream().peer_ip();

    // 11. Merge and record.
    auto recorded = merge_and_record(state, *phone, base_token, mode, std::move(received), phone_ip, std::move(early));
    if (!recorded) return wire::send_error(channel, std::string(kCouldntSavePrefix) + recorded.error());
    outcome.changed = recorded->changed;
    outcome.conflicts = conflicts_to_json(recorded->conflicts);

    // 12. "result", then "done" however it ends: the PC's side is committed already.
    Json result = Json::object();
    result["t"] = "result";
    result["token"] = recorded->token;
    result["replace"] = recorded->replace;
    result["digest"] = recorded->digest;
    result["conflicts"] = outcome.conflicts;
    const bool sent = send_with_changes(channel, result, "patch", recorded->patch).ok();
    // While the phone applies the result: the commit's pages go from the log into the data
    // file, and the memory of the snapshots, which are gone, back to the system.
    checkpoint(*data_store(state));
    recorded->patch.clear();
    give_back_memory();
    if (sent) (void)wire::expect_message(channel, "done");
    return outcome;
}

}  // namespace

Result<Outcome> run_session_pc(SyncState& state, wire::Channel& channel, const Json& hello) {
    auto outcome = pc_session(state, channel, hello);
    give_back_memory();
    return outcome;
}

void install_session_handler(SyncState& state) {
    state.set_session_handler([&state](wire::Channel& channel, const Json& hello) {
        auto outcome = run_session_pc(state, channel, hello);
        if (!outcome) return;
        (void)state.trouble.with([&](Trouble& t) { t = Trouble{std::nullopt, std::nullopt, outcome->clock_off_min}; });
        Json event = Json::object();
        event["kind"] = "done";
        event["outcome"] = outcome_to_json(*outcome);
        state.app().events.emit("sync", event);
    });
}

}  // namespace trekmoor::sync::session
