// Bytes for tests: from hex digits, from text, runs of values, and copies of any container.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trekmoor::test_support {

// Hex digits (spaces and colons allowed between bytes) to bytes; written here so that
// test vectors do not depend on the code under test.
inline std::vector<std::uint8_t> bytes_from_hex(std::string_view text) {
    std::vector<std::uint8_t> out;
    int high = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

inline std::vector<std::uint8_t> run(std::uint8_t from, std::uint8_t to) {
    std::vector<std::uint8_t> out;
    for (int b = from; b <= to; ++b) out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

template <class Container>
std::vector<std::uint8_t> vec(const Container& c) {
    return {c.begin(), c.end()};
}

}  // namespace trekmoor::test_support
