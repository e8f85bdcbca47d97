// Locks that are broken when a holder unwinds: a holder that leaves with an exception may
// have left the guarded value half changed, so every later taker is refused instead of
// reading it. Three forms share that rule:
//   BreakableMutex  a mutual-exclusion lock; its Hold says whether the lock is still usable
//   Guarded<T>      a value behind its own BreakableMutex, used through with(fn)
//   Gate            a try-lock held for a whole conversation (never waits)
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/result.hpp"

namespace trekmoor {

// What Guarded<T>::with answers once its lock is broken.
inline constexpr std::string_view kLockBroken = "poisoned lock: another task failed inside";

namespace detail {
template <class R>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {};
}  // namespace detail

class BreakableMutex {
public:
    class Hold {
    public:
        explicit Hold(BreakableMutex& m) : owner_(m), lock_(m.mutex_), entry_exceptions_(std::uncaught_exceptions()) {}
        ~Hold() {
            if (std::uncaught_exceptions() > entry_exceptions_) owner_.broken_.store(true);
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        // False when an earlier holder broke the lock; the caller must then do nothing.
        bool usable() const { return !owner_.broken_.load(); }

    private:
        BreakableMutex& owner_;
        std::unique_lock<std::mutex> lock_;
        int entry_exceptions_;
    };

    bool broken() const { return broken_.load(); }

    // Tests: break the lock as a failed holder would.
    void break_for_testing() { broken_.store(true); }

private:
    std::mutex mutex_;
    std::atomic<bool> broken_{false};
};

// A value behind its own lock that breaks when a holder leaves with an exception.
template <class T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T initial) : value_(std::move(initial)) {}

    // Runs fn(T&) under the lock. Answers Result<R> (Status when fn returns void; R itself
    // when fn already answers a Result), failing with kLockBroken without calling fn when the
    // lock is broken. An exception from fn breaks the lock and passes on.
    template <class Fn>
    auto with(Fn&& fn) {
        using R = std::invoke_result_t<Fn&, T&>;
        using Out = std::conditional_t<std::is_void_v<R>, Status,
                                       std::conditional_t<detail::IsResult<R>::value, R, Result<R>>>;
        BreakableMutex::Hold hold(mutex_);
        if (!hold.usable()) return Out(fail(std::string(kLockBroken)));
        if constexpr (std::is_void_v<R>) {
            fn(value_);
            return Out(ok_status());
        } else {
            return Out(fn(value_));
        }
    }

    bool broken() const { return mutex_.broken(); }

    // Tests: break the lock as a failed holder would.
    void break_for_testing() { mutex_.break_for_testing(); }

private:
    BreakableMutex mutex_;
    T value_{};
};

// A try-lock held for a whole conversation; breaks when a holder unwinds.
class Gate {
public:
    class Hold {
    public:
        Hold(Hold&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)), entry_(other.entry_) {}
        Hold& operator=(Hold&&) = delete;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() {
            if (!gate_) return;
            if (std::uncaught_exceptions() > entry_) gate_->broken_.store(true);
            gate_->held_.store(false);
        }

    private:
        friend class Gate;
        explicit Hold(Gate* gate) : gate_(gate), entry_(std::uncaught_exceptions()) {}
        Gate* gate_;
        int entry_;
    };

    // Takes the gate without waiting: nullopt when another holds it or it is broken.
    std::optional<Hold> try_enter() {
        if (broken_.load()) return std::nullopt;
        bool expected = false;
        if (!held_.compare_exchange_strong(expected, true)) return std::nullopt;
        return Hold(this);
    }
    bool broken() const { return broken_.load(); }
    bool held() const { return held_.load(); }

private:
    std::atomic<bool> held_{false};
    std::atomic<bool> broken_{false};
};

}  // namespace trekmoor
