/*
 * Implements a lock that stays broken once a holder unwinds by exception. Each Guard remembers the
 * uncaught-exception count at its creation; its destructor marks the lock broken if that count has
 * grown, then releases held_.
 */
#include "backup/lock.hpp"

#include <exception>

namespace trekmoor::backup {

// A guard is only made by acquire, after held_ is locked, so it always owns the lock it points at.
BreakableLock::Guard::Guard(BreakableLock& lock) : lock_(&lock), exceptions_at_entry_(std::uncaught_exceptions()) {}

BreakableLock::Guard::Guard(Guard&& other) noexcept
    : lock_(other.lock_), exceptions_at_entry_(other.exceptions_at_entry_) {
    // The moved-from guard no longer releases, so held_ is unlocked exactly once.
    other.lock_ = nullptr;
}

BreakableLock::Guard::~Guard() {
    if (lock_ == nullptr) return;
    if (std::uncaught_exceptions() > exceptions_at_entry_) {
        std::lock_guard flag(lock_->mutex_);
        lock_->broken_ = true;
    }
    lock_->held_.unlock();
}

Result<BreakableLock::Guard> BreakableLock::acquire(std::string_view broken_message) {
    held_.lock();
    // The flag is read under mutex_, not held_, so broken() also works for a caller that does not
    // hold the lock.
    if (broken()) {
        held_.unlock();
        return fail(std::string(broken_message));
    }
    return Guard(*this);
}

bool BreakableLock::broken() const {
    std::lock_guard flag(mutex_);
    return broken_;
}

BreakableLock& backups_lock() {
    // A function-local static, built on first use; every caller shares this one lock.
    static BreakableLock lock;
    return lock;
}

}  // namespace trekmoor::backup
