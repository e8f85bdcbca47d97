/*
 * Runs the host program as a child in serve mode and talks to it over loopback HTTP. The
 * constructor reads the port and token from the child's output, then starts a thread that holds a
 * GET /events stream open and splits it into channel and payload events. events_, transcript_ and
 * the open and ended flags are shared with the test's thread under events_mutex_, and
 * events_changed_ wakes its waits. Commands go out as POST /ipc/<command> with the token header
 * through call, which result, ok, execute, select, one and rows build on. EventStream marks an
 * offset in the transcript, so a test sees only text that came after it.
 */
#include "support/host.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>
#include <stdexcept>

namespace trekmoor::test_support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char* const kTokenHeader = "X-Trekmoor-Token";

// An empty body becomes null, and a body that is not JSON becomes a JSON string of its text, so
// plain error messages reach result as strings.
Json parse_body(const std::string& body) {
    if (body.empty()) return Json();
    Json value = Json::parse(body, nullptr, false);
    return value.is_discarded() ? Json(body) : value;
}

}  // namespace

Host::Host(const fs::path& root, Options options) : root_(root), options_(std::move(options)) {
    data_dir_ = root_ / "data";
    // A test that sets the clock offset starts the test build of the host, the only one that
    // reads it.
    const bool test_build = options_.extra_env.contains("TREKMOOR_SYNC_CLOCK_OFFSET_MS");
    // Port 0 is passed here, and the port actually used is taken from the printed address.
    std::vector<std::string> args = {test_build ? TREKMOOR_TESTING_BIN : TREKMOOR_BIN, "--serve", "--port", "0", "--data-dir", data_dir_.string()};
    // A nonzero sync port base also limits discovery to 127.0.0.1.
    if (options_.sync_port_base != 0) {
        args.insert(args.end(), {"--sync-port-base", std::to_string(options_.sync_port_base), "--discovery-targets",
                                 "127.0.0.1"});
    }
    if (options_.phone) args.insert(args.end(), {"--edition", "phone"});
    std::vector<std::string> set;
    if (!options_.name.empty()) set.push_back("COMPUTERNAME=" + options_.name);
    for (const auto& [name, value] : options_.extra_env) set.push_back(name + "=" + value);
    // The clock offset reaches a host only when a test sets it.
    child_ = std::make_unique<Child>(args, isolated_environment(root_, set, {"TREKMOOR_SYNC_CLOCK_OFFSET_MS"}));
    // read_address blocks until the address line appears. The event thread uses port_ and token_,
    // so it can start only after that.
    read_address();
    events_thread_ = std::thread([this] { read_events(); });
    // The stream is open once its first bytes arrived: wait for the subscription, so that no
    // event of the test's first steps is missed.
    std::unique_lock<std::mutex> lock(events_mutex_);
    // The wait ends after 30 s even if nothing arrived; read_events also sets events_open_ when
    // its request fails, so a failed connection does not wait out the full 30 s.
    events_changed_.wait_for(lock, 30s, [&] { return events_open_; });
}

Host::Host(const fs::path& root) : Host(root, Options{}) {}

Host::~Host() { stop(); }

void Host::stop() {
    // The child is stopped before the join, because the event thread's GET returns only when the
    // connection closes or its hour-long read timeout passes.
    if (child_) child_->stop(10s);
    if (events_thread_.joinable()) events_thread_.join();
}

bool Host::running() { return child_ && child_->running(); }

pid_t Host::pid() const { return child_ ? child_->pid() : -1; }

void Host::read_address() {
    const std::regex address(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))");
    // Output lines that do not match the address are skipped; a child that prints nothing for 60 s
    // makes the constructor throw.
    for (;;) {
        auto line = child_->line(60s);
        if (!line) throw std::runtime_error("the host printed no address");
        std::smatch m;
        if (std::regex_search(*line, m, address)) {
            port_ = static_cast<std::uint16_t>(std::stoi(m[1]));
            token_ = m[2];
            return;
        }
    }
}

void Host::read_events() {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(3600, 0);
    std::string pending;
    (void)client.Get("/events", httplib::Headers{{kTokenHeader, token_}}, [&](const char* data, size_t size) {
        std::lock_guard<std::mutex> lock(events_mutex_);
        events_open_ = true;
        transcript_.append(data, size);
        pending.append(data, size);
        std::size_t end;
        while ((end = pending.find("\n\n")) != std::string::npos) {
            const std::string block = pending.substr(0, end);
            pending.erase(0, end + 2);
            std::string channel, payload;
            std::size_t start = 0;
            // The condition start <= size also reads a last line with no newline. The channel
            // comes from the last event line, and data lines are joined without separators.
            while (start <= block.size()) {
                std::size_t nl = block.find('\n', start);
                if (nl == std::string::npos) nl = block.size();
                const std::string l = block.substr(start, nl - start);
                if (l.rfind("event: ", 0) == 0) channel = l.substr(7);
                if (l.rfind("data: ", 0) == 0) payload += l.substr(6);
                start = nl + 1;
            }
            // Blocks lacking either part are dropped; a payload that is not JSON is kept as a
            // discarded value.
            if (!channel.empty() && !payload.empty()) events_.emplace_back(channel, Json::parse(payload, nullptr, false));
        }
        events_changed_.notify_all();
        return true;
    });
    // However the stream ends, both flags are set and waiters are woken, so text waits stop early
    // instead of running to their limit.
    std::lock_guard<std::mutex> lock(events_mutex_);
    events_open_ = true;
    events_ended_ = true;
    events_changed_.notify_all();
}

