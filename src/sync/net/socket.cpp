/*
 * Adapts the platform's TCP stream to the ByteStream that a Channel reads and writes, turning
 * system errors into the channel's failure statuses.
 */
#include "sync/net/socket.hpp"

#include <utility>

namespace trekmoor::sync::net {

TcpStream::TcpStream(std::unique_ptr<platform::TcpStream> socket) : socket_(std::move(socket)) {}

std::unique_ptr<TcpStream> TcpStream::connect(const Endpoint& to, std::chrono::milliseconds timeout,
                                              std::error_code& error) {
    auto socket = platform::TcpStream::connect(to, timeout, error);
    if (!socket) return nullptr;
    return std::make_unique<TcpStream>(std::move(socket));
}

Status TcpStream::read_exact(std::span<std::uint8_t> out) {
    bool ended = false;
    // The I/O error is checked before end of stream, so a read that both fails and ends reports
    // the error.
    if (auto error = socket_->read_exact(out, ended)) return wire::io_failure(error);
    if (ended) return wire::end_of_stream();
    return ok_status();
}

Status TcpStream::write_all(crypto::ByteView bytes) {
    if (auto error = socket_->write_all(bytes)) return wire::io_failure(error);
    return ok_status();
}

}  // namespace trekmoor::sync::net
