// A real trekmoor process in the browser shell for two-process tests: started with its own
// data folder, driven through POST /ipc/<command> with its launch token, and stopped
// (SIGTERM, then SIGKILL) when the handle goes, also when a test fails.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../support/child_env.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace trekmoor::sync::testing {

// A port base N whose TCP N and UDP N+1, N+2 could all be bound a moment ago.
inline std::uint16_t free_port_base() {
    // Seeded with the pid so that test processes running side by side draw different bases.
    static std::mt19937 random(static_cast<unsigned>(::getpid()));
    for (int attempt = 0; attempt < 200; ++attempt) {
        // Bases fall in 20000–49999, so base+2 always fits in 16 bits.
        const auto base = static_cast<std::uint16_t>(20000 + random() % 30000);
        bool ok = true;
        std::vector<int> fds;
        // i = 0 binds TCP on base, i = 1 and 2 bind UDP on base+1 and base+2; the loop stops at
        // the first failed bind.
        for (int i = 0; i < 3 && ok; ++i) {
            int fd = ::socket(AF_INET, i == 0 ? SOCK_STREAM : SOCK_DGRAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<std::uint16_t>(base + i));
            a.sin_addr.s_addr = htonl(INADDR_ANY);
            ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
            fds.push_back(fd);
        }
        // Every socket is closed before returning, so the ports are only known free at that
        // moment; the spawned process binds them later.
        for (int fd : fds) ::close(fd);
        if (ok) return base;
    }
    // 0 after 200 bases that could not all be bound.
    return 0;
}

class Process {
public:
    Process(const std::string& exe, std::vector<std::string> args) {
        // The account's folders of this process, beside its data folder so that a restart on
        // the same data folder finds the same account (its key protection among them).
        std::filesystem::path account;
        // For "--data-dir /tmp/x/a" the account folder is "/tmp/x/a-account". It is not stored in
        // `account_`, so it survives `stop()` and a restart on the same data folder finds it
        // again.
        for (std::size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "--data-dir") account = args[i + 1] + "-account";
        if (account.empty()) {
            std::string pattern = (std::filesystem::temp_directory_path() / "trekmoor-account-XXXXXX").string();
            // On failure nothing is spawned: `pid_` stays -1 and `started()` is false.
            if (::mkdtemp(pattern.data()) == nullptr) return;
            account = account_ = pattern;
        }
        std::vector<std::string> env_text = test_support::isolated_environment(account);
        std::vector<char*> envp = test_support::pointers(env_text);
        std::vector<char*> argv;
        // Everything `execve` needs is built before `fork`, so the child only calls dup2, close,
        // execve and _exit.
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        // In the child: the pipe's write end becomes stdout, and both original ends are closed
        // before exec.
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            ::execve(exe.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // The first line of its output is the URL with the token.
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Polls in 200 ms steps so the 30-second deadline is rechecked even when the child prints
        // nothing.
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char buffer[512];
            ssize_t n = ::read(out[0], buffer, sizeof(buffer));
            // End of file or a read error stops the wait; the URL is then parsed from whatever
            // arrived.
            if (n <= 0) break;
            line.append(buffer, static_cast<std::size_t>(n));
        }
        // The read end stays open for the process's lifetime, so the child's later writes to
        // stdout do not fail with a broken pipe.
        out_fd_ = out[0];
        const std::string prefix = "http://127.0.0.1:";
        auto at = line.find(prefix);
        auto token_at = line.find("?token=");
        if (at == std::string::npos || token_at == std::string::npos) return;
        port_ = static_cast<std::uint16_t>(std::stoi(line.substr(at + prefix.size())));
        token_ = line.substr(token_at + 7);
        token_ = token_.substr(0, token_.find_first_of("\r\n"));
    }
    ~Process() { stop(); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return port_ != 0 && !token_.empty(); }

