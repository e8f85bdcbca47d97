/*
 * Wraps POSIX sockets for the types declared in socket.hpp. Descriptors are opened with
 * close-on-exec, owned by one object each and closed in its destructor, and each failure becomes a
 * std::error_code read from errno at once. Blocking waits go through wait_readable, which polls
 * the socket together with a Waker's eventfd, so a wake from another thread ends an accept or a
 * receive. Streams connect non-blocking under a time-out and are then switched back to blocking
 * mode. Listeners and UDP sockets bind the IPv4 wildcard address and read back the port the system
 * gave them.
 */
#include "platform/socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace trekmoor::platform {

namespace {

// Reads errno at once; callers take it before ::close, which may change errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

// Zeroes the whole storage first, so fields not set here (IPv6 flow info and scope id) are zero.
// `length` is the size of the one structure used, as connect and sendto need it. An IPv4 address
// uses only the first 4 of the address's bytes.
void fill_address(const Endpoint& to, sockaddr_storage& storage, socklen_t& length) {
    std::memset(&storage, 0, sizeof(storage));
    if (to.ip.v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(to.port);
        std::memcpy(&a->sin6_addr, to.ip.bytes.data(), 16);
        length = sizeof(sockaddr_in6);
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&storage);
        a->sin_family = AF_INET;
        a->sin_port = htons(to.port);
        std::memcpy(&a->sin_addr, to.ip.bytes.data(), 4);
        length = sizeof(sockaddr_in);
    }
}

// Answers nothing for a family other than IPv4 or IPv6 and leaves `*port` untouched; `port` may be
// null when only the address is wanted.
std::optional<IpAddress> read_address(const sockaddr_storage& storage, std::uint16_t* port) {
    IpAddress ip;
    if (storage.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&storage);
        std::memcpy(ip.bytes.data(), &a->sin_addr, 4);
        if (port) *port = ntohs(a->sin_port);
        return ip;
    }
    if (storage.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&storage);
        ip.v6 = true;
        std::memcpy(ip.bytes.data(), &a->sin6_addr, 16);
        if (port) *port = ntohs(a->sin6_port);
        return ip;
    }
    return std::nullopt;
}

// Answers 0 when getsockname fails, and also when the family is neither IPv4 nor IPv6, since
// `port` then keeps its zero.
std::uint16_t bound_port(int fd) {
    sockaddr_storage storage{};
    socklen_t length = sizeof(storage);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return 0;
    std::uint16_t port = 0;
    read_address(storage, &port);
    return port;
}

int bind_any(int type, std::uint16_t port, std::error_code& error) {
    // SOCK_CLOEXEC keeps the descriptor out of programs this process starts.
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = last_error();
        return -1;
    }
    if (type == SOCK_STREAM) {
        // A listener may take its port back while connections of an earlier run of the
        // program still wait out TIME_WAIT on it; on POSIX systems this never lets two
        // listeners share a port.
        int one = 1;
        if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0) {
            error = last_error();
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        error = last_error();
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string system_text(const std::error_code& error) { return error.message(); }

// ---- Waker -------------------------------------------------------------------------

Waker::Waker() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Waker::~Waker() {
    if (fd_ >= 0) ::close(fd_);
}

// Adds 1 to the eventfd counter. Nothing reads the counter back, so it stays above zero and the
// descriptor stays readable for every later poll. With EFD_NONBLOCK the write never blocks, and
// its result is ignored.
void Waker::wake() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(fd_, &one, sizeof(one));
}

// A poll with a zero time-out, so it answers at once: true as soon as wake has been called.
bool Waker::woken() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

// Both descriptors are polled together, so either one ends the wait; without a waker only `fd` is
// watched.
bool wait_readable(int fd, const Waker* waker, std::chrono::milliseconds timeout) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {waker ? waker->fd() : -1, POLLIN, 0}};
    const int count = waker ? 2 : 1;
    // The deadline is fixed once, before the loop, so a wait restarted after a signal waits only
    // for the time that remains.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int wait_ms = -1;
        if (timeout.count() >= 0) {
            // duration_cast truncates: with 2.7 ms left, `left` is 2 and the poll waits 3 ms.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Round up so that the wait never ends before the time left.
            wait_ms = left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
        }
        int rc = ::poll(fds, static_cast<nfds_t>(count), wait_ms);
        // A signal restarts the wait with the remaining time instead of ending it.
        if (rc < 0 && errno == EINTR) continue;
        // An rc of 0 is the time-out; any other poll error also ends the wait as not readable.
        if (rc <= 0) return false;
        // A fired waker wins even when `fd` is readable at the same moment, so incoming data never
        // hides a stop.
        if (waker && (fds[1].revents & POLLIN)) return false;
        // POLLERR and POLLHUP count as readable, so the caller's next read reports the error or
        // the end of the stream.
        return (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
    }
}

