/*
 * Carries out the file_save_text command. save_text() turns the arguments into a SaveRequest,
 * hands it to a chooser (in practice the native GTK save dialog, which remembers the last folder),
 * then writes the chosen path on a GLib worker thread and answers on the main context. The answer
 * is a failure, {"saved": false} when the dialog is dismissed, or {"saved": true, "name": ...}.
 * The request is shared through a shared_ptr, so its text lives until the write is done.
 */
#include "platform/save_dialog.hpp"

#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <system_error>

#include "platform/files.hpp"

namespace trekmoor::platform {

namespace fs = std::filesystem;

namespace {

// The limit is in bytes, not characters, so a UTF-8 name may hold fewer than 255 letters.
constexpr std::size_t kMaxFileName = 255;  // bytes, as the common Linux file systems allow

const char* kNotAFileName = "The file name offered for saving must be a plain file name, without a folder.";

// For example, "text/csv; charset=utf-8" becomes "text/csv". Without a ';' the whole string is
// kept, minus trailing spaces.
std::string mime_without_parameters(const std::string& mime) {
    std::string type = mime.substr(0, mime.find(';'));
    while (!type.empty() && type.back() == ' ') type.pop_back();
    return type;
}

// A filter for the text's own type, named as the system names that type, and one for every
// file, so the user sees the files of the same kind first but can still pick any name.
void add_filters(GtkFileChooser* chooser, const std::string& mime) {
    // Without a type, only the "All files" filter is added.
    const std::string type = mime_without_parameters(mime);
    if (!type.empty()) {
        GtkFileFilter* own = gtk_file_filter_new();
        char* content_type = g_content_type_from_mime_type(type.c_str());
        // The system may know no content type or description for the type; the filter then falls
        // back to the type text as its name.
        char* description = content_type ? g_content_type_get_description(content_type) : nullptr;
        gtk_file_filter_set_name(own, description && *description ? description : type.c_str());
        g_free(description);
        g_free(content_type);
        gtk_file_filter_add_mime_type(own, type.c_str());
        gtk_file_chooser_add_filter(chooser, own);
    }
    GtkFileFilter* every = gtk_file_filter_new();
    gtk_file_filter_set_name(every, "All files");
    gtk_file_filter_add_pattern(every, "*");
    gtk_file_chooser_add_filter(chooser, every);
}

// A working name of our own beside the target: never the name of a file the user has, and
// short enough for any target name.
fs::path working_name(const fs::path& folder) {
    // The process id plus a per-process counter keeps two saves, whether in one process or in two,
    // from sharing a working file. The leading dot hides the file from most listings.
    static std::atomic<unsigned> serial{0};
    return folder / (".trekmoor-saving-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
}

// One write on GLib's worker threads; the answer goes back to the main context.
struct WriteJob {
    // The result stays empty until the worker thread has run, so the finishing callback can report
    // a write that never happened.
    fs::path path;
    std::shared_ptr<const SaveRequest> request;
    std::function<void(Result<Json>)> answer;
    std::optional<Result<Json>> result;
};

void write_in_background(fs::path path, std::shared_ptr<const SaveRequest> request,
                         std::function<void(Result<Json>)> answer) {
    // The finishing callback runs on the thread-default main context of the thread that calls
    // this. It moves the result out to `answer`.
    GTask* task = g_task_new(
        nullptr, nullptr,
        +[](GObject*, GAsyncResult* done, gpointer) {
            auto* job = static_cast<WriteJob*>(g_task_get_task_data(G_TASK(done)));
            job->answer(job->result ? std::move(*job->result) : Result<Json>(fail("The file was not written.")));
        },
        nullptr);
    // The task owns the job and deletes it through this destroy function when the task is freed,
    // after the callback has run.
    g_task_set_task_data(task, new WriteJob{std::move(path), std::move(request), std::move(answer), std::nullopt},
                         +[](gpointer data) { delete static_cast<WriteJob*>(data); });
    // Runs on a GLib worker thread: the write and the replace_file() flushes stay off the main
    // loop. The boolean return only signals completion; the real result travels in the job.
    g_task_run_in_thread(task, +[](GTask* t, gpointer, gpointer data, GCancellable*) {
        auto* job = static_cast<WriteJob*>(data);
        job->result = write_chosen_file(job->path, job->request->text);
        g_task_return_boolean(t, TRUE);
    });
    // Drops this function's reference; the running task keeps its own until its callback has run.
    g_object_unref(task);
}

}  // namespace

Result<SaveRequest> read_save_request(const Json& args) {
    // Arguments are checked in a fixed order: the object, then defaultName, text and mime. The
    // first problem found is the one reported.
    if (!args.is_object()) return fail("The command file_save_text takes an object of named arguments.");
    auto name = args.find("defaultName");
    if (name == args.end() || !name->is_string()) {
        return fail("The command file_save_text needs the file name to offer (defaultName).");
    }
    auto text = args.find("text");
    if (text == args.end() || !text->is_string()) return fail("The command file_save_text needs the text to save.");
    auto mime = args.find("mime");
    // A missing or null mime leaves the request's mime empty; any other non-string type is an
    // error.
    if (mime != args.end() && !mime->is_null() && !mime->is_string()) {
        return fail("The argument mime of the command file_save_text must be text.");
    }
    SaveRequest request;
    request.default_name = name->get<std::string>();
    const std::string& n = request.default_name;
    // The offered name must be one path component: not empty, not "." or "..", no '/' and no NUL
    // byte (JSON strings may contain one). For example, "notes/a.txt" is refused.
    if (n.empty() || n == "." || n == ".." || n.size() > kMaxFileName || n.find('/') != std::string::npos ||
        n.find('\0') != std::string::npos) {
        return fail(kNotAFileName);
    }
    if (mime != args.end() && mime->is_string()) request.mime = mime->get<std::string>();
    request.text = text->get<std::string>();
    return request;
}

GtkFileChooserNative* new_save_dialog(GtkWindow* parent, const SaveRequest& request, const std::string& folder) {
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new("Save as", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    // Local-only lets the response handler rely on gtk_file_chooser_get_filename() for a local
    // path.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, request.mime);
    // An empty folder leaves the dialog's own default location.
    if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    gtk_file_chooser_set_current_name(chooser, request.default_name.c_str());
    return dialog;
}

ChooseSavePath native_save_chooser(GtkWindow* parent) {
    // Shared by every call of the returned chooser and by each open dialog's handler, so the
    // folder picked in one save is offered in the next.
    auto last_folder = std::make_shared<std::string>();
    return [parent, last_folder](const SaveRequest& request, std::function<void(SaveChoice)> done) {
        std::string folder = *last_folder;
        // The Documents folder is offered only before the first successful choice, and only when
        // it exists.
        if (folder.empty()) {
            const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
            if (documents != nullptr && g_file_test(documents, G_FILE_TEST_IS_DIR)) folder = documents;
        }
        GtkFileChooserNative* dialog = new_save_dialog(parent, request, folder);
        struct Waiting {
            std::function<void(SaveChoice)> done;
            std::shared_ptr<std::string> last_folder;
        };
        g_signal_connect_data(
            dialog, "response",
            G_CALLBACK(+[](GtkNativeDialog* shown, gint response, gpointer data) {
                auto* waiting = static_cast<Waiting*>(data);
                // Any response other than Accept (Cancel, closing the dialog) leaves this empty,
                // which save_text() answers as {"saved": false}.
                SaveChoice choice = std::optional<fs::path>();
                if (response == GTK_RESPONSE_ACCEPT) {
                    char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(shown));
                    if (file != nullptr) {
                        fs::path chosen(file);
                        *waiting->last_folder = chosen.parent_path().string();
                        choice = std::optional<fs::path>(std::move(chosen));
                    } else {
                        // A place with no local path, such as a remote location, gives a failure
                        // instead of a path.
                        choice = fail("Trekmoor can only save to a folder on this computer. Choose another place.");
                    }
                    g_free(file);
                }
                // `done` is moved out before the unref because the unref destroys the Waiting
                // struct that holds it; the answer is called last, once the dialog is released.
                auto answer = std::move(waiting->done);
                g_object_unref(shown);  // frees `waiting`
                answer(std::move(choice));
            }),
            new Waiting{std::move(done), last_folder},
            +[](gpointer data, GClosure*) { delete static_cast<Waiting*>(data); }, GConnectFlags(0));
        // Returns right after showing the dialog; `done` is called later from the response
        // handler.
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    };
}

Result<Json> write_chosen_file(const fs::path& path, std::string_view text) {
    // The name in the answer and in messages is the one the user picked, even when a symbolic link
    // leads to another file.
    const std::string name = path.filename().string();
    fs::path target = path;
    std::error_code ec;
    // Through a symbolic link, the real file is replaced, so the link stays a link rather than
    // being swapped for a plain file. If the link cannot be resolved, the link path itself is
    // used.
    if (fs::is_symlink(target, ec)) {
        fs::path real = fs::canonical(target, ec);
        if (!ec) target = std::move(real);
    }
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    // A new file gets the permissions any file the user makes gets (the umask decides); a file
    // replaced keeps its own.
    unsigned mode = 0666;
    struct stat was {};
    // Only an existing regular file gives its permission bits, including setuid, setgid and sticky
    // bits. Anything else keeps 0666, which replace_file() narrows by the umask.
    if (::stat(target.c_str(), &was) == 0 && S_ISREG(was.st_mode)) mode = was.st_mode & 07777;
    // The working file sits in the target's own folder, because a rename cannot move a file across
    // file systems.
    const fs::path working = working_name(folder);
    Result<Unit> written = replace_file(target, working, text, mode);
    if (!written) {
        // replace_file() may leave its working file behind on failure, so it is removed here; an
        // error from this removal is ignored.
        fs::remove(working, ec);
        return fail("Couldn't save " + name + " in " + folder.string() + ": " + written.error() + ".");
    }
    return Json{{"saved", true}, {"name", name}};
}

void save_text(const Json& args, const ChooseSavePath& choose, std::function<void(Result<Json>)> answer) {
    // Bad arguments are answered at once, without showing a dialog.
    Result<SaveRequest> read = read_save_request(args);
    if (!read) {
        answer(read.failure());
        return;
    }
    auto request = std::make_shared<const SaveRequest>(std::move(*read));
    choose(*request, [request, answer = std::move(answer)](SaveChoice choice) mutable {
        // The chooser itself failed (for example, no local path); that failure is passed on as it
        // is.
        if (!choice) {
            answer(choice.failure());
        } else if (!choice->has_value()) {
            answer(Json{{"saved", false}});
        } else {
            // The shared request travels with the write job, so the text stays alive on the worker
            // thread after this callback returns.
            write_in_background(std::move(**choice), request, std::move(answer));
        }
    });
}

}  // namespace trekmoor::platform
