// Sync control: what the control commands do (sync_info, sync_now, sync_choose, sync_unpair,
// sync_nudge; sync/commands.cpp registers them), the trouble record with its two "since"
// trackers, and the "sync" event ("done", "paired", "nudge") sent through app.events.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/context.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "sync/state.hpp"

namespace trekmoor::sync {

inline constexpr std::string_view kUnknownWayToSync = "Unknown way to sync.";
inline constexpr std::string_view kAlreadyRunning = "A sync is already running.";
inline constexpr std::string_view kNotPaired = "This phone isn't paired with a PC.";
inline constexpr std::string_view kWaitingForPc =
    "Waiting for the PC: a form is open there. The phone syncs once it’s closed.";
inline constexpr std::string_view kChooseFirst = "choose-first";

// An automatic sync records "can't reach" only after failing for longer than this.
inline constexpr std::int64_t kUnreachableQuietMs = 179'999;
// "busy" answers are recorded once they have lasted this long.
inline constexpr std::int64_t kBusyQuietMs = 120'000;

// "Can’t reach your PC.", "The connection was cut off.", "The other device stopped
// answering.", "This phone isn’t on a Wi-Fi network." and "The connection failed…".
bool is_network_failure(std::string_view sentence);

// What a finished sync_now leaves in the trouble record and the "since" trackers, at
// `now_ms` on the sync state's clock.
void record_sync_result(SyncState& state, const Result<Json>& result, bool automatic, std::int64_t now_ms);

// The sync_info result: cleans other devices' rows, starts listening when paired, and
// reports role, device name, peers, pairing and trouble.
Result<Json> sync_info(SyncState& state);

// The phone's sync_now: `mode` null, "merge", "replace" or "push"; retries network failures
// of automatic syncs after the state's retry delays.
Result<Json> sync_now(SyncState& state, const Json& mode, bool automatic);

// sync_choose: the way the restored phone `id` syncs next ("merge" or "replace"), then a
// nudge to that phone.
Status sync_choose(SyncState& state, const std::string& id, const Json& mode);

// sync_unpair: forgets the device `id` and its snapshot.
Status sync_unpair(SyncState& state, const std::string& id);

// sync_nudge: asks every paired phone to sync now.
Status sync_nudge(SyncState& state);

}  // namespace trekmoor::sync