// ---- TcpStream -----------------------------------------------------------------------

TcpStream::TcpStream(int fd, std::optional<IpAddress> peer) : fd_(fd), peer_(std::move(peer)) {}

TcpStream::~TcpStream() {
    if (fd_ >= 0) ::close(fd_);
}

// Connects without blocking so the time-out can be applied. EINPROGRESS means the handshake is
// under way; the socket becomes writable when it ends, whether it succeeded or not.
std::unique_ptr<TcpStream> TcpStream::connect(const Endpoint& to, std::chrono::milliseconds timeout,
                                              std::error_code& error) {
    int fd = ::socket(to.ip.v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = last_error();
        return nullptr;
    }
    sockaddr_storage storage{};
    socklen_t length = 0;
    fill_address(to, storage, length);
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&storage), length);
    if (rc != 0 && errno != EINPROGRESS) {
        error = last_error();
        ::close(fd);
        return nullptr;
    }
    if (rc != 0) {
        pollfd p{fd, POLLOUT, 0};
        int ready;
        do {
            // A negative `timeout` makes poll wait without limit.
            ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0) {
            // A poll answer of 0 is the time-out, reported as errc::timed_out.
            error = ready == 0 ? std::make_error_code(std::errc::timed_out) : last_error();
            ::close(fd);
            return nullptr;
        }
        // SO_ERROR holds the handshake's outcome, for example ECONNREFUSED when nothing listens on
        // the port.
        int so_error = 0;
        socklen_t so_length = sizeof(so_error);
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &so_length);
        if (so_error != 0) {
            error = {so_error, std::generic_category()};
            ::close(fd);
            return nullptr;
        }
    }
    // The stream goes back to blocking mode, so read_exact and write_all wait for data, bounded
    // only by set_timeouts.
    int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // The peer kept is the address connected to, as given.
    return std::make_unique<TcpStream>(fd, to.ip);
}

