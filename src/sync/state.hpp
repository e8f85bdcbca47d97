// SyncState: the one sync state of a process, shared by every sync command and sync thread.
//
// It holds this device's identity and edition, the three ports (TCP, discovery, nudges;
// --sync-port-base moves them), the discovery targets that replace the broadcast addresses
// (--discovery-targets), the retry delays, the sync gate and the pairing gate, the pairing
// state, the hold flag, the listener record, the trouble record and the two "since"
// trackers, and the count of running connection handlers. It owns the long-lived threads:
// the PC's accept loop and discovery responder, the connection handlers, and the phone's
// nudge listener. In the program these run until the process ends; stop() ends and joins
// them (tests, and the destructor).
//
// Locks. Every Guarded<T> field is its own lock, held only for reads and writes of that
// field (never across network waits). A lock whose holder left with an exception becomes
// broken: later users get kPoisoned (callers map it to their own sentence where one is
// defined). Gates are try-locks held for a whole sync (sync gate) or one pairing
// conversation (pairing gate).
//
// Hand-over to the sync session: a PC connection whose first clear message is a "hello"
// goes to the session handler (set_session_handler); with none set the connection is
// closed. The handler owns the conversation and reports its result to sync control itself.
//
// Paired devices: load_peers() cleans rows of other owners (and their snapshots) and reads
// this device's sync_peer rows in paired_at order, leaving out rows whose secret is not hex.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/breakable.hpp"
#include "core/context.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "sync/records.hpp"

namespace trekmoor::platform { class Waker; }

namespace trekmoor::sync {

namespace wire { class Channel; }
namespace net { using platform::Waker; }

// Broken locks of the sync state answer the breakable lock's own sentence.
inline constexpr std::string_view kPoisoned = kLockBroken;
inline constexpr std::string_view kSyncFailedToStart = "Sync failed to start.";

class SyncState {
public:
    // Ports, discovery targets and edition come from app.options; identity, events and the
    // data store from app. The state keeps a reference to app, which must outlive it.
    explicit SyncState(AppContext& app);
    ~SyncState();
    SyncState(const SyncState&) = delete;
    SyncState& operator=(const SyncState&) = delete;

    AppContext& app() const { return app_; }
    const DeviceIdentity& identity() const { return app_.identity; }
    Edition edition() const { return app_.options.edition; }

    // Fixed after creation (tests may set them before starting any listener).
    SyncPorts ports;
    std::vector<std::string> discovery_targets;  // empty: broadcast as usual
    std::vector<std::chrono::milliseconds> retry_delays{std::chrono::seconds(3), std::chrono::seconds(8)};
    // Milliseconds since 1970-01-01 UTC; tests replace it before starting anything.
    std::function<std::int64_t()> clock_ms;
    // Added to clock_ms for the "now" this side tells the other in a sync session. Zero in
    // the program; the test build of the executable sets it at start-up, so two processes
    // on one machine can disagree about the time.
    std::int64_t session_clock_offset_ms = 0;

    Gate sync_gate;
    Gate pairing_gate;
    Guarded<PairingState> pairing;
    std::atomic<bool> hold{false};
    Guarded<ListenerState> listener;
    std::atomic<bool> nudge_listener_started{false};
    Guarded<Trouble> trouble;
    Guarded<Since> unreachable_since;
    Guarded<Since> busy_since;
    std::atomic<int> running_handlers{0};

    using SessionHandler = std::function<void(wire::Channel& channel, const Json& hello)>;
    void set_session_handler(SessionHandler handler);
    SessionHandler session_handler() const;

    // Tests: told the result of every PC connection handler that ran pairing or refused a
    // stranger (a pairing's {"id","peer"} or its failure sentence). Set before listening.
    std::function<void(const Result<Json>&)> on_handler_done;

    // PC: binds the TCP listener (the TCP port, else an OS-chosen one), the discovery
    // responder (if its port can be bound) and starts their threads. Idempotent; answers
    // the TCP port. Failures: kSyncFailedToStart (broken lock), "The PC couldn't start
    // listening for the phone: " + system text.
    Result<std::uint16_t> start_listening();

    // Phone: starts the nudge listener thread once (later calls do nothing). Fails with
    // the system's text when the nudge port cannot be bound (the flag stays unset then).
    Status start_nudge_listener();
    std::optional<std::uint16_t> nudge_port_bound() const;

    // What a paired device listens for in this edition: the PC starts listening, the phone
    // its nudge listener. Used at start-up and by sync_info when at least one peer exists.
    Status start_role_listeners();

    // Cleans other owners' rows and reads this device's peers (see above). Data-store
    // failures are its sentences.
    Result<std::vector<PeerRow>> load_peers();
    // The same rows without the clean-up (the nudge listener reads them per datagram).
    Result<std::vector<PeerRow>> read_peers();

    // Ends and joins every thread this state started; open connections are shut down.
    // Afterwards nothing listens; the state must not be started again.
    void stop();
    bool stopping() const { return stopping_.load(); }

    // Internal, for the net and pairing code: run fn on a tracked handler thread.
    void spawn_handler(std::function<void()> fn);
    // Internal: registers a stream to shut down on stop() (returns false when stopping).
    bool track_stream(const std::shared_ptr<void>& token, std::function<void()> shut_down);
    void untrack_stream(const std::shared_ptr<void>& token);
    net::Waker& waker() { return *waker_; }

private:
    AppContext& app_;
    std::atomic<bool> stopping_{false};
    std::unique_ptr<net::Waker> waker_;
    mutable std::mutex hooks_mutex_;
    SessionHandler session_handler_;

    std::mutex threads_mutex_;
    std::vector<std::thread> long_lived_;
    struct Handler {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Handler> handlers_;
    std::vector<std::pair<std::shared_ptr<void>, std::function<void()>>> open_streams_;
    std::atomic<std::uint16_t> nudge_port_bound_{0};
    std::mutex nudge_start_mutex_;
};

}  // namespace trekmoor::sync
