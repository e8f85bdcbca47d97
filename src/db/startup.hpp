// Opening the data store at start-up and the two key commands.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "db/state.hpp"
#include "platform/key_protection.hpp"

namespace trekmoor::db {

// Reads the key file and opens the data file in `data_dir` (which must exist), leaving the
// state open, locked (key_problem, needs_key) or failed (open_error). Never fails.
std::shared_ptr<DbState> open_at_startup(const std::filesystem::path& data_dir,
                                         platform::KeyProtection protection);
// The same with the key protection of this user account, as the program starts.
std::shared_ptr<DbState> open_at_startup(const std::filesystem::path& data_dir);

// unlock_with_key: typed key text in; null or one sentence out.
Status unlock_with_key(DbState& state, std::string_view typed);

// encryption_key: the display text of the data key.
Result<std::string> encryption_key(DbState& state);

}  // namespace trekmoor::db