std::pair<int, Json> Host::call(const std::string& command, const Json& args) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(120, 0);
    auto res = client.Post(("/ipc/" + command).c_str(), httplib::Headers{{kTokenHeader, token_}}, args.dump(),
                           "application/json");
    // No response at all, such as a refused connection or a timeout, gives status 0 with a null
    // body.
    if (!res) return {0, Json()};
    return {res->status, parse_body(res->body)};
}

Result<Json> Host::result(const std::string& command, const Json& args) {
    auto [status, body] = call(command, args);
    if (status == 200) return body;
    // A 422 with a string body carries the command's own failure message; any other status is
    // reported with its code and body.
    if (status == 422 && body.is_string()) return fail(body.get<std::string>());
    if (status == 0) return fail("no answer from the host to " + command);
    return fail("HTTP " + std::to_string(status) + ": " + body.dump());
}

Json Host::ok(const std::string& command, const Json& args) {
    auto [status, body] = call(command, args);
    if (status != 200) throw std::runtime_error(command + " answered " + std::to_string(status) + ": " + body.dump());
    return body;
}

void Host::execute(const std::string& sql, const Json& params) {
    // Wraps the single statement in the statements list that db_execute takes.
    ok("db_execute", Json{{"statements", Json::array({Json{{"sql", sql}, {"params", params}}})}});
}

Json Host::select(const std::string& sql, const Json& params) {
    return ok("db_select", Json{{"sql", sql}, {"params", params}});
}

Json Host::one(const std::string& sql) {
    Json rows = select(sql);
    if (rows.empty()) return Json("<none>");
    return rows[0].begin().value();
}

Json Host::rows(const std::string& sql, const Json& params) {
    auto r = result("db_select", Json{{"sql", sql}, {"params", params}});
    // A failure is recorded as a nonfatal test failure and yields an empty array, so the test goes
    // on.
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? *r : Json::array();
}

std::string Host::raw(const std::string& bytes) {
    // Sends the bytes with no HTTP client and collects everything the host sends back until it
    // closes, errors, or stays silent for 60 s. A refused connection or partial send gives an
    // empty string.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "";
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port_);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string out;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 60000) <= 0) break;
            char chunk[4096];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            out.append(chunk, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return out;
}

std::string Host::head(const std::string& command, std::size_t length) const {
    // The caller states the Content-Length, so it may differ from the body later sent through raw.
    return "POST /ipc/" + command + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n" + kTokenHeader +
           ": " + token_ + "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

std::vector<Json> Host::events(const std::string& channel) {
    std::lock_guard<std::mutex> lock(events_mutex_);
    std::vector<Json> out;
    for (const auto& [c, payload] : events_)
        if (c == channel) out.push_back(payload);
    return out;
}

bool Host::wait_for_events(std::size_t count, const std::string& channel) {
    std::unique_lock<std::mutex> lock(events_mutex_);
    // Counts the channel's events again on each wake-up and gives up after 30 s.
    return events_changed_.wait_for(lock, 30s, [&] {
        std::size_t n = 0;
        for (const auto& e : events_) n += e.first == channel ? 1 : 0;
        return n >= count;
    });
}

std::string Host::transcript() {
    std::lock_guard<std::mutex> lock(events_mutex_);
    return transcript_;
}

bool Host::wait_for_text(const std::string& needle, std::chrono::milliseconds limit, std::size_t from) {
    std::unique_lock<std::mutex> lock(events_mutex_);
    return events_changed_.wait_for(lock, limit, [&] {
        // The wait also stops when the stream has ended, and the check after it decides the
        // answer. An ended stream returns false unless the text is there, and a from beyond the
        // transcript's end never matches.
        return (from <= transcript_.size() && transcript_.find(needle, from) != std::string::npos) || events_ended_;
    }) && from <= transcript_.size() && transcript_.find(needle, from) != std::string::npos;
}

bool Host::events_open() {
    std::lock_guard<std::mutex> lock(events_mutex_);
    return events_open_ && !events_ended_;
}

// start_ is the transcript length at construction, so seen and wait_for count only text from then
// on; connected_ records whether the stream was open at that moment.
EventStream::EventStream(Host& host) : host_(host), start_(host.transcript().size()), connected_(host.events_open()) {}

bool EventStream::wait_for(const std::string& needle, std::chrono::milliseconds limit, std::size_t from) {
    // from counts from start_, so 0 searches all text since this stream was made.
    return host_.wait_for_text(needle, limit, start_ + from);
}

std::string EventStream::seen() const { return host_.transcript().substr(start_); }

}  // namespace trekmoor::test_support
