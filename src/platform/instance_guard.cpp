/*
 * Keeps one running copy per data directory and lets later copies wake it. claim() takes an
 * exclusive flock on a lock file named by a hash of the data directory; a copy that gets it calls
 * listen(), which binds a Unix socket under the same name and runs serve() on its own thread. A
 * copy that finds the lock taken calls ask_to_activate(), which connects, sends the activate line
 * and returns the single reply line. The destructor stops the thread through a pipe before it
 * closes the descriptors that thread polls.
 */
#include "platform/instance_guard.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace trekmoor::platform {

namespace fs = std::filesystem;

namespace {

// The only request serve() answers; it is compared byte for byte, newline included.
constexpr const char* kActivate = "activate\n";

// Turns the data directory into a 16-digit hex name, so different spellings of one folder
// ("data/", "./data", an absolute path) share a lock and socket.
std::string key_for(const fs::path& data_dir) {
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(fs::absolute(data_dir, ec), ec);
    // When the canonical form cannot be found, the plain absolute, lexically normal path is used
    // instead, so the key still does not depend on "." or ".." parts.
    if (ec) canonical = fs::absolute(data_dir).lexically_normal();
    std::string text = canonical.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    // A 64-bit hash over the path's bytes: each byte is XORed in, then the value is multiplied,
    // wrapping modulo 2^64.
    std::uint64_t h = 14695981039346656037ULL;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    // 16 hex digits plus the terminating NUL; %016llx pads with leading zeros, so every key has
    // the same length.
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

// Reads errno, so callers must call it before anything else can change errno.
std::string sys_error(const char* what, const fs::path& path) {
    return std::string("Couldn't ") + what + " " + path.string() + ": " + std::strerror(errno);
}

// The path and its NUL must fit in sun_path; a path of sizeof(sun_path) bytes or more is refused
// rather than cut short, which would name another socket.
bool fill_address(const fs::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string p = path.string();
    if (p.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    return true;
}

// Waits until `fd` is ready for `events` or `deadline` passes.
bool wait_for(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    // The time left is recomputed after each wake-up, so an EINTR retry never waits past the
    // deadline. Answers false once the deadline has passed or poll fails in another way.
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

// Reads one byte at a time so that nothing past the newline is consumed. Stops at the newline, at
// 256 bytes, at end of file, on a read error or at the deadline; in every case but the newline it
// returns what it has, which may be empty.
std::string read_line(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string line;
    char c = 0;
    while (line.size() < 256 && wait_for(fd, POLLIN, deadline)) {
        ssize_t n = ::read(fd, &c, 1);
        if (n <= 0) break;
        if (c == '\n') return line;
        line.push_back(c);
    }
    return line;
}

// MSG_NOSIGNAL keeps a peer that has hung up from raising SIGPIPE. Any other failure, or a
// zero-byte send, drops the rest of the text silently.
void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

fs::path InstanceGuard::lock_path(const fs::path& runtime_dir, const fs::path& data_dir) {
    return runtime_dir / ("instance-" + key_for(data_dir) + ".lock");
}

fs::path InstanceGuard::socket_path(const fs::path& runtime_dir, const fs::path& data_dir) {
    return runtime_dir / ("instance-" + key_for(data_dir) + ".sock");
}

// Only claim() builds a guard, and only once it holds the lock on `lock_fd`.
InstanceGuard::InstanceGuard(int lock_fd, fs::path socket) : lock_fd_(lock_fd), socket_path_(std::move(socket)) {}

InstanceGuard::~InstanceGuard() {
    // One byte on the wake pipe makes serve() return. This happens before the join; otherwise the
    // join would wait forever on a poll with no timeout.
    if (wake_fds_[1] >= 0) {
        char c = 'x';
        (void)!::write(wake_fds_[1], &c, 1);
    }
    if (thread_.joinable()) thread_.join();
    // Closes the pipe and socket only after the thread has ended, so serve() never polls a closed
    // or reused descriptor.
    for (int fd : {wake_fds_[0], wake_fds_[1], listen_fd_}) {
        if (fd >= 0) ::close(fd);
    }
    // The socket file is removed only when listen() created a socket, and before the lock is
    // released, so it is gone before another copy can win the lock.
    if (listen_fd_ >= 0) ::unlink(socket_path_.c_str());
    if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the lock
}

Result<std::unique_ptr<InstanceGuard>> InstanceGuard::claim(const fs::path& runtime_dir, const fs::path& data_dir) {
    const fs::path lock = lock_path(runtime_dir, data_dir);
    // O_NOFOLLOW refuses a lock path that is a symbolic link. The file is created when missing and
    // is never deleted; only the flock on it matters.
    int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(sys_error("open the lock file", lock));
    // LOCK_NB makes this fail at once with EWOULDBLOCK while another process holds the lock. That
    // case answers a null guard, not a failure.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int code = errno;
        ::close(fd);
        // errno is saved before close() and restored for sys_error(), because close() may
        // overwrite it.
        if (code == EWOULDBLOCK) return std::unique_ptr<InstanceGuard>();
        errno = code;
        return fail(sys_error("lock", lock));
    }
    return std::unique_ptr<InstanceGuard>(new InstanceGuard(fd, socket_path(runtime_dir, data_dir)));
}

// Steps must keep this order: the thread starts last, after on_activate_ is set and every
// descriptor it polls exists. A failure part way leaves the descriptors made so far for the
// destructor to close.
Status InstanceGuard::listen(OnActivate on_activate) {
    sockaddr_un addr{};
    if (!fill_address(socket_path_, addr)) return fail("The path " + socket_path_.string() + " is too long for a socket.");
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) return fail(sys_error("open a socket for", socket_path_));
    ::unlink(socket_path_.c_str());  // left over by a copy that ended abruptly; we hold the lock
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail(sys_error("bind", socket_path_));
    ::chmod(socket_path_.c_str(), 0600);
    // A backlog of 4: serve() handles one client at a time, and further connects wait in the
    // queue.
    if (::listen(listen_fd_, 4) != 0) return fail(sys_error("listen on", socket_path_));
    if (::pipe2(wake_fds_, O_CLOEXEC) != 0) return fail(sys_error("make a pipe for", socket_path_));
    on_activate_ = std::move(on_activate);
    thread_ = std::thread([this] { serve(); });
    return ok_status();
}

void InstanceGuard::serve() {
    for (;;) {
        // Blocks without a timeout; only a new connection or the wake pipe ends the wait.
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fds_[0], POLLIN, 0}};
        int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Any event on the wake pipe, data or hang-up, ends the thread, even when a connection is
        // also waiting.
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // Only this account may ask (the folder is private too).
        ucred cred{};
        socklen_t len = sizeof cred;
        // The request is answered only when the kernel reports the peer's uid as this process's
        // uid.
        bool same_user = ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
        // A client gets 2 seconds to send its line, so a silent client cannot hold up the clients
        // queued behind it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // read_line() drops the newline, so it is added back before comparing. A line cut off at
        // 256 bytes, or one with no newline, does not match and is closed without a reply.
        if (same_user && read_line(client, deadline) + "\n" == kActivate) {
            std::string reply = on_activate_ ? on_activate_() : "serving";
            write_all(client, reply + "\n");
        }
        ::close(client);
    }
}

Result<std::string> InstanceGuard::ask_to_activate(const fs::path& runtime_dir, const fs::path& data_dir, int timeout_ms) {
    const fs::path path = socket_path(runtime_dir, data_dir);
    sockaddr_un addr{};
    if (!fill_address(path, addr)) return fail("The path " + path.string() + " is too long for a socket.");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return fail(sys_error("open a socket for", path));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            write_all(fd, kActivate);
            std::string reply = read_line(fd, deadline);
            ::close(fd);
            // An empty reply means the other copy closed without answering, sent an empty line or
            // did not answer in time.
            if (reply.empty()) return fail("The running copy of Trekmoor did not answer.");
            return reply;
        }
        int code = errno;
        ::close(fd);
        // The running copy may still be starting: it takes the lock before it listens.
        if ((code != ENOENT && code != ECONNREFUSED) || std::chrono::steady_clock::now() >= deadline) {
            errno = code;
            return fail(sys_error("reach the running copy of Trekmoor at", path));
        }
        ::usleep(50 * 1000);
    }
}

}  // namespace trekmoor::platform
