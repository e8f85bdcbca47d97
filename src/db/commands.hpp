// The data store's commands: app_info, the key commands and the SQL commands.
#pragma once

#include "core/commands.hpp"
#include "core/context.hpp"

namespace trekmoor::db {

// The data-store commands, app_info among them.
void register_commands(CommandTable& table, AppContext& app);

}  // namespace trekmoor::db
