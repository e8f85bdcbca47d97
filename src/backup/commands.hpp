// The backups' start-up hook and their commands.
#pragma once

#include "core/commands.hpp"
#include "core/context.hpp"

namespace trekmoor::backup {

// Removes leftover working files and encrypts plain copies; failures are ignored.
void tidy_at_startup(AppContext& app);

void register_commands(CommandTable& table, AppContext& app);

}  // namespace trekmoor::backup
