#include "platform/browser_shell.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "platform/system.hpp"

namespace trekmoor::platform {

namespace {

constexpr const char* kCookieName = "trekmoor_token";
constexpr const char* kTokenHeader = "X-Trekmoor-Token";
constexpr auto kKeepAlive = std::chrono::seconds(15);
// A request head longer than this is not one the interface sends.
constexpr std::size_t kMaxHead = 64u << 10;
constexpr int kReadTimeoutMs = 5000;
constexpr int kWriteTimeoutMs = 5000;

// Set by the handlers on the thread that serves a request when its answer refuses it: the
// connection then ends with the answer (its body may not have been read).
thread_local bool t_refused = false;

bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The value of one cookie in a Cookie header, or empty.
std::string cookie_value(const std::string& header, std::string_view name) {
    std::size_t pos = 0;
    while (pos < header.size()) {
        std::size_t end = header.find(';', pos);
        if (end == std::string::npos) end = header.size();
        std::string_view part(header.data() + pos, end - pos);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        std::size_t eq = part.find('=');
        if (eq != std::string_view::npos && part.substr(0, eq) == name) return std::string(part.substr(eq + 1));
        pos = end + 1;
    }
    return {};
}

void forbid(httplib::Response& res) {
    t_refused = true;
    res.status = 403;
    res.set_header("Connection", "close");
    res.set_content("Forbidden", "text/plain; charset=utf-8");
}

void refuse_call(httplib::Response& res, int status, const std::string& sentence) {
    t_refused = true;
    res.status = status;
    res.set_header("Connection", "close");
    res.set_content(Json(sentence).dump(), "application/json");
}

// A byte stream over an accepted socket that first hands out what was read ahead of it (the
// head, read by the HeadReader) and keeps what it reads beyond one request for the next.
class BufferedSocketStream final : public httplib::Stream {
public:
    BufferedSocketStream(int fd, std::string buffered) : fd_(fd), buffer_(std::move(buffered)) {}

    bool is_readable() const override { return pos_ < buffer_.size() || wait_for(POLLIN, kReadTimeoutMs); }
    bool is_writable() const override { return wait_for(POLLOUT, kWriteTimeoutMs); }

