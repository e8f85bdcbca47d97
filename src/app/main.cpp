// trekmoor: the desktop window (default) or the browser shell (--serve) over one command table.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/options.hpp"
#include "app/startup.hpp"
#include "platform/assets.hpp"
#include "platform/browser_shell.hpp"
#include "platform/instance_guard.hpp"
#include "platform/paths.hpp"
#include "platform/system.hpp"
#include "sync/state.hpp"
#ifdef TREKMOOR_WINDOW
#include "platform/window_shell.hpp"
#endif

namespace {

using namespace trekmoor;

constexpr std::size_t kWorkers = 4;

#ifdef TREKMOOR_TEST_BUILD
// The test build only: TREKMOOR_SYNC_CLOCK_OFFSET_MS (whole milliseconds, may be negative)
// moves the clock this process reports in sync sessions, so two processes on one machine
// can disagree about the time. The shipped executable never reads it.
std::function<void(AppContext&)> test_adjustments() {
    return [](AppContext& app) {
        const char* text = std::getenv("TREKMOOR_SYNC_CLOCK_OFFSET_MS");
        if (text == nullptr || *text == '\0' || !app.sync) return;
        char* end = nullptr;
        const long long offset = std::strtoll(text, &end, 10);
        if (end != nullptr && *end == '\0') app.sync->session_clock_offset_ms = offset;
    };
}
#else
std::function<void(AppContext&)> test_adjustments() { return nullptr; }
#endif

[[noreturn]] void end_process(int code) {
    // No shutdown step of our own: every durable change is already committed, and workers or
    // listeners still running simply end with the process.
    platform::end_process_now(code);
}

[[noreturn]] void failed_start(const std::string& reason) {
    std::fprintf(stderr, "error while running Trekmoor: %s\n", reason.c_str());
    end_process(1);
}

int run(int argc, char** argv) {
    platform::return_large_blocks_to_system();
    std::vector<std::string> args(argv + 1, argv + argc);
    auto parsed = parse_command_line(args);
    if (!parsed) {
        std::fprintf(stderr, "%s\n%s", parsed.error().c_str(), usage_text());
        return 2;
    }
    if (parsed->help) {
        std::fputs(usage_text(), stdout);
        return 0;
    }
    if (parsed->version) {
        std::printf("%s %s\n", platform::kProductName, platform::kVersion);
        return 0;
    }

    auto app = std::make_unique<AppContext>();
    app->options = parsed->options;
    if (app->options.data_dir) {
        app->data_dir = std::filesystem::absolute(*app->options.data_dir);
    } else {
        auto dir = platform::default_data_dir();
        if (!dir) failed_start(dir.error());
        app->data_dir = *dir;
    }

    // 1. One copy per data directory: a later copy hands over to the running one and exits.
    auto runtime = platform::private_runtime_dir();
    if (!runtime) failed_start(runtime.error());
    auto claimed = platform::InstanceGuard::claim(*runtime, app->data_dir);
    if (!claimed) failed_start(claimed.error());
    std::unique_ptr<platform::InstanceGuard> guard = std::move(*claimed);
    if (!guard) {
        const std::string dir = app->data_dir.string();
        if (app->options.serve) {
            std::fprintf(stderr, "Trekmoor is already running with the data folder %s, so this copy did not open it.\n",
                         dir.c_str());
            return 1;
        }
        auto reply = platform::InstanceGuard::ask_to_activate(*runtime, app->data_dir);
        if (reply && *reply == "shown") return 0;
        if (reply) {
            std::fprintf(stderr,
                         "Trekmoor is already running with the data folder %s in a browser; open the address it "
                         "printed.\n",
                         dir.c_str());
        } else {
            std::fprintf(stderr, "Trekmoor is already running with the data folder %s. %s\n", dir.c_str(),
                         reply.error().c_str());
        }
        return 1;
    }

#ifdef TREKMOOR_WINDOW
    // 2. The window shell, before the set-up step: without a display nothing is opened.
    if (!app->options.serve) {
        if (Status shown = platform::WindowShell::init_display(argc, argv); !shown) failed_start(shown.error());
    }
#else
    if (!app->options.serve) failed_start("This copy of Trekmoor has no window; run it with --serve.");
#endif

    // 3. The set-up step.
    auto table = std::make_unique<CommandTable>();
    if (Status ready = set_up(*app, *table, test_adjustments()); !ready) failed_start(ready.error());
    auto bridge = std::make_unique<Bridge>(*table, kWorkers);
    platform::AssetSource assets(platform::embedded_assets());

    if (app->options.serve) {
        platform::BrowserShell shell(*bridge, app->events, assets);
        auto port = shell.bind(app->options.port);
        if (!port) failed_start(port.error());
        if (Status listening = guard->listen([] { return std::string("serving"); }); !listening) {
            failed_start(listening.error());
        }
        std::printf("%s\n", shell.url().c_str());
        std::fflush(stdout);
        shell.run();
        end_process(0);
    }

#ifdef TREKMOOR_WINDOW
    // 4. The main window, loading index.html from the embedded assets.
    auto state_file = platform::config_dir();
    platform::WindowShell window(*bridge, app->events, assets,
                                 state_file ? *state_file / "window-state.json" : app->data_dir / ".window-state.json");
    if (Status listening = guard->listen([&window] {
            window.present();
            return std::string("shown");
        });
        !listening) {
        failed_start(listening.error());
    }
    window.run();
#endif
    end_process(0);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        failed_start(e.what());
    } catch (...) {
        failed_start("an unexpected failure");
    }
}
