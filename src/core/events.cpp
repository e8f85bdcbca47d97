/*
 * Holds listeners keyed by increasing integer handles under one mutex. emit copies them while
 * locked and calls them after unlocking, so a listener may subscribe or unsubscribe without
 * deadlock, and one that throws doesn't stop delivery to the rest.
 */
#include "core/events.hpp"

#include <vector>

namespace trekmoor {

int EventHub::subscribe(Listener listener) {
    std::lock_guard lock(mutex_);
    int handle = next_++;
    listeners_.emplace(handle, std::move(listener));
    return handle;
}

void EventHub::unsubscribe(int handle) {
    std::lock_guard lock(mutex_);
    listeners_.erase(handle);
}

void EventHub::emit(const std::string& channel, const Json& payload) {
    std::vector<Listener> copy;
    {
        std::lock_guard lock(mutex_);
        copy.reserve(listeners_.size());
        for (const auto& [_, listener] : listeners_) copy.push_back(listener);
    }
    for (const Listener& listener : copy) {
        try {
            listener(channel, payload);
        } catch (...) {
            // One carrier's trouble must not stop the others from hearing the event.
        }
    }
}

}  // namespace trekmoor