    ssize_t read(char* ptr, std::size_t size) override {
        if (pos_ >= buffer_.size()) {
            buffer_.clear();
            pos_ = 0;
            if (!wait_for(POLLIN, kReadTimeoutMs)) return -1;
            char chunk[16 * 1024];
            ssize_t n;
            do {
                n = ::recv(fd_, chunk, sizeof chunk, 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) return n;
            buffer_.assign(chunk, static_cast<std::size_t>(n));
        }
        const std::size_t n = std::min(size, buffer_.size() - pos_);
        std::memcpy(ptr, buffer_.data() + pos_, n);
        pos_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, std::size_t size) override {
        for (;;) {
            if (!wait_for(POLLOUT, kWriteTimeoutMs)) return -1;
            ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
            if (n >= 0) return n;
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
    socket_t socket() const override { return fd_; }

    // What was read beyond the request just served.
    std::string leftover() { return buffer_.substr(pos_); }

private:
    bool wait_for(short events, int timeout_ms) const {
        pollfd p{fd_, events, 0};
        int rc;
        do {
            rc = ::poll(&p, 1, timeout_ms);
        } while (rc < 0 && errno == EINTR);
        return rc > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }

    void address(bool remote, std::string& ip, int& port) const {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        const int rc = remote ? ::getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &len)
                              : ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        if (rc != 0 || addr.sin_family != AF_INET) return;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
        ip = text;
        port = ntohs(addr.sin_port);
    }

    int fd_;
    std::string buffer_;
    std::size_t pos_ = 0;
};

void close_connection(int fd) {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

// The HTTP library's worker pool, which the HeadReader may hand finished heads to for as long
// as the server runs.
struct PoolSlot {
    std::mutex mutex;
    httplib::TaskQueue* pool = nullptr;

    bool post(std::function<void()> job) {
        std::lock_guard lock(mutex);
        if (pool == nullptr) return false;
        pool->enqueue(std::move(job));
        return true;
    }
};

class Pool final : public httplib::TaskQueue {
public:
    Pool(std::shared_ptr<PoolSlot> slot, std::size_t threads) : inner_(threads), slot_(std::move(slot)) {
        std::lock_guard lock(slot_->mutex);
        slot_->pool = this;
    }
    void enqueue(std::function<void()> fn) override { inner_.enqueue(std::move(fn)); }
    void shutdown() override {
        {
            std::lock_guard lock(slot_->mutex);
            if (slot_->pool == this) slot_->pool = nullptr;
        }
        inner_.shutdown();
    }

private:
    httplib::ThreadPool inner_;
    std::shared_ptr<PoolSlot> slot_;
};

// Whether a request may be served: loopback Host, no foreign Origin, and the launch token.
// `set_cookie` is set when the token came in the query of a page request.
bool allowed(const httplib::Request& req, int listen_port, const std::string& token, bool& set_cookie) {
    const std::string port = std::to_string(listen_port);
    const std::string host = req.get_header_value("Host");
    if (host != "127.0.0.1:" + port && host != "localhost:" + port) return false;
    if (req.has_header("Origin")) {
        const std::string origin = req.get_header_value("Origin");
        if (origin != "http://" + host) return false;
    }
    if (req.has_header(kTokenHeader) && same_secret(req.get_header_value(kTokenHeader), token)) return true;
    if (same_secret(cookie_value(req.get_header_value("Cookie"), kCookieName), token)) return true;
    // Opening the printed URL: the token in the query of a page request sets the cookie.
    if (req.method == "GET" && req.has_param("token") && same_secret(req.get_param_value("token"), token)) {
        set_cookie = true;
        return true;
    }
    return false;
}

}  // namespace

// Reads request heads on one thread of its own, for every connection at once: a connection
// reaches a worker thread only once its head is complete. A connection that takes longer
// than the head time, sends a head too long to be one, or ends, is closed; when too many
// are waiting, the one waiting longest is closed.
class BrowserShell::HeadReader {
public:
    using Ready = std::function<void(int fd, std::string head)>;

    HeadReader(BrowserShellLimits limits, Ready ready) : limits_(limits), ready_(std::move(ready)) {
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = wake_;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
        thread_ = std::thread([this] { loop(); });
    }

    ~HeadReader() { stop(); }

    // Takes a connection whose next head is to be read; `buffered` holds what was already
    // read of it.
    void add(int fd, std::string buffered = {}) {
        {
            std::lock_guard lock(mutex_);
            if (!stopped_) {
                incoming_.emplace_back(fd, std::move(buffered));
                fd = -1;
            }
        }
        if (fd >= 0) {
            close_connection(fd);
            return;
        }
        notify();
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
            stopped_ = true;
        }
        notify();
        if (thread_.joinable()) thread_.join();
        for (auto& [fd, pending] : pending_) close_connection(fd);
        pending_.clear();
        for (auto& [fd, buffered] : incoming_) close_connection(fd);
        incoming_.clear();
        ::close(wake_);
        ::close(epoll_);
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        std::string buffer;
        Clock::time_point deadline;
        std::uint64_t order = 0;
    };

    void notify() {
        const std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
    }

    void drop(int fd) {
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        pending_.erase(fd);
        close_connection(fd);
    }

    void take_incoming() {
        std::vector<std::pair<int, std::string>> taken;
        {
            std::lock_guard lock(mutex_);
            taken.swap(incoming_);
        }
        for (auto& [fd, buffered] : taken) {
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
                close_connection(fd);
                continue;
            }
            while (pending_.size() >= limits_.waiting_heads && !pending_.empty()) {
                auto oldest = pending_.begin();
                for (auto it = pending_.begin(); it != pending_.end(); ++it)
                    if (it->second.order < oldest->second.order) oldest = it;
                drop(oldest->first);
            }
            pending_[fd] = Pending{std::move(buffered), Clock::now() + limits_.head_time, next_order_++};
            epoll_event ev{};
            ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
            ev.data.fd = fd;
            if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
                pending_.erase(fd);
                close_connection(fd);
                continue;
            }
            // What arrived before the connection was watched raises no edge: read it now.
            read_from(fd);
        }
    }

    // Reads what the connection has sent; hands it on once its head is complete.
    void read_from(int fd) {
        auto it = pending_.find(fd);
        if (it == pending_.end()) return;
        std::string& buffer = it->second.buffer;
        for (;;) {
            if (buffer.find("\r\n\r\n") != std::string::npos) {
                std::string head = std::move(buffer);
                ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
                pending_.erase(it);
                ready_(fd, std::move(head));
                return;
            }
            if (buffer.size() > kMaxHead) {
                drop(fd);
                return;
            }
            char chunk[4096];
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                buffer.append(chunk, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            drop(fd);  // ended, or failed
            return;
        }
    }

    void loop() {
        std::vector<epoll_event> events(64);
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stopped_) return;
            }
            take_incoming();
            // Close what is out of time; wait no longer than the next deadline.
            const auto now = Clock::now();
            auto next = now + std::chrono::seconds(60);
            std::vector<int> late;
            for (const auto& [fd, pending] : pending_) {
                if (pending.deadline <= now) {
                    late.push_back(fd);
                } else if (pending.deadline < next) {
                    next = pending.deadline;
                }
            }
            for (int fd : late) drop(fd);
            const auto wait_ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
            const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), static_cast<int>(wait_ms));
            for (int i = 0; i < n; ++i) {
                const int fd = events[static_cast<std::size_t>(i)].data.fd;
                if (fd == wake_) {
                    std::uint64_t count = 0;
                    (void)!::read(wake_, &count, sizeof count);
                    continue;
                }
                read_from(fd);
            }
        }
    }

    BrowserShellLimits limits_;
    Ready ready_;
    int epoll_ = -1;
    int wake_ = -1;
    std::mutex mutex_;
    bool stopped_ = false;
    std::vector<std::pair<int, std::string>> incoming_;
    std::map<int, Pending> pending_;  // touched by the reading thread only (and by stop() after it)
    std::uint64_t next_order_ = 0;
    std::thread thread_;
};

