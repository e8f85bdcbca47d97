// Sync control: the sync commands the interface calls (sync_info, sync_now, sync_choose,
// sync_unpair, sync_hold, sync_network, sync_nudge), the trouble record with its two
// "since" trackers, and the "sync" event ("done", "paired", "nudge") sent through
// app.events.
#pragma once

#include "app/commands.hpp"
#include "app/context.hpp"

namespace trekmoor::sync {

// Registers the control commands listed above; every one runs on the worker pool.
void register_control_commands(CommandTable& table, AppContext& app);

}  // namespace trekmoor::sync
