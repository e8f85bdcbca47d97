// Discovery and connections: finding PCs, connecting, reaching the paired PC, nudges.
//
// Datagrams (one JSON object each, never framed or encrypted):
//   where = {"t":"where","v":1}                                  phone -> PC discovery port
//   here  = {"t":"here","v":1,"id":ID,"name":NAME,"port":TCP,"pairing":BOOL}
//                                                                PC -> sender of "where"
//   nudge = {"t":"nudge","from":PC ID,"at":MS,"mac":64 hex}      PC -> phone nudge port
//   nudge mac = framed_mac(pairing secret, "nudge", PC id, decimal digits of at)
//
// The PC side (accept loop, responder) runs on SyncState's threads (state.hpp); the
// phone side runs on the calling thread (a blocking worker of its command).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "sync/net/address.hpp"
#include "sync/state.hpp"
#include "sync/wire/channel.hpp"

namespace trekmoor::sync::net {

inline constexpr std::string_view kNudgeLabel = "nudge";
static_assert(kNudgeLabel.size() == 5);

inline constexpr std::string_view kCantReachPc = "Can’t reach your PC.";
inline constexpr std::string_view kNotOnWifi = "This phone isn’t on a Wi-Fi network.";
inline constexpr std::string_view kOnlyOwnNetwork = "Trekmoor only connects to devices on your own network.";
inline constexpr std::string_view kCouldntLookPrefix = "Couldn't look for your PC: ";
inline constexpr std::string_view kCouldntListenPrefix = "The PC couldn't start listening for the phone: ";
inline constexpr std::string_view kNotTrekmoor = "Something that isn't Trekmoor tried to connect.";
inline constexpr std::chrono::milliseconds kConnectionTimeout{30'000};
inline constexpr std::chrono::milliseconds kSearchWindow{1'500};
inline constexpr std::int64_t kNudgeWindowMs = 119'999;

struct FoundPc {
    std::string id;
    std::string name;     // cleaned
    std::string address;  // "ip:port"
    bool pairing = false;
};
Json to_json(const FoundPc& pc);  // {"id","name","address","pairing"}

// "“text” isn't an address."
std::string not_an_address(std::string_view text);

// Phone: broadcasts "where" (or sends it to the injected discovery targets) plus each of
// `extra_ips` on the own network, and collects "here" replies for 1.5 seconds.
Result<std::vector<FoundPc>> find_pcs(SyncState& state, const std::vector<std::string>& extra_ips = {});

// Phone: opens a connection to "ip:port" within `timeout`; a Channel without keys.
Result<wire::Channel> connect(std::string_view address, std::chrono::milliseconds timeout);

// Phone: runs `session` on a connection to the paired PC: first its stored address (2 s),
// then, when that fails or the session answers "wrong-pc", a search for its id (3 s).
// `session` receives the channel and the "ip:port" it is connected to.
using SessionRunner = std::function<Result<Json>(wire::Channel&, const std::string& address)>;
Result<Json> connect_to_paired_pc(SyncState& state, const PeerRow& pc, const SessionRunner& session);

// PC: sends one nudge to each phone whose address is a bare IP on the own network.
// Failures are silent.
void send_nudges(SyncState& state, const std::vector<PeerRow>& phones);

// The nudge MAC for a PC id and time, keyed with the pairing secret bytes.
crypto::Digest nudge_mac(crypto::ByteView secret, std::string_view pc_id, std::int64_t at_ms);

// Pure checks, exposed for tests. Answers the parsed reply, or nullopt when it is dropped.
std::optional<FoundPc> read_here(crypto::ByteView datagram, const IpAddress& sender);
// True when `datagram` is a nudge to accept from one of `pcs` at phone time `now_ms`.
bool accept_nudge(crypto::ByteView datagram, const std::vector<PeerRow>& pcs, std::int64_t now_ms);
// The "here" answer of a PC to a "where" datagram, or nullopt when it is ignored.
std::optional<Json> answer_where(crypto::ByteView datagram, const IpAddress& sender,
                                 const DeviceIdentity& pc, std::uint16_t tcp_port, bool pairing);

}  // namespace trekmoor::sync::net