    // Sends SIGTERM first and checks up to 500 times at 10 ms, about 5 seconds, before falling
    // back to SIGKILL. Only a temporary account folder made by the constructor is removed.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 500; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (out_fd_ >= 0) ::close(out_fd_);
        out_fd_ = -1;
        if (!account_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(account_, ignored);
            account_.clear();
        }
    }

    // Calls a command: its JSON result, or its error text.
    Result<Json> call(const std::string& command, const Json& args = Json::object()) {
        const std::string body = args.dump();
        // Plain HTTP over a raw socket. `Connection: close` makes the server close the connection
        // after answering, which ends the recv loop below.
        std::string request = "POST /ipc/" + command + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                              "\r\nX-Trekmoor-Token: " + token_ +
                              "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port_);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
            ::close(fd);
            return fail("could not connect to the process");
        }
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string response;
        char buffer[4096];
        for (;;) {
            ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
            if (n <= 0) break;
            response.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        auto head_end = response.find("\r\n\r\n");
        if (head_end == std::string::npos) return fail("no HTTP response");
        // Expects a status line such as "HTTP/1.1 200 OK", where the three-digit code starts at
        // offset 9.
        const std::string status = response.substr(9, 3);
        std::string payload = response.substr(head_end + 4);
        if (response.find("Transfer-Encoding: chunked") != std::string::npos) payload = unchunk(payload);
        Json value = Json::parse(payload, nullptr, false);
        if (status == "200") return value;
        // A 422 whose body is a JSON string carries the command's own error text.
        if (status == "422" && value.is_string()) return fail(value.get<std::string>());
        return fail("HTTP " + status + ": " + payload);
    }

    std::uint16_t port() const { return port_; }
    const std::string& token() const { return token_; }

    Json rows(const std::string& sql, Json params = Json::array()) {
        auto r = call("db_select", Json{{"sql", sql}, {"params", std::move(params)}});
        // A failed query records a gtest failure, then returns an empty array so the test can
        // continue.
        EXPECT_TRUE(r) << (r ? "" : r.error());
        return r ? *r : Json::array();
    }

private:
    // Each chunk is "<hex size>\r\n<data>\r\n"; a size of 0 ends the body. For example,
    // "5\r\nhello\r\n0\r\n\r\n" gives "hello".
    static std::string unchunk(const std::string& body) {
        std::string out;
        std::size_t at = 0;
        while (at < body.size()) {
            auto line_end = body.find("\r\n", at);
            if (line_end == std::string::npos) break;
            const std::size_t size = std::stoul(body.substr(at, line_end - at), nullptr, 16);
            if (size == 0) break;
            out += body.substr(line_end + 2, size);
            at = line_end + 2 + size + 2;
        }
        return out;
    }

    std::filesystem::path account_;  // removed with the process: one made for it alone
    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::uint16_t port_ = 0;
    std::string token_;
};

// The event stream of a process (GET /events), read as raw text.
class EventStream {
public:
    explicit EventStream(const Process& process) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(process.port());
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // On a failed connect, `connected_` stays false and the socket is closed by the
        // destructor.
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) return;
        const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(process.port()) +
                                    "\r\nX-Trekmoor-Token: " + process.token() + "\r\nAccept: text/event-stream\r\n\r\n";
        ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
        // Waits up to 20 seconds for the text ": connected" in the stream, which also contains the
        // HTTP response head.
        connected_ = wait_for(": connected", std::chrono::seconds(20));
    }
    ~EventStream() {
        if (fd_ >= 0) ::close(fd_);
    }
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;
    bool connected() const { return connected_; }

    // Reads until the text seen so far, from offset `from` on, contains `needle` (true) or
    // `limit` passes.
    bool wait_for(const std::string& needle, std::chrono::milliseconds limit, std::size_t from = 0) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (seen_.find(needle, from) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            // A poll timeout or interruption just loops, and the deadline check above then
            // decides.
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[1024];
            ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
            // Returns false when the server closes the stream or the read fails.
            if (n <= 0) return false;
            seen_.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
    // Everything received so far, HTTP response head included, never trimmed.
    const std::string& seen() const { return seen_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    std::string seen_;
};

}  // namespace trekmoor::sync::testing
