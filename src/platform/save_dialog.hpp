// Saving a file the interface made (a trip's calendar, a trip's expenses as CSV) in the window
// shell, where the web view has no downloads of its own.
//
// The page calls `file_save_text` {defaultName, mime, text} through the window bridge. The
// user chooses where in the system's save dialog (modal to the window, with the offered name,
// asking before it replaces a file); the text is written whole: to a working file beside the
// target, flushed, then renamed over it, so the chosen file is never left half written. The
// page gets {"saved": true, "name": <the chosen file's name>}, {"saved": false} when the user
// cancelled, or one sentence when the file could not be written.
//
// The command belongs to the window shell alone: the browser shell's page saves through the
// browser's own downloads.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkFileChooserNative GtkFileChooserNative;

namespace trekmoor::platform {

inline constexpr std::string_view kSaveTextCommand = "file_save_text";

struct SaveRequest {
    std::string default_name;  // a plain file name, offered in the dialog
    std::string mime;          // the text's type, e.g. "text/calendar"; may be empty
    std::string text;          // written as it is (UTF-8)
};

// The arguments of file_save_text, checked: defaultName must be a plain file name (no folder,
// not "." or "..", no zero byte, at most 255 bytes), text a string, mime a string if given.
Result<SaveRequest> read_save_request(const Json& args);

// The user's choice: the file to write, nothing when the dialog was cancelled, or a sentence
// when the chosen place cannot be written by path.
using SaveChoice = Result<std::optional<std::filesystem::path>>;

// Asks where to save `request`; calls `done` exactly once, on the GTK main thread, possibly
// later from the main loop. The window shell uses the system's dialog; tests put their own
// function here, in their own process.
using ChooseSavePath = std::function<void(const SaveRequest& request, std::function<void(SaveChoice)> done)>;

// The system's save dialog, modal to `parent`. It opens in the folder last saved to in this
// run, at first in the account's documents folder.
ChooseSavePath native_save_chooser(GtkWindow* parent);

// The dialog native_save_chooser shows, made but not shown (tests inspect it). The caller
// owns the returned reference.
GtkFileChooserNative* new_save_dialog(GtkWindow* parent, const SaveRequest& request, const std::string& folder);

// Writes `text` whole to `path` (a link is followed, so the file it points to is replaced). A
// new file is made with the umask's permissions, a replaced one keeps its own.
// Answers {"saved": true, "name": <file name>} or the sentence
// "Couldn't save {name} in {folder}: {reason}."
Result<Json> write_chosen_file(const std::filesystem::path& path, std::string_view text);

// The whole command: checks the arguments, asks `choose`, writes the chosen file on a
// background thread and calls `answer` once, on the GTK main thread.
void save_text(const Json& args, const ChooseSavePath& choose, std::function<void(Result<Json>)> answer);

}  // namespace trekmoor::platform
