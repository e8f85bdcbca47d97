// A real trekmoor process for two-process sync tests: `trekmoor --serve --port 0` on its
// own data folder, configuration and runtime folders, called through its browser shell
// (POST /ipc/<command> with the launch token) and listened to on GET /events. The process
// is killed and reaped when the object goes, also when a test fails.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../support/child_env.hpp"
#include "core/json.hpp"

extern char** environ;

namespace trekmoor::sync::testing {

namespace fs = std::filesystem;

class Served {
public:
    // Settings for the spawned process: `sync_port_base` becomes `--sync-port-base`, `phone` adds
    // `--edition phone`, `name` is passed as COMPUTERNAME, and each `extra_env` pair is added to
    // the child's environment.
    struct Options {
        bool phone = false;
        std::uint16_t sync_port_base = 0;
        std::string name;                              // the device name (COMPUTERNAME)
        std::map<std::string, std::string> extra_env;  // e.g. the clock offset
    };

    // `root` holds data/, config/ and runtime/; starting again on the same root reopens
    // the same data.
    Served(const fs::path& root, Options options) : root_(root), options_(std::move(options)) { start(); }
    // Runs `stop()`, so the process is killed and reaped when a test unwinds on failure.
    ~Served() { stop(); }
    Served(const Served&) = delete;
    Served& operator=(const Served&) = delete;

    // Safe to call more than once: each step resets its handle to -1. The reader thread's GET
    // /events ends once the server process is gone, so it is joined only after the kill; joining
    // first would block for up to its one-hour read timeout.
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (out_ >= 0) {
            ::close(out_);
            out_ = -1;
        }
        if (events_thread_.joinable()) events_thread_.join();
    }

    // Status and parsed body of POST /ipc/<command> (status 0 when there was no answer).
    std::pair<int, Json> call(const std::string& command, const Json& args = Json::object()) {
        // A fresh client per call, on the port learned from the printed URL.
        httplib::Client client("127.0.0.1", port_);
        // Two minutes, so that long commands such as a full sync can finish before the read gives
        // up.
        client.set_read_timeout(120, 0);
        auto res = client.Post(("/ipc/" + command).c_str(), httplib::Headers{{"X-Trekmoor-Token", token_}}, args.dump(),
                               "application/json");
        // No response at all (refused connection or timeout) gives status 0 and a null Json.
        if (!res) return {0, Json()};
        // An empty body becomes a null Json instead of a parse failure.
        return {res->status, res->body.empty() ? Json() : Json::parse(res->body)};
    }
    // A command that must succeed.
    Json ok(const std::string& command, const Json& args = Json::object()) {
        auto [status, body] = call(command, args);
        // Status 0 here means the process could not be reached; the body dump is "null" in that
        // case.
        if (status != 200) throw std::runtime_error(command + " answered " + std::to_string(status) + ": " + body.dump());
        return body;
    }
    void execute(const std::string& sql, const Json& params = Json::array()) {
        // `db_execute` takes a list of statements; this wraps a single statement with its
        // parameters into a one-element list.
        ok("db_execute", Json{{"statements", Json::array({Json{{"sql", sql}, {"params", params}}})}});
    }
    Json select(const std::string& sql, const Json& params = Json::array()) {
        return ok("db_select", Json{{"sql", sql}, {"params", params}});
    }
    Json one(const std::string& sql) {
        Json rows = select(sql);
        if (rows.empty()) return Json("<none>");
        return rows[0].begin().value();
    }

    // "sync" events received on GET /events since start, in order.
    std::vector<Json> events() {
        // Returns a copy under the lock, because the reader thread appends to `events_`
        // concurrently.
        std::lock_guard<std::mutex> lock(events_mutex_);
        return events_;
    }
    // Waits until at least `count` "sync" events arrived (false after 30 seconds).
    bool wait_for_events(std::size_t count) {
        std::unique_lock<std::mutex> lock(events_mutex_);
        // The predicate is checked under the lock before waiting, so this returns true at once if
        // enough events already arrived.
        return events_changed_.wait_for(lock, std::chrono::seconds(30), [&] { return events_.size() >= count; });
    }

