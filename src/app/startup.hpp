// Start-up: the set-up step that runs once, before any command is served.
#pragma once

#include <functional>

#include "core/commands.hpp"
#include "core/context.hpp"
#include "core/result.hpp"

namespace trekmoor {

// Creates the data directory, opens the data file (its problems are kept in the status
// record, never a failure), tidies the backups folder, loads or creates the device identity,
// creates the sync state, registers every command, and only then starts the sync listeners. Fails when the data
// directory cannot be created, the identity cannot be written, or two commands share a name.
//
// `before_listening`, when given, runs once the states exist and before anything listens: the
// test build of the executable adjusts the sync state there.
Status set_up(AppContext& app, CommandTable& table,
              const std::function<void(AppContext&)>& before_listening = nullptr);

}  // namespace trekmoor
