// The event channel from host to interface. Every carrier subscribes and forwards
// (channel, payload) to its page; the only channel in use is "sync".
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "core/json.hpp"

namespace trekmoor {

class EventHub {
public:
    using Listener = std::function<void(const std::string& channel, const Json& payload)>;

    // Returns a handle for unsubscribe.
    int subscribe(Listener listener);
    void unsubscribe(int handle);

    // Delivers to every listener on the calling thread; listeners must not block.
    void emit(const std::string& channel, const Json& payload);

private:
    std::mutex mutex_;
    int next_ = 1;
    std::map<int, Listener> listeners_;
};

}  // namespace trekmoor
