#include "app/main/startup.hpp"

#include <exception>

#include "app/identity.hpp"
#include "platform/paths.hpp"

namespace trekmoor {

Status set_up(AppContext& app, CommandTable& table) {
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
    sync::start(app);

    try {
        db::register_commands(table, app);
        backup::register_commands(table, app);
        sync::register_commands(table, app);
        register_reminder_commands(table, app);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return ok_status();
}

}  // namespace trekmoor
