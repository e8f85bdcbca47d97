/*
 * Holds the sync state that the network threads share: the paired peers read from the database,
 * the threads this state starts and the streams those threads have open. On a PC, start_listening
 * binds a TCP listener and, when it can, a UDP discovery responder, each on a long-lived thread.
 * Every accepted connection runs on its own handler thread, which reads the first clear message
 * and passes it to pairing or to the session handler. On a phone, start_nudge_listener waits for
 * nudge datagrams and checks them against the paired PCs. stop() sets the stopping flag, wakes
 * every wait, shuts the open streams and joins all threads; the destructor calls it.
 */
#include "sync/state.hpp"

#include <algorithm>

#include "db/gateway.hpp"
#include "db/state.hpp"
#include "sync/net/address.hpp"
#include "sync/net/net.hpp"
#include "sync/net/socket.hpp"
#include "sync/pairing/pairing.hpp"
#include "sync/wire/channel.hpp"
#include "sync/wire/hex.hpp"

namespace trekmoor::sync {

namespace {

using std::chrono::milliseconds;

// Milliseconds since the epoch from the wall clock; this is the value clock_ms starts with.
std::int64_t system_clock_ms() {
    return std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Gives a member only when it is present and a string, so a null column comes back as nothing
// rather than "".
std::optional<std::string> text_member(const Json& row, const char* name) {
    auto it = row.find(name);
    if (it == row.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Required text columns that are missing or not text become ""; optional ones stay empty. restored
// is true only for the integer 1, so 0, null or the string "1" all read as false.
PeerRow peer_from(const Json& row) {
    PeerRow peer;
    peer.id = text_member(row, "id").value_or("");
    peer.name = text_member(row, "name").value_or("");
    peer.role = text_member(row, "role").value_or("");
    peer.secret = text_member(row, "secret").value_or("");
    peer.address = text_member(row, "address").value_or("");
    peer.token = text_member(row, "token");
    peer.prev_token = text_member(row, "prev_token");
    peer.next_mode = text_member(row, "next_mode");
    auto last = row.find("last_sync_ms");
    if (last != row.end() && last->is_number_integer()) peer.last_sync_ms = last->get<std::int64_t>();
    auto restored = row.find("restored");
    peer.restored = restored != row.end() && restored->is_number_integer() && restored->get<std::int64_t>() == 1;
    return peer;
}

// ?1 is this device's owner id; rows come back oldest pairing first.
constexpr const char* kSelectPeers =
    "SELECT id, name, role, secret, address, token, prev_token, last_sync_ms, restored, next_mode "
    "FROM sync_peer WHERE owner = ?1 ORDER BY paired_at";

// A database failure is passed on unchanged; a peer whose secret does not decode as hex is
// skipped, so callers never get a secret they cannot use.
Result<std::vector<PeerRow>> read_rows(sqlite3* db, const std::string& owner) {
    auto rows = db::select_objects(db, kSelectPeers, Json::array({owner}));
    if (!rows) return rows.failure();
    std::vector<PeerRow> peers;
    for (const Json& row : *rows) {
        PeerRow peer = peer_from(row);
        if (!wire::from_hex(peer.secret)) continue;  // a secret that is not hex is left out
        peers.push_back(std::move(peer));
    }
    return peers;
}

// Waits for `delay` unless stop() is called meanwhile.
void pause(const net::Waker& waker, milliseconds delay) {
    // Nothing else is readable on the waker; it returns early only when woken.
    net::wait_readable(waker.fd(), nullptr, waker.woken() ? milliseconds(0) : delay);
}

}  // namespace

// Truncated seconds until the deadline, for example 2.9 s left gives 2; it is 0 when there is no
// code or the deadline has passed.
long PairingState::seconds_left(std::chrono::steady_clock::time_point now) const {
    if (!code || now >= deadline) return 0;
    return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(deadline - now).count());
}

// The base port and the next two, in the struct's field order: base 5000 gives 5000, 5001 and
// 5002.
SyncPorts SyncPorts::from_base(std::uint16_t base) {
    return SyncPorts{base, static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 2)};
}

// The waker is made here and lives as long as the state; every loop waits on it so stop() can cut
// those waits short.
SyncState::SyncState(AppContext& app)
    : ports(SyncPorts::from_base(app.options.sync_port_base)),
      discovery_targets(app.options.discovery_targets),
      clock_ms(system_clock_ms),
      app_(app),
      waker_(std::make_unique<net::Waker>()) {}

// Joining every thread here keeps them from outliving the members they use.
SyncState::~SyncState() { stop(); }

// The mutex is needed because connection threads read the handler while another thread may install
// it.
void SyncState::set_session_handler(SessionHandler handler) {
    std::lock_guard<std::mutex> lock(hooks_mutex_);
    session_handler_ = std::move(handler);
}

// Returns a copy, so the caller runs it outside the lock and a later set does not touch a call
// already in progress.
SyncState::SessionHandler SyncState::session_handler() const {
    std::lock_guard<std::mutex> lock(hooks_mutex_);
    return session_handler_;
}

// 0 means no nudge socket has been bound.
std::optional<std::uint16_t> SyncState::nudge_port_bound() const {
    auto port = nudge_port_bound_.load();
    if (port == 0) return std::nullopt;
    return port;
}

// Each spawn first reaps finished handlers so the list does not grow with every connection; it
// joins only threads whose done flag is set, so it never waits on a running one.
void SyncState::spawn_handler(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(threads_mutex_);
    // Join the handlers that have finished.
    for (auto it = handlers_.begin(); it != handlers_.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = handlers_.erase(it);
        } else {
            ++it;
        }
    }
    // The flag is shared between the list entry and the thread, which sets it after fn returns.
    auto done = std::make_shared<std::atomic<bool>>(false);
    handlers_.push_back(Handler{std::thread([fn = std::move(fn), done] {
                                    fn();
                                    done->store(true);
                                }),
                                done});
}

// This takes the same mutex stop() takes, so a stream is either registered before stop() shuts the
// streams down or refused once stopping has begun.
bool SyncState::track_stream(const std::shared_ptr<void>& token, std::function<void()> shut_down) {
    std::lock_guard<std::mutex> lock(threads_mutex_);
    if (stopping_.load()) return false;
    open_streams_.emplace_back(token, std::move(shut_down));
    return true;
}

// Removes entries by pointer identity of the token; an unknown token changes nothing.
void SyncState::untrack_stream(const std::shared_ptr<void>& token) {
    std::lock_guard<std::mutex> lock(threads_mutex_);
    open_streams_.erase(std::remove_if(open_streams_.begin(), open_streams_.end(),
                                       [&](const auto& entry) { return entry.first == token; }),
                        open_streams_.end());
}

// The order matters: the flag and the wake end the loops' waits, and shutting the streams unblocks
// handlers in the middle of a read. The long-lived loops are then joined outside the lock, because
// their handlers take it.
void SyncState::stop() {
    std::vector<std::thread> long_lived;
    std::list<Handler> handlers;
    {
        std::lock_guard<std::mutex> lock(threads_mutex_);
        stopping_.store(true);
        waker_->wake();
        for (auto& entry : open_streams_) entry.second();
        long_lived.swap(long_lived_);
    }
    for (auto& t : long_lived) t.join();
    // Handlers may still be spawned by an accept loop that just ended; take them now.
    {
        std::lock_guard<std::mutex> lock(threads_mutex_);
        handlers.swap(handlers_);
    }
    // Handlers are joined outside the lock because untrack_stream takes threads_mutex_, so joining
    // them while holding it could deadlock.
    for (auto& h : handlers) h.thread.join();
}

// ---- peers ---------------------------------------------------------------------------

Result<std::vector<PeerRow>> SyncState::load_peers() {
    // Before reading, one batch deletes peers owned by any other identity and bases whose peer is
    // gone, so pairings made under a different device id are dropped.
    if (!app_.db) return fail(std::string(db::kNotOpen));
    const std::string owner = identity().id;
    return app_.db->with_connection([&](sqlite3* db) -> Result<std::vector<PeerRow>> {
        Json batch = Json::array();
        batch.push_back(Json{{"sql", "DELETE FROM sync_peer WHERE owner <> ?1"}, {"params", Json::array({owner})}});
        batch.push_back(Json{{"sql", "DELETE FROM sync_base WHERE peer NOT IN (SELECT id FROM sync_peer)"},
                             {"params", Json::array()}});
        TRY_STATUS(db::execute_batch(db, batch));
        return read_rows(db, owner);
    });
}

// Reads the peers without that cleanup, so it can run often, for example once per nudge.
Result<std::vector<PeerRow>> SyncState::read_peers() {
    if (!app_.db) return fail(std::string(db::kNotOpen));
    const std::string owner = identity().id;
    return app_.db->with_connection([&](sqlite3* db) { return read_rows(db, owner); });
}

// ---- the PC's listener -----------------------------------------------------------------

namespace {

// One PC connection: the first clear message decides what it is.
void handle_connection(SyncState& state, wire::Channel& channel) {
    // A failed first read, a pairing run or an unknown first type all end in on_handler_done. A
    // hello goes to the session handler and returns without reporting; with no handler installed,
    // the hello is dropped and the connection closes.
    auto first = wire::receive_message(channel);
    Result<Json> result = Json();
    if (!first) {
        result = first.failure();
    } else if (auto type = wire::message_type(*first); type && *type == "pair") {
        result = pairing::run_pc_side(state, channel, *first);
    } else if (type && *type == "hello") {
        if (auto handler = state.session_handler()) handler(channel, *first);
        return;  // the session reports its own result
    } else {
        result = fail(std::string(net::kNotTrekmoor));
    }
    if (state.on_handler_done) state.on_handler_done(result);
}

void accept_loop(SyncState& state, net::TcpListener listener) {
    while (!state.stopping()) {
        std::error_code error;
        auto accepted = listener.accept(state.waker(), error);
        // When accept fails and the state is not stopping, an error waits 100 ms (cut short by
        // stop) so a lasting error does not spin; no error means retry at once.
        if (!accepted) {
            if (state.stopping()) break;
            if (error) pause(state.waker(), milliseconds(100));
            continue;
        }
        auto stream = std::make_unique<net::TcpStream>(std::move(accepted));
        if (!stream->peer()) continue;                       // closes the socket
        // The check comes before the increment in this single accept thread, so at most four
        // handlers run at once; with four running, a fifth connection is closed.
        if (state.running_handlers.load() > 3) continue;     // closed without a word
        if (!net::on_own_network(*stream->peer())) continue;  // closed without a word
        stream->set_timeouts(net::kConnectionTimeout);
        stream->set_no_delay();
        // The thread itself decrements the count when it ends, so handlers that are still starting
        // count toward the limit.
        state.running_handlers.fetch_add(1);
        std::shared_ptr<net::TcpStream> shared(std::move(stream));
        state.spawn_handler([&state, shared]() mutable {
            // The address of this fresh allocation identifies the stream in open_streams_.
            auto token = std::make_shared<int>(0);
            net::TcpStream* raw = shared.get();
            // Once stopping has begun the connection is not handled at all; the socket closes when
            // shared is reset.
            if (state.track_stream(token, [raw] { raw->shut_down(); })) {
                try {
                    // The channel takes the stream; the shared handle only lets stop()
                    // reach it until the handler lets go.
                    struct Borrowed : wire::ByteStream {
                        explicit Borrowed(net::TcpStream& s) : s_(s) {}
                        Status read_exact(std::span<std::uint8_t> out) override { return s_.read_exact(out); }
                        Status write_all(crypto::ByteView bytes) override { return s_.write_all(bytes); }
                        std::optional<std::string> peer_ip() const override { return s_.peer_ip(); }
                        void set_timeouts(std::chrono::milliseconds t) override { s_.set_timeouts(t); }
                        void shut_down() override { s_.shut_down(); }
                        net::TcpStream& s_;
                    };
                    // Borrowed forwards calls without owning the stream, so destroying the channel
                    // leaves the stream alive for stop() until it is untracked.
                    wire::Channel channel(std::make_unique<Borrowed>(*raw));
                    handle_connection(state, channel);
                } catch (...) {
                    // A handler never takes the process down; its result is dropped.
                }
                // The stream is untracked before shared is reset, so stop() never calls shut_down
                // on a freed stream.
                state.untrack_stream(token);
            }
            shared.reset();
            state.running_handlers.fetch_sub(1);
        });
    }
}

// A datagram longer than the 512-byte buffer is truncated, then skipped after a 200 ms pause.
void responder_loop(SyncState& state, net::UdpSocket socket, std::uint16_t tcp_port) {
    std::array<std::uint8_t, 512> buffer{};
    while (!state.stopping()) {
        std::error_code error;
        auto datagram = socket.receive(buffer, &state.waker(), milliseconds(-1), error);
        if (!datagram) {
            if (state.stopping()) break;
            if (error) pause(state.waker(), milliseconds(200));
            continue;
        }
        if (datagram->truncated) {  // a longer datagram counts as a receive error
            pause(state.waker(), milliseconds(200));
            continue;
        }
        if (!datagram->sender) continue;
        // answer_where decides whether to answer and what to say. The reply then gets "pairing",
        // which is false both when pairing is closed and when the pairing lock fails.
        auto reply = net::answer_where({buffer.data(), datagram->size}, *datagram->sender, state.identity(),
                                       tcp_port, false);
        if (!reply) continue;
        auto open = state.pairing.with(
            [](PairingState& p) { return p.open(std::chrono::steady_clock::now()); });
        (*reply)["pairing"] = open.ok() && *open;
        const std::string text = wire::serialize_message(*reply);
        (void)socket.send_to(net::Endpoint{*datagram->sender, datagram->sender_port}, crypto::bytes_of(text));
    }
}

// Only senders on the device's own network are considered.
void nudge_loop(SyncState& state, net::UdpSocket socket) {
    std::array<std::uint8_t, 1024> buffer{};
    while (!state.stopping()) {
        std::error_code error;
        auto datagram = socket.receive(buffer, &state.waker(), milliseconds(-1), error);
        if (!datagram) {
            if (state.stopping()) break;
            if (error) pause(state.waker(), milliseconds(500));
            continue;
        }
        if (!datagram->sender || !net::on_own_network(*datagram->sender)) continue;
        crypto::ByteView bytes{buffer.data(), datagram->size};
        // Only something shaped like a nudge costs a look at the paired PCs.
        auto parsed = wire::parse_message(bytes);
        if (!parsed) continue;
        auto type = wire::message_type(*parsed);
        if (!type || *type != "nudge") continue;
        auto peers = state.read_peers();
        if (!peers) continue;
        // accept_nudge checks the datagram against the paired peers and the session clock; only a
        // nudge that passes raises the "nudge" event.
        if (net::accept_nudge(bytes, *peers, state.clock_ms())) {
            state.app().events.emit("sync", Json{{"kind", "nudge"}});
        }
    }
}

}  // namespace

// A second call returns the port already bound. Binding happens under the listener lock, so two
// callers cannot both bind. If the configured TCP port is taken, port 0 lets the system pick one.
Result<std::uint16_t> SyncState::start_listening() {
    auto started = listener.with([&](ListenerState& ls) -> Result<std::uint16_t> {
        if (ls.listening) return ls.port;
        if (stopping_.load()) return fail(std::string(kSyncFailedToStart));
        std::error_code error;
        auto tcp = net::TcpListener::bind(ports.tcp, 128, error);
        if (!tcp) {
            error.clear();
            auto fallback = net::TcpListener::bind(0, 128, error);
            if (!fallback) return fail(std::string(net::kCouldntListenPrefix) + net::system_text(error));
            tcp.emplace(std::move(*fallback));
        }
        const std::uint16_t port = tcp->port();
        std::error_code udp_error;
        auto udp = net::UdpSocket::bind(ports.discovery, udp_error);
        // The discovery socket is optional: a failed bind records 0 and starts no responder
        // thread.
        std::uint16_t discovery_port = udp ? udp->port() : 0;
        // The threads are registered under threads_mutex_, the lock stop() uses when it swaps them
        // out for joining.
        std::lock_guard<std::mutex> lock(threads_mutex_);
        if (udp) {
            long_lived_.emplace_back([this, socket = std::move(*udp), port]() mutable {
                responder_loop(*this, std::move(socket), port);
            });
        }
        long_lived_.emplace_back([this, l = std::move(*tcp)]() mutable { accept_loop(*this, std::move(l)); });
        ls = ListenerState{true, port, discovery_port};
        return port;
    });
    // A poisoned listener lock is reported as a failure to start, not as its own error.
    if (!started && started.error() == kPoisoned) return fail(std::string(kSyncFailedToStart));
    return started;
}

// A separate mutex makes concurrent starts run one after another; a bind failure returns the
// system's text without trying another port.
Status SyncState::start_nudge_listener() {
    std::lock_guard<std::mutex> start_lock(nudge_start_mutex_);
    if (nudge_listener_started.load()) return ok_status();
    if (stopping_.load()) return fail(std::string(kSyncFailedToStart));
    std::error_code error;
    auto socket = net::UdpSocket::bind(ports.nudge, error);
    if (!socket) return fail(net::system_text(error));
    // The port is stored before the thread starts, so nudge_port_bound reports it as soon as this
    // returns.
    nudge_port_bound_.store(socket->port());
    std::lock_guard<std::mutex> lock(threads_mutex_);
    long_lived_.emplace_back([this, s = std::move(*socket)]() mutable { nudge_loop(*this, std::move(s)); });
    nudge_listener_started.store(true);
    return ok_status();
}

// The phone edition starts only the nudge listener; any other edition starts the TCP listener and
// discovery responder, passing on only a failure to listen.
Status SyncState::start_role_listeners() {
    if (edition() == Edition::Phone) return start_nudge_listener();
    auto port = start_listening();
    if (!port) return port.failure();
    return ok_status();
}

}  // namespace trekmoor::sync
