// Sync's view of the platform's sockets (platform/socket.hpp): the listener, UDP sockets and
// Waker as they are, and a TCP connection as the byte stream a Channel reads and writes,
// its failures turned into the channel's sentences.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "core/result.hpp"
#include "crypto/crypto.hpp"
#include "platform/socket.hpp"
#include "sync/net/address.hpp"
#include "sync/wire/stream.hpp"

namespace trekmoor::sync::net {

using platform::Datagram;
using platform::system_text;
using platform::TcpListener;
using platform::UdpSocket;
using platform::wait_readable;
using platform::Waker;

class TcpStream : public wire::ByteStream {
public:
    explicit TcpStream(std::unique_ptr<platform::TcpStream> socket);

    // Opens a connection within `timeout`; the system's error on failure.
    static std::unique_ptr<TcpStream> connect(const Endpoint& to, std::chrono::milliseconds timeout,
                                              std::error_code& error);

    Status read_exact(std::span<std::uint8_t> out) override;
    Status write_all(crypto::ByteView bytes) override;
    std::optional<std::string> peer_ip() const override { return socket_->peer_ip(); }
    void set_timeouts(std::chrono::milliseconds timeout) override { socket_->set_timeouts(timeout); }
    void shut_down() override { socket_->shut_down(); }
    void set_no_delay() { socket_->set_no_delay(); }
    std::optional<IpAddress> peer() const { return socket_->peer(); }

private:
    std::unique_ptr<platform::TcpStream> socket_;
};

}  // namespace trekmoor::sync::net
