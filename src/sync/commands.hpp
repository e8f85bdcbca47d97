// The sync subsystem's start-up hooks and every sync command: pairing (sync_start_pairing,
// sync_stop_pairing, sync_find, sync_pair) and control (sync_info, sync_now, sync_choose,
// sync_unpair, sync_hold, sync_network, sync_nudge).
#pragma once

#include <memory>

#include "core/commands.hpp"
#include "core/context.hpp"

namespace trekmoor::sync {

class SyncState;

std::shared_ptr<SyncState> create_state(AppContext& app);

// Starts listening when a device is paired; its result is ignored by start-up. On the PC the
// session handler is installed first, so a "hello" that arrives as soon as the listener is
// up reaches a sync session instead of being closed.
void start(AppContext& app);

// Registers every sync command.
void register_commands(CommandTable& table, AppContext& app);

// The control commands alone; every one runs on the worker pool. On the PC it also makes the
// connection handler run sync sessions (their outcome is the "done" event).
void register_control_commands(CommandTable& table, AppContext& app);

}  // namespace trekmoor::sync