// The HTTP server with its connections handled here instead of by the library: every head is
// read by the HeadReader, and only a complete head takes a worker thread, which serves that
// one request and gives the connection back for the next head.
class BrowserShell::Server final : public httplib::Server {
public:
    explicit Server(BrowserShellLimits limits)
        : slot_(std::make_shared<PoolSlot>()),
          heads_(limits, [this](int fd, std::string head) {
              if (head.starts_with("GET /events")) {
                  serve_stream(fd, std::move(head));
              } else if (!slot_->post([this, fd, head = std::move(head)]() mutable { serve(fd, std::move(head)); })) {
                  close_connection(fd);
              }
          }) {
        new_task_queue = [slot = slot_] { return new Pool(slot, 16); };
    }

    ~Server() override { stop_reading_heads(); }

    // Stops taking heads, then waits for the event streams' threads (the shell has closed
    // their streams first).
    void stop_reading_heads() {
        heads_.stop();
        std::unique_lock lock(streams_mutex_);
        streams_done_.wait(lock, [&] { return stream_threads_ == 0; });
    }

private:
    // An event stream lasts as long as its page: it gets a thread of its own instead of one
    // of the workers, so open pages (every tab and window holds one) never leave calls
    // waiting for a worker. Beyond kMaxStreams the connection is closed (the page's event
    // source tries again later).
    static constexpr std::size_t kMaxStreams = 64;

    void serve_stream(int fd, std::string head) {
        {
            std::lock_guard lock(streams_mutex_);
            if (stream_threads_ >= kMaxStreams) {
                close_connection(fd);
                return;
            }
            ++stream_threads_;
        }
        std::thread([this, fd, head = std::move(head)]() mutable {
            serve(fd, std::move(head));
            std::lock_guard lock(streams_mutex_);
            --stream_threads_;
            streams_done_.notify_all();
        }).detach();
    }

    bool process_and_close_socket(socket_t sock) override {
        heads_.add(sock);
        return true;
    }

    void serve(int fd, std::string head) {
        BufferedSocketStream stream(fd, std::move(head));
        t_refused = false;
        bool closed = false;
        const bool ok = process_request(stream, /*close_connection=*/false, closed, nullptr);
        if (!ok || closed || t_refused || !is_running()) {
            close_connection(fd);
            return;
        }
        heads_.add(fd, stream.leftover());
    }

    std::shared_ptr<PoolSlot> slot_;
    std::mutex streams_mutex_;
    std::condition_variable streams_done_;
    std::size_t stream_threads_ = 0;
    HeadReader heads_;
};

// One open EventSource connection: events wait here until its server thread sends them.
struct BrowserShell::Stream {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::string> pending;
    bool closed = false;
};

