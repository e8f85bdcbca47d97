// The JSON value used by the command bridge. Members keep their insertion order, so
// results list their members exactly in the order the code writes them.
#pragma once

#include <nlohmann/json.hpp>

namespace trekmoor {
using Json = nlohmann::ordered_json;
}
