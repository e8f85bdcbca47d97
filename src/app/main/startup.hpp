// Start-up: the set-up step that runs once, before any command is served.
#pragma once

#include "app/context.hpp"
#include "app/result.hpp"

namespace trekmoor {

// Creates the data directory, opens the data file (its problems are kept in the status
// record, never a failure), tidies the backups folder, loads or creates the device identity,
// creates and starts the sync state, and registers every command. Fails when the data
// directory cannot be created, the identity cannot be written, or two commands share a name.
Status set_up(AppContext& app, CommandTable& table);

}  // namespace trekmoor
