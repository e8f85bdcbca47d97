/*
 * Carries out the control commands against the shared SyncState. sync_info reports the role,
 * peers, pairing and the trouble record. sync_now finds the paired PC, runs a phone session over a
 * connection, retries network failures of automatic syncs and hands the outcome to
 * record_sync_result. sync_choose, sync_unpair and sync_nudge write peer rows or send nudges. The
 * trouble record and the two Since trackers are guarded state kept between calls: a tracker starts
 * on the first failure of its kind, and a trouble is written only once that tracker has run long
 * enough, so short outages stay silent. The sync_gate lets one sync_now run at a time.
 */
#include "sync/control/control.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/gateway.hpp"
#include "db/state.hpp"
#include "sync/merge/merge.hpp"
#include "sync/net/address.hpp"
#include "sync/net/net.hpp"
#include "sync/session/session.hpp"
#include "sync/wire/stream.hpp"

namespace trekmoor::sync {

namespace {

// Null means no way was chosen. "push" is accepted only when allow_push is set, so sync_choose
// rejects it. Any other text, and any non-string, fails with kUnknownWayToSync.
Result<std::optional<Mode>> read_mode(const Json& mode, bool allow_push) {
    if (mode.is_null()) return std::optional<Mode>();
    if (mode.is_string()) {
        const auto& text = mode.get_ref<const std::string&>();
        if (text == "merge") return std::optional<Mode>(Mode::Merge);
        if (text == "replace") return std::optional<Mode>(Mode::Replace);
        if (text == "push" && allow_push) return std::optional<Mode>(Mode::Push);
    }
    return fail(std::string(kUnknownWayToSync));
}

Json optional_json(const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(nullptr); }
Json optional_json(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

Json peer_json(const PeerRow& p) {
    Json j = Json::object();
    j["id"] = p.id;
    j["name"] = p.name;
    j["last_sync_ms"] = optional_json(p.last_sync_ms);
    // Either a stored token or a recorded last sync time is enough to count as synced.
    j["synced"] = p.token.has_value() || p.last_sync_ms.has_value();
    j["restored"] = p.restored;
    j["next_mode"] = optional_json(p.next_mode);
    return j;
}

// A default Since has set false, which run_since treats as not running.
Status clear(Guarded<Since>& since) {
    return since.with([](Since& s) { s = Since{}; });
}

// Starts the tracker if it is not running; answers how long it has run.
std::int64_t run_since(Guarded<Since>& since, std::int64_t now_ms) {
    // Example: the first failure at 1000 ms sets start_ms to 1000 and answers 0; a later call at
    // 181000 answers 180000.
    auto r = since.with([&](Since& s) {
        if (!s.set) s = Since{true, now_ms};
        return now_ms - s.start_ms;
    });
    // If the guard fails this answers 0, so the caller records no trouble on that call.
    return r.ok() ? *r : 0;
}

void set_trouble(SyncState& state, Trouble trouble) {
    (void)state.trouble.with([&](Trouble& t) { t = std::move(trouble); });
}

// Runs one statement as a one-item batch; it fails with kNotOpen when no database is open.
Status with_db(SyncState& state, const char* sql, const Json& params) {
    if (!state.app().db) return fail(std::string(db::kNotOpen));
    return state.app().db->with_connection([&](sqlite3* db) -> Status {
        Json batch = Json::array();
        batch.push_back(Json{{"sql", sql}, {"params", params}});
        return db::execute_batch(db, batch);
    });
}

}  // namespace

bool is_network_failure(std::string_view s) {
    // The last sentence is matched by prefix, because more text follows those words.
    return s == net::kCantReachPc || s == wire::kCutOff || s == wire::kStoppedAnswering || s == net::kNotOnWifi ||
           s.starts_with("The connection failed");
}

void record_sync_result(SyncState& state, const Result<Json>& result, bool automatic, std::int64_t now_ms) {
    // Success ends both streaks and replaces the trouble with one that holds only clock_off_min,
    // taken when the outcome carries it as an integer. Earlier errors therefore disappear.
    if (result.ok()) {
        (void)clear(state.unreachable_since);
        (void)clear(state.busy_since);
        std::optional<std::int64_t> clock;
        const Json& outcome = result.value();
        if (outcome.is_object() && outcome.contains("clock_off_min") && outcome["clock_off_min"].is_number_integer())
            clock = outcome["clock_off_min"].get<std::int64_t>();
        set_trouble(state, Trouble{std::nullopt, std::nullopt, clock});
        return;
    }
    const std::string& error = result.error();
    const bool network = is_network_failure(error);
    // A non-network failure ends the unreachable streak, so the next network failure starts
    // counting again.
    if (!network) (void)clear(state.unreachable_since);
    // Network failures of automatic syncs are recorded only after the streak passes
    // kUnreachableQuietMs. Example: a streak started at 0 stays quiet at 179999 ms and is recorded
    // at 180000 ms. Manual network failures reach the last branch and are recorded at once.
    if (automatic && network) {
        (void)clear(state.busy_since);
        if (run_since(state.unreachable_since, now_ms) > kUnreachableQuietMs)
            set_trouble(state, Trouble{error, now_ms, std::nullopt});
    } else if (error == session::kBusy) {
        // "busy" is recorded as kWaitingForPc once the busy streak has lasted kBusyQuietMs or
        // more; until then the earlier trouble stays.
        if (run_since(state.busy_since, now_ms) >= kBusyQuietMs)
            set_trouble(state, Trouble{std::string(kWaitingForPc), now_ms, std::nullopt});
    } else if (error == session::kChangedMeanwhile) {
        // The user changed data during the sync; the next one picks it up.
    } else {
        (void)clear(state.busy_since);
        // Any other error ends the busy streak and is recorded at once with its own text.
        set_trouble(state, Trouble{error, now_ms, std::nullopt});
    }
}

Result<Json> sync_info(SyncState& state) {
    auto peers = state.load_peers();
    if (!peers) return peers.failure();
    const bool phone_edition = state.edition() == Edition::Phone;
    // Listening starts only with at least one peer. The phone ignores a listener failure, while on
    // the PC a failure to listen fails sync_info.
    if (!peers->empty()) {
        if (phone_edition) {
            // The phone listens for its PC's nudges; a port it cannot bind only costs nudges.
            (void)state.start_role_listeners();
        } else {
            auto port = state.start_listening();
            if (!port) return port.failure();
        }
    }
    // pairing is null unless the pairing window is open now; when open it carries the code and the
    // seconds left.
    auto pairing = state.pairing.with([](PairingState& p) -> Json {
        const auto now = std::chrono::steady_clock::now();
        if (!p.open(now)) return nullptr;
        return Json{{"code", *p.code}, {"seconds_left", p.seconds_left(now)}};
    });
    if (!pairing) return pairing.failure();
    auto trouble = state.trouble.with([](Trouble& t) {
        Json j = Json::object();
        j["error"] = optional_json(t.error);
        j["at_ms"] = optional_json(t.at_ms);
        j["clock_off_min"] = optional_json(t.clock_off_min);
        return j;
    });
    if (!trouble) return trouble.failure();
    Json out = Json::object();
    out["role"] = phone_edition ? "client" : "host";
    out["device_name"] = state.identity().name;
    Json list = Json::array();
    for (const auto& p : *peers) list.push_back(peer_json(p));
    out["peers"] = std::move(list);
    out["pairing"] = std::move(*pairing);
    out["trouble"] = std::move(*trouble);
    return out;
}

Result<Json> sync_now(SyncState& state, const Json& mode_arg, bool automatic) {
    auto mode = read_mode(mode_arg, true);
    if (!mode) return mode.failure();
    // A broken gate reports kPoisoned rather than kAlreadyRunning. The gate object stays in scope
    // until sync_now returns, so it covers every retry and the recording.
    auto gate = state.sync_gate.try_enter();
    if (!gate) {
        if (state.sync_gate.broken()) return fail(std::string(kPoisoned));
        return fail(std::string(kAlreadyRunning));
    }
    auto peers = state.read_peers();
    if (!peers) return peers.failure();
    const PeerRow* pc = nullptr;
    // The first PC peer in the list is the one used.
    for (const auto& p : *peers)
        if (p.is_pc()) {
            pc = &p;
            break;
        }
    if (pc == nullptr) return fail(std::string(kNotPaired));
    // With no mode given, a PC never synced or one marked restored answers kChooseFirst, so the
    // caller must pick a way; otherwise the sync merges.
    if (!*mode) {
        if (!pc->token || pc->restored) return fail(std::string(kChooseFirst));
        *mode = Mode::Merge;
    }
    const Mode chosen = **mode;
    // Every attempt uses this copy of the peer row.
    const PeerRow paired = *pc;
    auto attempt = [&]() -> Result<Json> {
        return net::connect_to_paired_pc(state, paired, [&](wire::Channel& channel, const std::string& address) -> Result<Json> {
            auto outcome = session::run_session_phone(state, channel, paired, chosen, address);
            if (!outcome) return outcome.failure();
            return session::outcome_to_json(*outcome);
        });
    };
    Result<Json> result = attempt();
    if (automatic) {
        // Each retry delay sleeps and then tries again, stopping at success or at a non-network
        // failure. With two delays, for example, there are at most three attempts.
        for (auto delay : state.retry_delays) {
            if (result.ok() || !is_network_failure(result.error())) break;
            std::this_thread::sleep_for(delay);
            result = attempt();
        }
    }
    // The result is recorded at the clock time after the last attempt.
    record_sync_result(state, result, automatic, state.clock_ms());
    return result;
}

Status sync_choose(SyncState& state, const std::string& id, const Json& mode_arg) {
    auto mode = read_mode(mode_arg, false);
    if (!mode) return mode.failure();
    // The update matches only a restored row with that id whose owner is this device.
    TRY_STATUS(with_db(state, "UPDATE sync_peer SET next_mode = ?3 WHERE id = ?1 AND owner = ?2 AND restored = 1",
                       Json::array({id, state.identity().id, mode_name(**mode)})));
    // Ask that phone to sync now; a phone without a usable address is not asked.
    auto peers = state.read_peers();
    // If the peers fail to load the nudge is skipped, yet sync_choose still succeeds.
    if (peers) {
        std::vector<PeerRow> phone;
        for (const auto& p : *peers)
            if (p.id == id && p.is_phone()) phone.push_back(p);
        net::send_nudges(state, phone);
    }
    return ok_status();
}

Status sync_unpair(SyncState& state, const std::string& id) {
    if (!state.app().db) return fail(std::string(db::kNotOpen));
    // Both deletes go in one batch: first the peer's stored snapshot rows, then its peer row.
    return state.app().db->with_connection([&](sqlite3* db) -> Status {
        Json batch = Json::array();
        batch.push_back(Json{{"sql", "DELETE FROM sync_base WHERE peer = ?1"}, {"params", Json::array({id})}});
        batch.push_back(Json{{"sql", "DELETE FROM sync_peer WHERE id = ?1"}, {"params", Json::array({id})}});
        return db::execute_batch(db, batch);
    });
}

Status sync_nudge(SyncState& state) {
    auto peers = state.read_peers();
    if (!peers) return peers.failure();
    std::vector<PeerRow> phones;
    for (const auto& p : *peers)
        if (p.is_phone()) phones.push_back(p);
    // The result of send_nudges is not checked, so once the peers load, sync_nudge succeeds.
    net::send_nudges(state, phones);
    return ok_status();
}

}  // namespace trekmoor::sync
