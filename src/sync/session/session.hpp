// The sync session: one conversation on one connection between a phone and its PC.
//
//   1 phone -> PC   {"t":"hello","v":1,"from":phone id,"nonce":64 hex}        clear
//   2 PC -> phone   {"t":"hello","v":1,"from":PC id,"nonce":64 hex}           clear
//                   both: install_keys(pairing secret, phone nonce, PC nonce)
//   3 phone -> PC   {"t":"sync","schema":14,"tokens":[token, prev_token],"mode":M,"now":ms}
//   4 PC -> phone   {"t":"base","token":T or null,"mode":M,"now":ms}  or  {"t":"busy"}
//   5 phone -> PC   {"t":"changes","rows":changes since the base}
//   6 PC -> phone   {"t":"result","token":T,"replace":bool,"patch":changes,"digest":hex,
//                    "conflicts":[...]}
//   7 phone -> PC   {"t":"done"}
//   Either side may send {"t":"error","why":sentence} instead of its next message.
//
// The PC commits its merge and the new token before it sends "result"; the phone commits
// the patch and the token only after the digest matches, so a cut connection leaves both
// able to merge again from the token the phone still offers. No lock is held while
// waiting on the network; the data-change counter tells the phone that the user changed
// data meanwhile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "sync/merge/merge.hpp"
#include "sync/state.hpp"
#include "sync/wire/channel.hpp"

namespace trekmoor::sync::session {

inline constexpr std::int64_t kProtocolVersion = 1;
// The data version both sides speak in the "sync" message: the record tables as every
// paired build knows them. It stays apart from the data file's own schema version, which
// also counts changes to this device's bookkeeping (how past snapshots are stored) that
// never travel to a peer.
inline constexpr std::int64_t kSyncedSchemaVersion = 14;
inline constexpr std::int64_t kClockOffMs = 300'000;

inline constexpr std::string_view kWrongPc = "wrong-pc";
inline constexpr std::string_view kBusy = "busy";
inline constexpr std::string_view kChangedMeanwhile = "changed-meanwhile";
inline constexpr std::string_view kPcStopped = "The PC stopped the sync.";
inline constexpr std::string_view kPcUnexpected = "The PC answered something unexpected.";
inline constexpr std::string_view kPcForgotPhone = "The PC no longer knows this phone. Pair them again.";
inline constexpr std::string_view kBadGreeting = "The phone sent a bad greeting.";
inline constexpr std::string_view kUnknownPhone =
    "This PC doesn't know this phone any more. Pair them again in Settings, Sync.";
inline constexpr std::string_view kRestoredPaused =
    "The PC’s data was restored from a backup, so syncing is paused. On the PC, open Settings, Sync, and choose how "
    "to go on.";
inline constexpr std::string_view kCouldntSavePrefix = "The PC couldn't save the sync: ";
inline constexpr std::string_view kDigestMismatch =
    "The phone and the PC didn't end up the same, so the phone kept what it had. Try again; if it keeps happening, "
    "pair them again.";

// What one finished sync reports.
struct Outcome {
    std::string peer_id;
    std::string peer_name;
    std::optional<std::int64_t> clock_off_min;  // only when the clocks differ by more than five minutes
    Json conflicts = Json::array();
    bool changed = false;  // this device's data changed
};

// {"changed","conflicts","peer","clock_off_min"}
Json outcome_to_json(const Outcome& outcome);

// The other side's "now" against this side's clock: minutes (truncated toward zero) when
// they differ by more than five minutes; nothing when they do not or "now" is not an
// integer.
std::optional<std::int64_t> clock_off_minutes(const Json& other_now, std::int64_t this_now_ms);

// This device's clock for the session, in milliseconds since 1970-01-01 UTC: the sync
// state's clock moved by its session clock offset (zero outside tests).
std::int64_t session_clock_ms(const SyncState& state);

// Phone: runs the session with the paired PC `pc` on a connection made to `address`
// ("ip:port"). Fails with a sentence or one of "wrong-pc", "busy", "changed-meanwhile".
Result<Outcome> run_session_phone(SyncState& state, wire::Channel& channel, const PeerRow& pc, Mode mode,
                                  const std::string& address);

// PC: runs the session on a connection whose first clear message was `hello`. Fails with a
// sentence or "busy".
Result<Outcome> run_session_pc(SyncState& state, wire::Channel& channel, const Json& hello);

// PC: makes the state's connection handler run sessions and report them: a success
// updates the trouble record (no error, the clock offset) and sends the "sync" event
// {"kind":"done","outcome":...}; a failure is dropped.
void install_session_handler(SyncState& state);

}  // namespace trekmoor::sync::session
