// DbState: the data store's managed state, one per process.
//
// It holds the paths of the data directory, data file and key file; the one connection to
// the data file (the connection slot) behind the connection lock; the status record
// (open_error, key_problem, data key, needs_key) behind the status lock; and the
// data-change counter. Both locks become broken when a holder unwinds with an exception:
// every later taker then fails with kUnavailable until the process restarts.
//
// Lock order: connection lock first, then status lock. get_data_key() and status() take the
// status lock alone and release it before returning.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/breakable.hpp"
#include "core/result.hpp"
#include "db/file.hpp"
#include "platform/key_protection.hpp"

namespace trekmoor::db {

inline constexpr std::string_view kUnavailable =
    "The database is unavailable after an earlier error. Restart Trekmoor.";
inline constexpr std::string_view kNotOpen = "The database is not open.";
inline constexpr std::string_view kLocked = "The data file is locked.";

// The status record. Exactly one of three states holds (see the factories).
struct StatusRecord {
    std::optional<std::string> open_error;
    std::optional<std::string> key_problem;
    std::optional<std::string> data_key;  // canonical text
    bool needs_key = false;

    static StatusRecord open(std::string key) { return {std::nullopt, std::nullopt, std::move(key), false}; }
    static StatusRecord locked(std::string reason) { return {std::nullopt, std::move(reason), std::nullopt, true}; }
    static StatusRecord failed(std::string reason) { return {std::move(reason), std::nullopt, std::nullopt, false}; }
};

// What app_info reports: the status record without the key.
struct StatusSnapshot {
    std::optional<std::string> open_error;
    std::optional<std::string> key_problem;
    bool needs_key = false;
    bool encrypted = false;  // the data key is known (whenever the data file is open)
};

class DbState {
public:
    // State for the data directory `data_dir` (files travel.db and travel.key in it), with
    // the key protection of this user account, or the one given (tests).
    explicit DbState(std::filesystem::path data_dir);
    DbState(std::filesystem::path data_dir, platform::KeyProtection protection);
    DbState(const DbState&) = delete;
    DbState& operator=(const DbState&) = delete;

    const std::filesystem::path& data_dir() const { return data_dir_; }
    const std::filesystem::path& data_file() const { return data_file_; }
    const std::filesystem::path& key_file() const { return key_file_; }
    const platform::KeyProtection& key_protection() const { return protection_; }

    // Runs fn(sqlite3*) with the connection lock held and answers what fn answers (fn must
    // return a Result<T>, Status included). Fails without calling fn with kUnavailable when
    // a lock is broken, else with the stored open_error, else kNotOpen, when no connection
    // is open. An exception from fn breaks the lock and passes on to the caller.
    template <class Fn>
    auto with_connection(Fn&& fn) -> std::invoke_result_t<Fn&, sqlite3*> {
        using R = std::invoke_result_t<Fn&, sqlite3*>;
        static_assert(detail::IsResult<R>::value, "with_connection: fn must return a Result");
        BreakableMutex::Hold hold(connection_lock_);
        if (!hold.usable()) return R(fail(std::string(kUnavailable)));
        if (!connection_) {
            BreakableMutex::Hold status_hold(status_lock_);
            if (!status_hold.usable()) return R(fail(std::string(kUnavailable)));
            if (status_.open_error) return R(fail(*status_.open_error));
            return R(fail(std::string(kNotOpen)));
        }
        return fn(connection_.get());
    }

    // Runs fn(Connection& slot) with the connection lock held, whether or not a connection
    // is open: start-up and unlock put a connection into the slot through this. Fails with
    // kUnavailable when the lock is broken.
    template <class Fn>
    auto with_slot(Fn&& fn) -> std::invoke_result_t<Fn&, Connection&> {
        using R = std::invoke_result_t<Fn&, Connection&>;
        static_assert(detail::IsResult<R>::value, "with_slot: fn must return a Result");
        BreakableMutex::Hold hold(connection_lock_);
        if (!hold.usable()) return R(fail(std::string(kUnavailable)));
        return fn(connection_);
    }

    // A copy of the canonical data key: kUnavailable when the status lock is broken,
    // kLocked when no key is known.
    Result<std::string> get_data_key() const;

    // The status record without the key, for app_info. Fails only with kUnavailable.
    Result<StatusSnapshot> status() const;

    // Replaces the status record. Fails only with kUnavailable.
    Status set_status(StatusRecord record);

    // The data-change counter: 0 at start, raised by one by every db_execute call that
    // obtained the connection (and by any other writer that wants a sync to notice it).
    std::uint64_t data_changes() const noexcept { return data_changes_.load(); }
    void count_data_change() noexcept { data_changes_.fetch_add(1); }

    // Test hook: runs fn while holding the named lock; an exception from fn breaks it.
    void hold_connection_lock(const std::function<void()>& fn);
    void hold_status_lock(const std::function<void()>& fn);

private:
    std::filesystem::path data_dir_;
    std::filesystem::path data_file_;
    std::filesystem::path key_file_;
    platform::KeyProtection protection_;

    mutable BreakableMutex connection_lock_;
    Connection connection_;

    mutable BreakableMutex status_lock_;
    StatusRecord status_;

    std::atomic<std::uint64_t> data_changes_{0};
};

}  // namespace trekmoor::db