// Loops because recv may return fewer bytes than asked. When the other end closes midway, the
// bytes already read stay in `out` but their count is not reported. A time-out set by set_timeouts
// comes back as the system's error.
std::error_code TcpStream::read_exact(std::span<std::uint8_t> out, bool& ended) {
    ended = false;
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::recv(fd_, out.data() + done, out.size() - done, 0);
        if (n == 0) {
            ended = true;
            return {};
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// MSG_NOSIGNAL makes a write to a closed connection fail with EPIPE instead of raising SIGPIPE,
// which would end the process. A partial send continues from where it stopped.
std::error_code TcpStream::write_all(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::optional<std::string> TcpStream::peer_ip() const {
    if (!peer_) return std::nullopt;
    return peer_->unmapped().to_string();
}

// Splits the milliseconds into seconds and microseconds: 2500 ms gives tv_sec 2 and tv_usec
// 500000. For the system, a zero time-out means no time-out.
void TcpStream::set_timeouts(std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

// shutdown leaves the descriptor open, still owned by this object and closed only by the
// destructor, so a thread blocked on it returns instead of working on a closed number.
void TcpStream::shut_down() { ::shutdown(fd_, SHUT_RDWR); }

// TCP_NODELAY sends small writes at once instead of holding them back to merge with later ones.
void TcpStream::set_no_delay() {
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

// ---- TcpListener ---------------------------------------------------------------------

TcpListener::~TcpListener() {
    if (fd_ >= 0) ::close(fd_);
}

// The moved-from listener keeps -1, so its destructor closes nothing.
TcpListener::TcpListener(TcpListener&& other) noexcept : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}

// bound_port reads back the port actually bound; with port 0 that is the one the system chose.
std::optional<TcpListener> TcpListener::bind(std::uint16_t port, int backlog, std::error_code& error) {
    int fd = bind_any(SOCK_STREAM, port, error);
    if (fd < 0) return std::nullopt;
    if (::listen(fd, backlog) != 0) {
        error = last_error();
        ::close(fd);
        return std::nullopt;
    }
    return TcpListener(fd, bound_port(fd));
}

std::unique_ptr<TcpStream> TcpListener::accept(const Waker& waker, std::error_code& error) {
    // Waits without a time-out. A wake, or a failed poll, ends the wait with nullptr and `error`
    // left as it was.
    if (!wait_readable(fd_, &waker, std::chrono::milliseconds(-1))) return nullptr;
    sockaddr_storage storage{};
    socklen_t length = sizeof(storage);
    // The listener is IPv4, so its peers are IPv4 addresses.
    int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&storage), &length, SOCK_CLOEXEC);
    if (fd < 0) {
        error = last_error();
        return nullptr;
    }
    std::optional<IpAddress> peer;
    sockaddr_storage named{};
    socklen_t named_length = sizeof(named);
    // When getpeername fails, the stream is still returned, with no peer.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&named), &named_length) == 0) {
        peer = read_address(named, nullptr);
    }
    return std::make_unique<TcpStream>(fd, peer);
}

// ---- UdpSocket -----------------------------------------------------------------------

UdpSocket::~UdpSocket() {
    if (fd_ >= 0) ::close(fd_);
}

UdpSocket::UdpSocket(UdpSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}

// UDP sockets get no SO_REUSEADDR, so binding a port that is already bound fails here.
std::optional<UdpSocket> UdpSocket::bind(std::uint16_t port, std::error_code& error) {
    int fd = bind_any(SOCK_DGRAM, port, error);
    if (fd < 0) return std::nullopt;
    return UdpSocket(fd, bound_port(fd));
}

std::error_code UdpSocket::allow_broadcast() {
    int one = 1;
    if (::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof(one)) != 0) return last_error();
    return {};
}

std::error_code UdpSocket::send_to(const Endpoint& to, std::span<const std::uint8_t> bytes) {
    // The socket is IPv4 only, so an IPv6 destination is refused before any system call.
    if (to.ip.v6) return std::make_error_code(std::errc::address_family_not_supported);
    sockaddr_storage storage{};
    socklen_t length = 0;
    fill_address(to, storage, length);
    ssize_t n = ::sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                         reinterpret_cast<sockaddr*>(&storage), length);
    if (n < 0) return last_error();
    return {};
}

std::optional<Datagram> UdpSocket::receive(std::span<std::uint8_t> buffer, const Waker* waker,
                                           std::chrono::milliseconds timeout, std::error_code& error) {
    // Without a waker, only the socket and the time-out end the wait.
    if (!wait_readable(fd_, waker, timeout)) return std::nullopt;
    sockaddr_storage storage{};
    socklen_t length = sizeof(storage);
    // MSG_TRUNC makes recvfrom report the datagram's full length.
    ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&storage), &length);
    if (n < 0) {
        // MSG_DONTWAIT keeps recvfrom from blocking when the datagram that poll saw is already
        // gone. That case, like a signal, answers nothing with `error` unset.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return std::nullopt;
        error = last_error();
        return std::nullopt;
    }
    Datagram d;
    // With a 512-byte buffer and a 1500-byte datagram, n is 1500: `truncated` is true and `size`
    // is 512, and the bytes beyond the buffer are lost.
    d.truncated = static_cast<std::size_t>(n) > buffer.size();
    d.size = d.truncated ? buffer.size() : static_cast<std::size_t>(n);
    std::uint16_t port = 0;
    // For an unknown address family the sender is empty and the port stays 0.
    d.sender = read_address(storage, &port);
    d.sender_port = port;
    return d;
}

// Connecting a UDP socket sends nothing, but it makes the system choose the route and the local
// source address, which getsockname then reads. An IPv6 `to` does not match the socket's IPv4
// family, so connect fails and nothing is answered.
std::optional<IpAddress> UdpSocket::local_address_towards(const Endpoint& to) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    fill_address(to, storage, length);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&storage), length) != 0) return std::nullopt;
    sockaddr_storage local{};
    socklen_t local_length = sizeof(local);
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &local_length) != 0) return std::nullopt;
    return read_address(local, nullptr);
}

}  // namespace trekmoor::platform