    const fs::path& data_dir() const { return data_dir_; }
    pid_t pid() const { return pid_; }
    const fs::path& root() const { return root_; }

private:
    void start() {
        data_dir_ = root_ / "data";
        int fds[2];
        // Both ends are close-on-exec; the duplicate made onto fd 1 by the spawn action has that
        // flag cleared, so stdout is the only end that reaches the child.
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        std::vector<std::string> args = {TREKMOOR_BIN, "--serve", "--port", "0", "--data-dir", data_dir_.string(),
                                         "--sync-port-base", std::to_string(options_.sync_port_base),
                                         "--discovery-targets", "127.0.0.1"};
        if (options_.phone) {
            args.push_back("--edition");
            args.push_back("phone");
        }
        // COMPUTERNAME carries the device name the process reports.
        std::vector<std::string> set = {"COMPUTERNAME=" + options_.name};
        for (const auto& [k, v] : options_.extra_env) set.push_back(k + "=" + v);
        std::vector<std::string> env_text =
            test_support::isolated_environment(root_, set, {"TREKMOOR_SYNC_CLOCK_OFFSET_MS"});
        // `argv` and `envp` hold raw pointers into `args` and `env_text`, which must stay alive
        // until `posix_spawn` returns.
        std::vector<char*> argv, envp = test_support::pointers(env_text);
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
        // `pid_` is reset so that `stop()` never signals a process id that was not spawned.
        if (rc != 0) {
            pid_ = -1;
            throw std::runtime_error("spawn failed");
        }
        read_url();
        // Started only after `read_url`, because the reader needs `port_` and `token_`.
        events_thread_ = std::thread([this] { read_events(); });
        // The event stream is open once a first byte arrived; wait for the subscription.
        std::unique_lock<std::mutex> lock(events_mutex_);
        // Released by the first chunk of the stream, or by the reader ending; after 30 seconds the
        // constructor goes on without reporting a timeout.
        events_changed_.wait_for(lock, std::chrono::seconds(30), [&] { return events_open_; });
    }

    void read_url() {
        std::string buffer;
        // Captures the port and the lowercase hex token from the line the server prints.
        const std::regex line(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))");
        for (;;) {
            pollfd p{out_, POLLIN, 0};
            // Each poll waits up to 60 seconds for more output before giving up.
            if (::poll(&p, 1, 60000) <= 0) throw std::runtime_error("no URL printed");
            char chunk[512];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) throw std::runtime_error("ended before printing its URL");
            buffer.append(chunk, static_cast<std::size_t>(n));
            std::smatch m;
            // A match is accepted only once a newline follows it, so a partly read token is not
            // taken: a buffer ending "…?token=ab" waits for the rest of the line.
            if (std::regex_search(buffer, m, line) &&
                buffer.find('\n', static_cast<std::size_t>(m.position(0))) != std::string::npos) {
                port_ = std::stoi(m[1]);
                token_ = m[2];
                return;
            }
        }
    }

    // Reads the EventSource stream until the process ends.
    void read_events() {
        httplib::Client client("127.0.0.1", port_);
        // One hour, since the stream may stay silent for long stretches between events.
        client.set_read_timeout(3600, 0);
        std::string pending;
        (void)client.Get("/events", httplib::Headers{{"X-Trekmoor-Token", token_}}, [&](const char* data, size_t size) {
            std::lock_guard<std::mutex> lock(events_mutex_);
            events_open_ = true;
            pending.append(data, size);
            std::size_t end;
            // Server-sent events end with a blank line. `pending` keeps an incomplete tail across
            // chunks until its "\n\n" arrives.
            while ((end = pending.find("\n\n")) != std::string::npos) {
                const std::string block = pending.substr(0, end);
                pending.erase(0, end + 2);
                std::string channel, payload;
                std::size_t start = 0;
                // Uses `<=` so the last line of a block, which has no trailing newline, is still
                // read; e.g. "event: sync\ndata: {…}" gives channel "sync" and that payload.
                while (start <= block.size()) {
                    std::size_t nl = block.find('\n', start);
                    if (nl == std::string::npos) nl = block.size();
                    const std::string l = block.substr(start, nl - start);
                    if (l.rfind("event: ", 0) == 0) channel = l.substr(7);
                    // Several data lines are joined with no separator between them.
                    if (l.rfind("data: ", 0) == 0) payload += l.substr(6);
                    start = nl + 1;
                }
                // Only "sync" events with a payload are kept; comment lines and other channels are
                // dropped.
                if (channel == "sync" && !payload.empty()) events_.push_back(Json::parse(payload));
            }
            events_changed_.notify_all();
            return true;
        });
        // Reached when the stream ends or fails; marking it open keeps `start()` from waiting the
        // full 30 seconds.
        std::lock_guard<std::mutex> lock(events_mutex_);
        events_open_ = true;
        events_changed_.notify_all();
    }

    fs::path root_;
    Options options_;
    fs::path data_dir_;
    pid_t pid_ = -1;
    int out_ = -1;
    int port_ = 0;
    std::string token_;
    std::thread events_thread_;
    std::mutex events_mutex_;
    std::condition_variable events_changed_;
    // Set by the reader thread under `events_mutex_`; `start()` waits on it.
    bool events_open_ = false;
    // Guarded by `events_mutex_`; filled only by the reader thread.
    std::vector<Json> events_;
};

}  // namespace trekmoor::sync::testing
