/*
 * Builds DbState's paths and implements its status-lock accessors. Each accessor holds
 * status_lock_ through a BreakableMutex::Hold and answers kUnavailable when that lock is broken,
 * without reading or writing the record.
 */
#include "db/state.hpp"

namespace trekmoor::db {

DbState::DbState(std::filesystem::path data_dir)
    : DbState(std::move(data_dir), platform::KeyProtection::for_this_account()) {}

// data_file_ and key_file_ are built from data_dir_ after the move; this works because data_dir_
// is declared before them.
DbState::DbState(std::filesystem::path data_dir, platform::KeyProtection protection)
    : data_dir_(std::move(data_dir)),
      data_file_(data_dir_ / "travel.db"),
      key_file_(data_dir_ / "travel.key"),
      protection_(std::move(protection)) {}

Result<std::string> DbState::get_data_key() const {
    BreakableMutex::Hold hold(status_lock_);
    if (!hold.usable()) return fail(std::string(kUnavailable));
    // No key means the record is locked or failed.
    if (!status_.data_key) return fail(std::string(kLocked));
    return *status_.data_key;
}

Result<StatusSnapshot> DbState::status() const {
    BreakableMutex::Hold hold(status_lock_);
    if (!hold.usable()) return fail(std::string(kUnavailable));
    return StatusSnapshot{status_.open_error, status_.key_problem, status_.needs_key, status_.data_key.has_value()};
}

Status DbState::set_status(StatusRecord record) {
    BreakableMutex::Hold hold(status_lock_);
    if (!hold.usable()) return fail(std::string(kUnavailable));
    status_ = std::move(record);
    return ok_status();
}

void DbState::hold_connection_lock(const std::function<void()>& fn) {
    BreakableMutex::Hold hold(connection_lock_);
    // usable() is not checked here, so fn runs even when the lock is already broken.
    fn();
}

void DbState::hold_status_lock(const std::function<void()>& fn) {
    BreakableMutex::Hold hold(status_lock_);
    fn();
}

}  // namespace trekmoor::db
