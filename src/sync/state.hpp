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

#include "core/context.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace trekmoor::sync {

namespace wire { class Channel; }
namespace net { class Waker; }

inline constexpr std::string_view kPoisoned = "poisoned lock: another task failed inside";
inline constexpr std::string_view kSyncFailedToStart = "Sync failed to start.";

namespace detail {
template <class R>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {};
}  // namespace detail

// A value behind its own lock that breaks when a holder leaves with an exception.
template <class T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T initial) : value_(std::move(initial)) {}

    // Runs fn(T&) under the lock. Answers Result<R> (Status when fn returns void; R itself
    // when fn already answers a Result), failing with kPoisoned without calling fn when the
    // lock is broken. An exception from fn breaks the lock and passes on.
    template <class Fn>
    auto with(Fn&& fn) {
        using R = std::invoke_result_t<Fn&, T&>;
        using Out = std::conditional_t<std::is_void_v<R>, Status,
                                       std::conditional_t<detail::IsResult<R>::value, R, Result<R>>>;
        std::lock_guard<std::mutex> lock(mutex_);
        if (broken_) return Out(fail(std::string(kPoisoned)));
        try {
            if constexpr (std::is_void_v<R>) {
                fn(value_);
                return Out(ok_status());
            } else {
                return Out(fn(value_));
            }
        } catch (...) {
            broken_ = true;
            throw;
        }
    }

    bool broken() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return broken_;
    }

    // Tests: break the lock as a failed holder would.
    void break_for_testing() {
        std::lock_guard<std::mutex> lock(mutex_);
        broken_ = true;
    }

private:
    mutable std::mutex mutex_;
    bool broken_ = false;
    T value_{};
};

// A try-lock held for a whole conversation; breaks when a holder unwinds.
class Gate {
public:
    class Hold {
    public:
        Hold(Hold&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)), entry_(other.entry_) {}
        Hold& operator=(Hold&&) = delete;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() {
            if (!gate_) return;
            if (std::uncaught_exceptions() > entry_) gate_->broken_.store(true);
            gate_->held_.store(false);
        }

    private:
        friend class Gate;
        explicit Hold(Gate* gate) : gate_(gate), entry_(std::uncaught_exceptions()) {}
        Gate* gate_;
        int entry_;
    };

    // Takes the gate without waiting: nullopt when another holds it or it is broken.
    std::optional<Hold> try_enter() {
        if (broken_.load()) return std::nullopt;
        bool expected = false;
        if (!held_.compare_exchange_strong(expected, true)) return std::nullopt;
        return Hold(this);
    }
    bool broken() const { return broken_.load(); }
    bool held() const { return held_.load(); }

private:
    std::atomic<bool> held_{false};
    std::atomic<bool> broken_{false};
};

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
