// How deeply a parsed JSON value nests (a scalar is 0, an empty array or object 1): the fuzz
// targets check that nothing deeper than the parsers' limit is ever accepted.
#pragma once

#include <algorithm>
#include <cstddef>

#include "core/json.hpp"

namespace trekmoor::fuzzing {

inline std::size_t depth_of(const Json& value) {
    if (!value.is_structured()) return 0;
    std::size_t deepest = 0;
    for (const auto& child : value) deepest = std::max(deepest, depth_of(child));
    return deepest + 1;
}

}  // namespace trekmoor::fuzzing
