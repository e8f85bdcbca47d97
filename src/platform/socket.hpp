// The operating system's sockets behind a small interface (IPv4 and IPv6 TCP streams, an
// IPv4 TCP listener, IPv4 UDP sockets) and a Waker that lets a stop end blocking waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "platform/address.hpp"

namespace trekmoor::platform {

// Wakes every wait that watches it; once woken it stays woken.
class Waker {
public:
    Waker();
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;
    void wake();
    bool woken() const;
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// Waits until `fd` is readable (true), the time-out passes or the waker fires (false).
// A negative time-out waits without limit.
bool wait_readable(int fd, const Waker* waker, std::chrono::milliseconds timeout);

class TcpStream {
public:
    explicit TcpStream(int fd, std::optional<IpAddress> peer);
    ~TcpStream();
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;

    // Opens a connection within `timeout`; the system's error on failure.
    static std::unique_ptr<TcpStream> connect(const Endpoint& to, std::chrono::milliseconds timeout,
                                              std::error_code& error);

    // Reads exactly out.size() bytes: no error when all came; `ended` set (error unset)
    // when the other end closed the stream first; otherwise the system's error.
    std::error_code read_exact(std::span<std::uint8_t> out, bool& ended);
    // Writes every byte, or answers the system's error.
    std::error_code write_all(std::span<const std::uint8_t> bytes);
    // The other end's address as text ("192.168.1.20", "::1"), IPv4-mapped ones as IPv4.
    std::optional<std::string> peer_ip() const;
    // Read and write time-outs for every later call.
    void set_timeouts(std::chrono::milliseconds timeout);
    // Ends the connection; later reads and writes fail. Safe to call from another thread.
    void shut_down();
    void set_no_delay();
    std::optional<IpAddress> peer() const { return peer_; }

private:
    int fd_;
    std::optional<IpAddress> peer_;
};

class TcpListener {
public:
    ~TcpListener();
    TcpListener(TcpListener&&) noexcept;
    TcpListener& operator=(TcpListener&&) = delete;

    // Binds 0.0.0.0:port with the given backlog (port 0: the system chooses).
    static std::optional<TcpListener> bind(std::uint16_t port, int backlog, std::error_code& error);
    std::uint16_t port() const { return port_; }
    // Waits for a connection until the waker fires (nullptr, error unset) or accept fails
    // (nullptr, error set). The peer address is filled when it can be read.
    std::unique_ptr<TcpStream> accept(const Waker& waker, std::error_code& error);

private:
    TcpListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
    int fd_;
    std::uint16_t port_;
};

struct Datagram {
    std::size_t size = 0;
    std::optional<IpAddress> sender;
    std::uint16_t sender_port = 0;
    bool truncated = false;  // longer than the buffer
};

class UdpSocket {
public:
    ~UdpSocket();
    UdpSocket(UdpSocket&&) noexcept;
    UdpSocket& operator=(UdpSocket&&) = delete;

    // Binds 0.0.0.0:port (0: the system chooses).
    static std::optional<UdpSocket> bind(std::uint16_t port, std::error_code& error);
    std::uint16_t port() const { return port_; }
    std::error_code allow_broadcast();
    std::error_code send_to(const Endpoint& to, std::span<const std::uint8_t> bytes);
    // Waits up to `timeout` (negative: no limit) or until the waker fires; nullopt with
    // `error` unset on time-out or wake, with `error` set on a receive error.
    std::optional<Datagram> receive(std::span<std::uint8_t> buffer, const Waker* waker,
                                    std::chrono::milliseconds timeout, std::error_code& error);
    // Connects (no packet is sent) to `to` and answers the local IPv4 address chosen.
    std::optional<IpAddress> local_address_towards(const Endpoint& to);

private:
    UdpSocket(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
    int fd_;
    std::uint16_t port_;
};

// The system's text for an error.
std::string system_text(const std::error_code& error);

}  // namespace trekmoor::platform
