// The small records the sync state keeps: the pairing code, the listener, the trouble record
// and its "since" trackers, the ports, and one paired device as stored in sync_peer.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace trekmoor::sync {

struct PairingState {
    std::optional<std::string> code;  // six digits while open
    std::chrono::steady_clock::time_point deadline{};
    std::uint32_t wrong_tries = 0;

    // A code is open while present and its deadline has not passed.
    bool open(std::chrono::steady_clock::time_point now) const { return code && now < deadline; }
    long seconds_left(std::chrono::steady_clock::time_point now) const;
};

struct ListenerState {
    bool listening = false;
    std::uint16_t port = 0;           // the bound TCP port
    std::uint16_t discovery_port = 0; // the bound UDP discovery port; 0 without a responder
};

struct Trouble {
    std::optional<std::string> error;
    std::optional<std::int64_t> at_ms;
    std::optional<std::int64_t> clock_off_min;
};

struct Since {
    bool set = false;
    std::int64_t start_ms = 0;
};

struct SyncPorts {
    std::uint16_t tcp = 47815;
    std::uint16_t discovery = 47816;
    std::uint16_t nudge = 47817;
    // TCP base, discovery base+1, nudges base+2.
    static SyncPorts from_base(std::uint16_t base);
};

// One row of sync_peer owned by this device.
struct PeerRow {
    std::string id;
    std::string name;
    std::string role;     // "host" (a PC) or "client" (a phone)
    std::string secret;   // 64 hex digits
    std::string address;  // "ip:port" of a PC, "ip" of a phone, or ""
    std::optional<std::string> token;
    std::optional<std::string> prev_token;
    std::optional<std::int64_t> last_sync_ms;
    bool restored = false;
    std::optional<std::string> next_mode;

    bool is_pc() const { return role == "host"; }
    bool is_phone() const { return role == "client"; }
};

}  // namespace trekmoor::sync
