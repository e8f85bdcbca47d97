// The browser shell: the interface and the command bridge over loopback HTTP, for machines
// without a display and for end-to-end tests.
//
// It listens on 127.0.0.1 only. Every request must carry the launch token: opening
// /?token=TOKEN sets it as an HttpOnly, SameSite=Strict cookie, and later requests carry that
// cookie or the header X-Trekmoor-Token. The Host header must name the loopback address and
// port it listens on, and an Origin header, when present, must be that same origin; anything
// else is answered 403 and nothing runs.
//
//   GET  /, /index.html, /assets/...   the embedded interface, with the content security policy
//   POST /ipc/<command>                arguments as a JSON object: 200 with the JSON result,
//                                      422 with the error text as a JSON string
//   GET  /events                       EventSource stream: "event: <channel>", "data: <JSON>"
//
// A call's body must say its length and stay within the command's limit (max_call_body):
// 411 or 413 with a sentence otherwise. A refused request (403, 411, 413) ends its
// connection.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "core/commands.hpp"
#include "core/events.hpp"
#include "core/result.hpp"
#include "platform/assets.hpp"

namespace trekmoor::platform {

// How long a client may take to send a request's head, and how many connections may be
// sending theirs at once. Heads are read off the worker threads, so clients that never finish
// theirs (a web page can open such connections to a loopback port) cannot keep authorised
// calls waiting; when more than `waiting_heads` are being read, the oldest is closed.
struct BrowserShellLimits {
    std::chrono::milliseconds head_time{10000};
    std::size_t waiting_heads = 256;
};

class BrowserShell {
public:
    // `token` empty: a fresh random token.
    BrowserShell(Bridge& bridge, EventHub& events, AssetSource assets, std::string token = {},
                 BrowserShellLimits limits = {});
    ~BrowserShell();
    BrowserShell(const BrowserShell&) = delete;
    BrowserShell& operator=(const BrowserShell&) = delete;

    // Binds 127.0.0.1:`port` (0: any free port). Answers the port bound.
    Result<int> bind(int port);
    // Serves until stop(); call after bind().
    void run();
    // Ends run() and every open event stream. Safe from any thread.
    void stop();

    int port() const { return port_; }
    const std::string& token() const { return token_; }
    // http://127.0.0.1:PORT/?token=TOKEN
    std::string url() const;
    // http://127.0.0.1:PORT
    std::string origin() const;

private:
    class Server;
    class HeadReader;
    struct Stream;
    void broadcast(const std::string& channel, const Json& payload);

    Bridge& bridge_;
    EventHub& events_;
    AssetSource assets_;
    std::string token_;
    int port_ = 0;
    int subscription_ = 0;
    std::unique_ptr<Server> server_;

    std::mutex streams_mutex_;
    std::set<std::shared_ptr<Stream>> streams_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> phase_{0};  // 0: run() not entered, 1: in run(), 2: run() returned
};

}  // namespace trekmoor::platform
