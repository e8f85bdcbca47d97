#include "app/startup.hpp"

#include <exception>

#include "app/identity.hpp"
#include "app/reminders.hpp"
#include "backup/commands.hpp"
#include "db/commands.hpp"
#include "db/startup.hpp"
#include "platform/paths.hpp"
#include "sync/commands.hpp"

namespace trekmoor {

Status set_up(AppContext& app, CommandTable& table, const std::function<void(AppContext&)>& before_listening) {
    // Only this account may look into the data folder. It is made private first, so it never
    // exists with a wider mode; a failure here is reported by the plain creation below.
    (void)platform::make_private_folder(app.data_dir);
    TRY_STATUS(platform::create_directories(app.data_dir));
    app.backup_dir = app.data_dir / "backups";

    app.db = db::open_at_startup(app.data_dir);
    backup::tidy_at_startup(app);

    auto identity = load_or_create_identity(app.data_dir);
    if (!identity) return identity.failure();
    app.identity = *identity;

    app.sync = sync::create_state(app);

    try {
        db::register_commands(table, app);
        backup::register_commands(table, app);
        sync::register_commands(table, app);
        register_reminder_commands(table, app);
    } catch (const std::exception& e) {
        return fail(e.what());
    }

    if (before_listening) before_listening(app);
    // Listening starts only once every command and the sync session handler are in place, so
    // nothing that arrives at launch meets a half-wired host.
    sync::start(app);
    return ok_status();
}

}  // namespace trekmoor