BrowserShell::BrowserShell(Bridge& bridge, EventHub& events, AssetSource assets, std::string token,
                           BrowserShellLimits limits)
    : bridge_(bridge), events_(events), assets_(assets), token_(token.empty() ? random_hex(32) : std::move(token)),
      server_(std::make_unique<Server>(limits)) {
    auto& svr = *server_;
    svr.set_payload_max_length(kMaxCallBody);

    svr.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        bool set_cookie = false;
        if (!allowed(req, port_, token_, set_cookie)) {
            forbid(res);
            return httplib::Server::HandlerResponse::Handled;
        }
        if (set_cookie) {
            res.set_header("Set-Cookie", std::string(kCookieName) + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
        }
        // A call's body is read only when its length is stated and within the command's limit.
        if (req.method == "POST" && req.path.starts_with("/ipc/")) {
            const std::string command = req.path.substr(5);
            if (req.has_header("Transfer-Encoding") || !req.has_header("Content-Length")) {
                refuse_call(res, 411, "A call to Trekmoor must state the length of its arguments.");
                return httplib::Server::HandlerResponse::Handled;
            }
            const std::string length = req.get_header_value("Content-Length");
            const bool digits = !length.empty() && length.size() <= 19 &&
                                length.find_first_not_of("0123456789") == std::string::npos;
            if (!digits || std::stoull(length) > max_call_body(command)) {
                refuse_call(res, 413, std::string(kCallTooLarge));
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        // Answers go over loopback: compressing them only costs time. The HTTP library would
        // otherwise Brotli-compress every answer at its highest quality (tens of seconds for a
        // few megabytes of table rows), so it is never told that the client accepts it.
        const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header("Cache-Control", "no-store");
        return httplib::Server::HandlerResponse::Unhandled;
    });

    svr.Post(R"(/ipc/([a-z0-9_]+))", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string command = req.matches[1];
        Result<Json> args = parse_call_arguments(command, req.body);
        if (!args) {
            res.status = 422;
            res.set_content(Json(args.error()).dump(), "application/json");
            return;
        }
        Result<Json> result = bridge_.call_and_wait(command, std::move(*args));
        if (result.ok()) {
            res.status = 200;
            if (written_text(*result)) {
                // A written answer (a whole table) is sent from where it lies, not copied into
                // the response first.
                auto answer = std::make_shared<Json>(std::move(*result));
                const std::string_view bytes = *written_text(*answer);
                res.set_content_provider(
                    bytes.size(), "application/json",
                    [answer, bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                        return sink.write(bytes.data() + offset, length);
                    });
            } else {
                res.set_content(json_text(*result), "application/json");
            }
        } else {
            res.status = 422;
            res.set_content(Json(result.error()).dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
        }
    });

    svr.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
        auto stream = std::make_shared<Stream>();
        {
            std::lock_guard lock(streams_mutex_);
            streams_.insert(stream);
            stream->closed = stopping_;  // a stream that arrives while the shell stops ends at once
        }
        res.set_header("X-Accel-Buffering", "no");
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, stream, first = true](std::size_t, httplib::DataSink& sink) mutable {
                if (first) {
                    first = false;
                    const std::string hello = ": connected\n\n";
                    return sink.write(hello.data(), hello.size());
                }
                std::unique_lock lock(stream->mutex);
                stream->wake.wait_for(lock, kKeepAlive, [&] { return !stream->pending.empty() || stream->closed; });
                if (stream->closed || stopping_) return false;
                std::string chunk;
                if (stream->pending.empty()) {
                    chunk = ": keep-alive\n\n";
                } else {
                    while (!stream->pending.empty()) {
                        chunk += stream->pending.front();
                        stream->pending.pop_front();
                    }
                }
                lock.unlock();
                return sink.write(chunk.data(), chunk.size());
            },
            [this, stream](bool) {
                std::lock_guard lock(streams_mutex_);
                streams_.erase(stream);
            });
    });

    svr.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        auto asset = assets_.find(req.path);
        if (!asset) {
            res.status = 404;
            if (assets_.size() == 0) {
                res.set_content("The interface was not built into this copy of Trekmoor.", "text/plain; charset=utf-8");
            } else {
                res.set_content("Not found", "text/plain; charset=utf-8");
            }
            return;
        }
        res.set_header("Content-Security-Policy", content_security_policy(origin()));
        res.set_content(std::move(asset->body), asset->content_type.c_str());
    });

    subscription_ = events_.subscribe([this](const std::string& channel, const Json& payload) { broadcast(channel, payload); });
}

BrowserShell::~BrowserShell() {
    events_.unsubscribe(subscription_);
    stop();
}

void BrowserShell::broadcast(const std::string& channel, const Json& payload) {
    std::string message = "event: " + channel + "\ndata: " +
                          payload.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n\n";
    std::lock_guard lock(streams_mutex_);
    for (const auto& stream : streams_) {
        {
            std::lock_guard stream_lock(stream->mutex);
            stream->pending.push_back(message);
        }
        stream->wake.notify_all();
    }
}

Result<int> BrowserShell::bind(int port) {
    if (port < 0 || port > 65535) return fail("The port must be between 0 and 65535.");
    int bound = 0;
    if (port == 0) {
        bound = server_->bind_to_any_port("127.0.0.1");
    } else {
        bound = server_->bind_to_port("127.0.0.1", port) ? port : -1;
    }
    if (bound <= 0) return fail("Couldn't listen on 127.0.0.1 port " + std::to_string(port) + ".");
    port_ = bound;
    return bound;
}

void BrowserShell::run() {
    phase_ = 1;
    if (!stopping_) server_->listen_after_bind();
    phase_ = 2;
}

void BrowserShell::stop() {
    stopping_ = true;
    {
        std::lock_guard lock(streams_mutex_);
        for (const auto& stream : streams_) {
            {
                std::lock_guard stream_lock(stream->mutex);
                stream->closed = true;
            }
            stream->wake.notify_all();
        }
    }
    // The server only stops once it is listening: keep asking while run() is under way.
    while (phase_ == 1) {
        server_->stop();
        if (phase_ != 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    server_->stop_reading_heads();
}

std::string BrowserShell::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string BrowserShell::url() const { return origin() + "/?token=" + token_; }

}  // namespace trekmoor::platform
