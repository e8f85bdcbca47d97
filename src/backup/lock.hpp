// The process-wide backups lock: one mutual-exclusion lock that serialises backup_now,
// restore_backup, export_backup, import_backup and the pre-sync copy.
//
// When a holder ends abnormally (an exception unwinds through its guard), the lock stays
// broken for the rest of the process: every later taker is refused with the sentence it
// names. Lock order: the backups lock first, then the status lock, then the connection lock.
#pragma once

#include <mutex>
#include <string_view>

#include "core/result.hpp"

namespace trekmoor::backup {

class BreakableLock {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept;
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard();

    private:
        friend class BreakableLock;
        explicit Guard(BreakableLock& lock);
        BreakableLock* lock_;
        int exceptions_at_entry_;
    };

    // Waits for the lock. If it is broken, gives it back at once and fails with
    // `broken_message`.
    Result<Guard> acquire(std::string_view broken_message);

    bool broken() const;

private:
    mutable std::mutex mutex_;  // guards nothing but the flag
    std::mutex held_;
    bool broken_ = false;
};

// The one backups lock of this process.
BreakableLock& backups_lock();

inline constexpr std::string_view kBackupsUnavailable = "Backups are unavailable. Restart Trekmoor.";
inline constexpr std::string_view kPresyncUnavailable = "Another backup failed; restart Trekmoor.";

}  // namespace trekmoor::backup
