// The byte stream under a Channel, and the mapping of socket failures to sentences.
//
// A Channel reads and writes through a ByteStream: on a real connection a TCP socket
// (sync/net/socket.hpp over platform/socket.hpp), in tests and fuzzing an in-memory stream
// (MemoryStream below).
// Every read and write failure is reported as one of the three sentences of
// `io_failure`; "end of stream before a whole frame was read" counts as cut off.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>

#include "core/result.hpp"
#include "crypto/crypto.hpp"

namespace trekmoor::sync::wire {

inline constexpr std::string_view kCutOff = "The connection was cut off.";
inline constexpr std::string_view kStoppedAnswering = "The other device stopped answering.";
inline constexpr std::string_view kConnectionFailedPrefix = "The connection failed: ";

// connection reset / aborted / broken pipe -> kCutOff; timed out / would block ->
// kStoppedAnswering; anything else -> kConnectionFailedPrefix + the system's text.
Failure io_failure(std::error_code error);
// The end of the stream came before a whole frame was read.
Failure end_of_stream();

class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Reads exactly out.size() bytes, or fails with one of the sentences above.
    virtual Status read_exact(std::span<std::uint8_t> out) = 0;
    // Writes every byte, or fails with one of the sentences above.
    virtual Status write_all(crypto::ByteView bytes) = 0;
    // The other end's IP address as text ("192.168.1.20", "::1"), when known.
    virtual std::optional<std::string> peer_ip() const { return std::nullopt; }
    // Read and write time-outs for every later call.
    virtual void set_timeouts(std::chrono::milliseconds) {}
    // Ends the connection; later reads and writes fail. Safe to call from another thread.
    virtual void shut_down() {}
};

// An in-memory stream: reads come from `input` (then end of stream), writes go to
// `output`. For tests and fuzzing.
class MemoryStream : public ByteStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(crypto::Bytes input) : input_(std::move(input)) {}
    Status read_exact(std::span<std::uint8_t> out) override;
    Status write_all(crypto::ByteView bytes) override;
    std::optional<std::string> peer_ip() const override { return peer_ip_; }

    void append_input(crypto::ByteView bytes) { input_.insert(input_.end(), bytes.begin(), bytes.end()); }
    const crypto::Bytes& output() const { return output_; }
    crypto::Bytes take_output() { return std::exchange(output_, {}); }
    std::size_t unread() const { return input_.size() - position_; }
    void set_peer_ip(std::optional<std::string> ip) { peer_ip_ = std::move(ip); }

private:
    crypto::Bytes input_;
    std::size_t position_ = 0;
    crypto::Bytes output_;
    std::optional<std::string> peer_ip_;
};

}  // namespace trekmoor::sync::wire
