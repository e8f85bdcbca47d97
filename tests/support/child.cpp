/*
 * Starts test programs with posix_spawn, with their standard output on a close-on-exec pipe, and
 * tracks each one by its pid until it is reaped. The pipe's read end feeds line(), which keeps
 * partial reads in buffer_ until a newline arrives. reap() and reaped_now() store the wait status
 * in ended_ and set pid_ to -1; later calls to kill_now, wait or stop see that and answer with the
 * stored Ending. The destructor kills and reaps a child that is still alive.
 */
#include "support/child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <thread>

extern char** environ;

namespace trekmoor::test_support {

namespace fs = std::filesystem;

std::vector<std::string> account_folders(const fs::path& root) {
    const fs::path home = root / "home";
    const std::vector<std::pair<std::string, fs::path>> folders = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", root / "config"},
        {"XDG_DATA_HOME", home / ".local" / "share"},
        {"XDG_CACHE_HOME", home / ".cache"},
        {"XDG_STATE_HOME", home / ".local" / "state"},
        {"XDG_RUNTIME_DIR", root / "runtime"},
    };
    std::vector<std::string> lines;
    for (const auto& [name, path] : folders) {
        std::error_code ec;
        // Creation errors are swallowed through ec, so a folder that cannot be made still gets its
        // line.
        fs::create_directories(path, ec);
        lines.push_back(name + "=" + path.string());
    }
    ::chmod((root / "runtime").c_str(), 0700);
    return lines;
}

std::vector<std::string> isolated_environment(const fs::path& root, const std::vector<std::string>& set,
                                              const std::vector<std::string>& drop) {
    std::vector<std::string> added = account_folders(root);
    added.insert(added.end(), set.begin(), set.end());
    // A line with no '=' counts whole as its name, since find gives npos and substr then takes
    // everything.
    auto name_of = [](std::string_view line) { return line.substr(0, line.find('=')); };
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view line = *e;
        bool replaced = false;
        // An inherited variable is left out when any added line has exactly the same name, or when
        // its name is listed in drop.
        for (const auto& a : added) replaced = replaced || name_of(a) == name_of(line);
        for (const auto& d : drop) replaced = replaced || name_of(line) == d;
        if (!replaced) out.emplace_back(line);
    }
    // Added lines go after the kept inherited ones; a name in both the folders and set appears
    // twice, with the line from set last.
    out.insert(out.end(), added.begin(), added.end());
    return out;
}

// These decode the raw waitpid status; the default status 0 reads as a normal exit with code 0, so
// exited_ok is true before any reap.
bool Ending::killed() const { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }
bool Ending::exited_ok() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
bool Ending::ended() const { return WIFSIGNALED(status) || WIFEXITED(status); }

namespace {

// NUL-terminated pointers into `lines`, for spawn.
std::vector<char*> pointers(std::vector<std::string>& lines) {
    // The pointers alias the strings' buffers, so lines must outlive them and must not change size
    // while they are used.
    std::vector<char*> out;
    for (auto& l : lines) out.push_back(l.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const std::optional<std::vector<std::string>>& env) {
    if (argv.empty()) throw std::invalid_argument("no program to start");
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the new program, but the dup2 copy on descriptor 1
    // does not carry the flag, so standard output stays open in the child.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<std::string> args = argv;
    std::vector<char*> arg_pointers = pointers(args);
    std::vector<std::string> env_lines = env.value_or(std::vector<std::string>{});
    std::vector<char*> env_pointers = pointers(env_lines);
    // posix_spawn does no PATH search, so argv[0] must be a path; without env the child inherits
    // environ.
    const int rc = ::posix_spawn(&pid_, arg_pointers[0], &actions, nullptr, arg_pointers.data(),
                                 env ? env_pointers.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
    // The constructor cleans up before throwing, because the destructor does not run for an object
    // whose constructor threw.
    if (rc != 0) {
        pid_ = -1;
        ::close(out_);
        out_ = -1;
        throw std::runtime_error("could not start " + argv[0] + ": " + std::strerror(rc));
    }
}

Child::~Child() {
    if (pid_ > 0) kill_now();
    if (out_ >= 0) ::close(out_);
}

// A line already in the buffer is returned without polling; otherwise it polls with the time left
// and appends up to 4096 bytes per read. The newline is stripped, and text after the last newline
// is never returned at end of output.
std::optional<std::string> Child::line(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string l = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return l;
        }
        if (out_ < 0) return std::nullopt;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{out_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        // An interrupted poll or read retries with whatever time is left until the deadline.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char chunk[4096];
        const ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

Ending Child::reap() {
    // Retries only while interrupted; after any other failure pid_ still becomes -1, and ended_
    // keeps its earlier status.
    while (::waitpid(pid_, &ended_.status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return ended_;
}

bool Child::reaped_now() {
    const pid_t done = ::waitpid(pid_, &ended_.status, WNOHANG);
    // WNOHANG gives 0 while the child runs; any other error counts as ended.
    if (done == 0 || (done < 0 && errno == EINTR)) return false;
    pid_ = -1;
    return true;
}

Ending Child::kill_now() {
    if (pid_ <= 0) return ended_;
    ::kill(pid_, SIGKILL);
    return reap();
}

Ending Child::wait() {
    if (pid_ <= 0) return ended_;
    return reap();
}

Ending Child::stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return ended_;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    // Polls every 10 ms after SIGTERM and falls back to kill_now once grace has passed.
    while (!reaped_now()) {
        if (std::chrono::steady_clock::now() >= deadline) return kill_now();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ended_;
}

// A child found to have ended is reaped here, and its status is kept for later calls.
bool Child::running() { return pid_ > 0 && !reaped_now(); }

}  // namespace trekmoor::test_support
