#include "platform/browser_shell.hpp"

#include <httplib.h>

#include <chrono>
#include <thread>

#include "platform/system.hpp"

namespace trekmoor::platform {

namespace {

constexpr const char* kCookieName = "trekmoor_token";
constexpr const char* kTokenHeader = "X-Trekmoor-Token";
constexpr std::size_t kMaxBody = 256u << 20;
constexpr auto kKeepAlive = std::chrono::seconds(15);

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
    res.status = 403;
    res.set_content("Forbidden", "text/plain; charset=utf-8");
}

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

// One open EventSource connection: events wait here until its server thread sends them.
struct BrowserShell::Stream {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::string> pending;
    bool closed = false;
};

BrowserShell::BrowserShell(Bridge& bridge, EventHub& events, AssetSource assets, std::string token)
    : bridge_(bridge), events_(events), assets_(assets), token_(token.empty() ? random_hex(32) : std::move(token)),
      server_(std::make_unique<httplib::Server>()) {
    auto& svr = *server_;
    // Event streams hold a thread each, so leave room beside them for calls.
    svr.new_task_queue = [] { return new httplib::ThreadPool(16); };
    svr.set_payload_max_length(kMaxBody);
    svr.set_keep_alive_max_count(1000);

    svr.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        bool set_cookie = false;
        if (!allowed(req, port_, token_, set_cookie)) {
            forbid(res);
            return httplib::Server::HandlerResponse::Handled;
        }
        if (set_cookie) {
            res.set_header("Set-Cookie", std::string(kCookieName) + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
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
        Json args = Json::object();
        if (!req.body.empty()) {
            args = Json::parse(req.body, nullptr, /*allow_exceptions=*/false);
            if (args.is_discarded()) {
                res.status = 422;
                res.set_content(Json("The arguments of " + command + " aren't valid JSON.").dump(), "application/json");
                return;
            }
        }
        Result<Json> result = bridge_.call_and_wait(command, std::move(args));
        if (result.ok()) {
            res.status = 200;
            res.set_content(result->dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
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
}

std::string BrowserShell::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string BrowserShell::url() const { return origin() + "/?token=" + token_; }

}  // namespace trekmoor::platform
