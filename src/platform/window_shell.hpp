// The window shell: a GTK window with a WebKitGTK web view showing the embedded interface.
//
// - The interface is served from the custom scheme trekmoor://app/ with the content security
//   policy as a response header.
// - Calls: the page posts {kind: "call", command, args} to the script message handler
//   "trekmoor" and gets a promise of the result as JSON text, or a rejection whose message is
//   the error text. Dialogs: {kind: "dialog", dialog: "folder"|"save"|"open", title, ...}
//   answers the chosen path as JSON text, or null when nothing was chosen.
// - Files the interface makes are saved by the call file_save_text, which this shell answers
//   itself with the system's save dialog (platform/save_dialog.hpp).
// - Events: window.__trekmoorEvent(channel, payload) is called in the page.
// - The window's size and position are restored from the previous run and saved on change.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "core/commands.hpp"
#include "core/events.hpp"
#include "core/result.hpp"
#include "platform/assets.hpp"
#include "platform/save_dialog.hpp"

namespace trekmoor::platform {

class WindowShell {
public:
    // Opens the display. A failure (no display) is a sentence for the user.
    static Status init_display(int& argc, char**& argv);

    WindowShell(Bridge& bridge, EventHub& events, AssetSource assets, std::filesystem::path state_file);
    ~WindowShell();
    WindowShell(const WindowShell&) = delete;
    WindowShell& operator=(const WindowShell&) = delete;

    // Shows the main window, loads index.html, and runs until the window is closed.
    void run();

    // Brings the main window forward and gives it the focus. Safe from any thread.
    void present();

    // Puts `choose` in place of the system's save dialog for file_save_text (tests, in their
    // own process). Call before run().
    void replace_save_chooser(ChooseSavePath choose);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace trekmoor::platform
