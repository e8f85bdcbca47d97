/*
 * Maps socket error codes to the user-facing sentences declared in stream.hpp, and implements
 * MemoryStream, whose reads consume `input_` from a moving position and whose writes append to
 * `output_`.
 */
#include "sync/wire/stream.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace trekmoor::sync::wire {

// Reset, aborted and broken pipe all read as a cut connection, so a peer that vanished is reported
// the same way as end_of_stream.
Failure io_failure(std::error_code error) {
    if (error == std::errc::connection_reset || error == std::errc::connection_aborted ||
        error == std::errc::broken_pipe) {
        return fail(std::string(kCutOff));
    }
    if (error == std::errc::timed_out || error == std::errc::operation_would_block ||
        error == std::errc::resource_unavailable_try_again) {
        return fail(std::string(kStoppedAnswering));
    }
    return fail(std::string(kConnectionFailedPrefix) + error.message());
}

Failure end_of_stream() { return fail(std::string(kCutOff)); }

Status MemoryStream::read_exact(std::span<std::uint8_t> out) {
    // position_ never exceeds input_.size(), so the subtraction cannot wrap: with 5 bytes at
    // position 3, a 4-byte read sees 2 < 4 and fails.
    if (input_.size() - position_ < out.size()) {
        // Moving to the end makes every later read fail too, even a smaller one that would have
        // fit.
        position_ = input_.size();
        return end_of_stream();
    }
    std::copy_n(input_.begin() + static_cast<std::ptrdiff_t>(position_), out.size(), out.begin());
    position_ += out.size();
    return ok_status();
}

Status MemoryStream::write_all(crypto::ByteView bytes) {
    output_.insert(output_.end(), bytes.begin(), bytes.end());
    return ok_status();
}

}  // namespace trekmoor::sync::wire
