// Saving a file the interface made, in the window shell: the arguments, the system dialog as it
// is set up, the write (saved, cancelled, replacing a file, a folder that refuses, a large
// text) and the whole path from a page in the real web view through the window bridge and
// back. The system dialog cannot be clicked here, so the tests put their own chooser in its
// place, in this process. Runs under xvfb-run.
#include <brotli/encode.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "core/commands.hpp"
#include "core/events.hpp"
#include "platform/assets.hpp"
#include "platform/save_dialog.hpp"
#include "platform/window_shell.hpp"

namespace fs = std::filesystem;
using namespace trekmoor;
using namespace trekmoor::platform;

namespace {

// A unique folder under the system temp directory. It is removed with everything in it on
// destruction, and removal errors are ignored.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable buffer, which is
        // why data() of a local string is passed.
        std::string pattern = (fs::temp_directory_path() / "trekmoor-save-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_all(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Names of top-level entries only. Comparing them proves that no working file was left beside the
// saved one.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// A folder this process cannot create files in: its write permission taken away and, for a
// process that writes regardless (root), marked immutable where the file system allows it.
// `refusal` is the system's reason, as a create in it reports; empty when the folder could
// not be made to refuse here.
struct RefusingFolder {
    fs::path path;
    bool immutable = false;
    std::string refusal;

    // Write permission is removed first. If the probe can still create a file (as root, which
    // ignores mode bits), the folder is marked immutable through FS_IOC_GETFLAGS and
    // FS_IOC_SETFLAGS, which not every file system supports.
    explicit RefusingFolder(fs::path folder) : path(std::move(folder)) {
        fs::create_directory(path);
        ::chmod(path.c_str(), 0500);
        // A refused probe has already stored the reason, so nothing more is needed.
        if (probe()) return;
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            immutable = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        // Probing again records the refusal reason the immutable folder gives. If even that fails
        // to refuse, refusal stays empty and tests skip or leave the case unchecked.
        if (immutable) probe();
    }
    // The immutable flag must be cleared before chmod and before TempDir removes the tree. An
    // immutable folder can be neither changed nor emptied.
    ~RefusingFolder() {
        if (immutable) {
            int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0) ::close(fd);
        }
        ::chmod(path.c_str(), 0700);
    }
    // True when a create is refused (and keeps the reason).
    bool probe() {
        const fs::path file = path / "probe";
        // O_EXCL makes the create fail rather than reuse an existing file, so success really means
        // the folder accepts new files.
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            // strerror's text is kept verbatim because save errors are expected to end with
            // exactly this reason.
            refusal = std::strerror(errno);
            return true;
        }
        ::close(fd);
        ::unlink(file.c_str());
        // The probe file was unlinked above, so a folder that accepts files is left empty, as the
        // tests' emptiness checks need.
        return false;
    }
};

// A chooser that answers from a table by the offered name, later, from the main loop (as the
// system dialog does), and remembers what it was offered.
struct TableChooser {
    // Keyed by the offered default_name. A name with no entry is answered as cancelled (an empty
    // path).
    std::map<std::string, SaveChoice> answers;
    std::vector<SaveRequest> offered;

    // The returned function captures this, so the TableChooser must outlive every call and every
    // idle source still pending.
    ChooseSavePath function() {
        return [this](const SaveRequest& request, std::function<void(SaveChoice)> done) {
            offered.push_back(request);
            auto found = answers.find(request.default_name);
            SaveChoice choice = found != answers.end() ? found->second : SaveChoice(std::optional<fs::path>());
            // done is moved into a heap function run once from an idle source. The destroy notify
            // deletes it after it runs, or if the source is removed first.
            auto* later = new std::function<void()>([done = std::move(done), choice] { done(choice); });
            // The answer comes from a later main-loop turn, not inline, so save_text is tested
            // with a reply that arrives after the call returns, as the real dialog's does.
            g_idle_add_full(
                G_PRIORITY_DEFAULT_IDLE,
                +[](gpointer data) -> gboolean {
                    (*static_cast<std::function<void()>*>(data))();
                    return G_SOURCE_REMOVE;
                },
                later, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        };
    }
};

SaveChoice chosen(const fs::path& path) { return std::optional<fs::path>(path); }

// Runs file_save_text and the main loop until it has answered.
Result<Json> save(const Json& args, TableChooser& chooser) {
    // The callback fills got on some later loop turn, so iterations block until it does.
    std::optional<Result<Json>> got;
    save_text(args, chooser.function(), [&got](Result<Json> result) { got = std::move(result); });
    while (!got) g_main_context_iteration(nullptr, TRUE);
    return *got;
}

// mime defaults to text/calendar, so calendar cases can omit it.
Json args_for(const std::string& name, const std::string& text, const std::string& mime = "text/calendar") {
    return Json{{"defaultName", name}, {"mime", mime}, {"text", text}};
}

// A text of about `bytes` bytes, with characters of one, two, three and four bytes.
std::string large_text(std::size_t bytes) {
    const std::string line = "2026-03-10,Café “Fort”,Kyoto 京都,🙂,1500\r\n";
    std::string text;
    text.reserve(bytes + line.size());
    while (text.size() < bytes) text += line;
    return text;
}

}  // namespace

// ---- the arguments -------------------------------------------------------------------------

TEST(SaveRequest, OffersOnlyAPlainFileNameAndTakesTheTextAsItIs) {
    const std::string not_a_name = "The file name offered for saving must be a plain file name, without a folder.";
    struct Case {
        const char* what;
        Json args;
        std::string refusal;  // empty: accepted
    };
    // A missing or null mime is accepted. A name is refused when empty, when it holds a separator,
    // when it is . or .., when it contains a zero byte, or when it is longer than 255 bytes (252
    // a's plus ".ics" make 256).
    const std::vector<Case> cases = {
        {"a calendar", args_for("Kerala.ics", "BEGIN:VCALENDAR"), ""},
        {"no type", Json{{"defaultName", "a.csv"}, {"text", ""}}, ""},
        {"type null", Json{{"defaultName", "a.csv"}, {"mime", nullptr}, {"text", "x"}}, ""},
        {"a name with spaces and other scripts", args_for("Kyoto 京都 expenses.csv", "x"), ""},
        {"no name", Json{{"text", "x"}}, "The command file_save_text needs the file name to offer (defaultName)."},
        {"name not text", Json{{"defaultName", 3}, {"text", "x"}},
         "The command file_save_text needs the file name to offer (defaultName)."},
        {"no text", Json{{"defaultName", "a.csv"}}, "The command file_save_text needs the text to save."},
        {"text not text", Json{{"defaultName", "a.csv"}, {"text", Json::array()}},
         "The command file_save_text needs the text to save."},
        {"type not text", Json{{"defaultName", "a.csv"}, {"mime", 1}, {"text", "x"}},
         "The argument mime of the command file_save_text must be text."},
        {"not an object", Json::array(), "The command file_save_text takes an object of named arguments."},
        {"empty name", args_for("", "x"), not_a_name},
        {"a folder in the name", args_for("../Kerala.ics", "x"), not_a_name},
        {"an absolute path", args_for("/etc/passwd", "x"), not_a_name},
        {"dot", args_for(".", "x"), not_a_name},
        {"dot dot", args_for("..", "x"), not_a_name},
        {"a zero byte", args_for(std::string("a\0b.ics", 7), "x"), not_a_name},
        {"too long", args_for(std::string(252, 'a') + ".ics", "x"), not_a_name},
    };
    // An accepted case must keep its name and text unchanged. A refused case must give its exact
    // sentence.
    for (const Case& c : cases) {
        Result<SaveRequest> read = read_save_request(c.args);
        if (c.refusal.empty()) {
            ASSERT_TRUE(read.ok()) << c.what << ": " << read.error();
            EXPECT_EQ(read->default_name, c.args["defaultName"].get<std::string>()) << c.what;
            EXPECT_EQ(read->text, c.args["text"].get<std::string>()) << c.what;
        } else {
            ASSERT_FALSE(read.ok()) << c.what;
            EXPECT_EQ(read.error(), c.refusal) << c.what;
        }
    }
}

// ---- the system dialog -----------------------------------------------------------------------

TEST(SaveDialog, IsModalToTheWindowOffersTheNameAndAsksBeforeReplacing) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    TempDir dir;
    SaveRequest request{"Kerala.ics", "text/calendar", "BEGIN:VCALENDAR"};
    // new_save_dialog takes the parent window, the request and the folder to start in.
    GtkFileChooserNative* dialog = new_save_dialog(GTK_WINDOW(window), request, dir.path.string());
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);

    EXPECT_TRUE(gtk_native_dialog_get_modal(GTK_NATIVE_DIALOG(dialog)));
    EXPECT_EQ(gtk_native_dialog_get_transient_for(GTK_NATIVE_DIALOG(dialog)), GTK_WINDOW(window));
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
    // Overwrite confirmation on means the dialog itself asks before replacing a file; the
    // replace-question tests below rely on that.
    EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(chooser));
    EXPECT_FALSE(gtk_file_chooser_get_select_multiple(chooser));
    EXPECT_TRUE(gtk_file_chooser_get_local_only(chooser));
    char* name = gtk_file_chooser_get_current_name(chooser);
    EXPECT_STREQ(name, "Kerala.ics");
    g_free(name);
    // The text's own type first, then every file.
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    ASSERT_EQ(g_slist_length(filters), 2u);
    EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(g_slist_nth_data(filters, 1))), "All files");
    g_slist_free(filters);

    // The native dialog is a GObject, not a widget, so it is released with unref, and the window
    // is destroyed separately.
    g_object_unref(dialog);
    gtk_widget_destroy(window);
}

// An empty mime yields only "All files". A type with a parameter still yields two filters, and
// "All files" is always last.
TEST(SaveDialog, AnUnknownOrMissingTypeStillOffersEveryFile) {
    for (const char* mime : {"", "text/csv;charset=utf-8"}) {
        SaveRequest request{"a.csv", mime, "x"};
        // A null parent and an empty start folder must both be accepted.
        GtkFileChooserNative* dialog = new_save_dialog(nullptr, request, "");
        GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(dialog));
        EXPECT_EQ(g_slist_length(filters), std::string(mime).empty() ? 1u : 2u) << mime;
        EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(g_slist_last(filters)->data)), "All files") << mime;
        g_slist_free(filters);
        g_object_unref(dialog);
    }
}

namespace {

// Runs the main loop until `ready` answers true; false after a minute instead of hanging.
bool spin_until(const std::function<bool()>& ready) {
    // The deadline is one minute on the monotonic clock, in microseconds.
    const gint64 end = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
    while (!ready()) {
        if (g_get_monotonic_time() > end) return false;
        // Each iteration is non-blocking. When nothing was dispatched, a 1 ms sleep keeps the
        // polling from spinning the CPU.
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return true;
}

// The visible top-level window of `type`, if there is one.
GtkWidget* visible_window(GType type) {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    // All top-levels are walked and the last visible match wins. The list is freed, but the
    // widgets are not referenced.
    for (GList* w = windows; w != nullptr; w = w->next) {
        if (G_TYPE_CHECK_INSTANCE_TYPE(w->data, type) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
            found = GTK_WIDGET(w->data);
        }
    }
    g_list_free(windows);
    return found;
}

// Answers the question the save dialog asks before it replaces a file, with the answers given
// in turn, and keeps the question's text. The question runs a main loop of its own, so this
// looks for it from a timer of the main context.
struct ReplaceQuestion {
    std::vector<int> answers;
    std::vector<std::string> asked;
    guint source = 0;

    explicit ReplaceQuestion(std::vector<int> in_turn) : answers(std::move(in_turn)) {
        source = g_timeout_add(5, +[](gpointer data) -> gboolean {
            auto* self = static_cast<ReplaceQuestion*>(data);
            GtkWidget* question = visible_window(GTK_TYPE_MESSAGE_DIALOG);
            // The timer keeps firing but stops answering once every given answer has been used;
            // the destructor removes it.
            if (question == nullptr || self->asked.size() >= self->answers.size()) return G_SOURCE_CONTINUE;
            char* text = nullptr;
            g_object_get(question, "text", &text, nullptr);
            self->asked.emplace_back(text ? text : "");
            g_free(text);
            // asked already includes this question, so the n-th question gets the n-th answer.
            gtk_dialog_response(GTK_DIALOG(question), self->answers[self->asked.size() - 1]);
            return G_SOURCE_CONTINUE;
        }, this);
    }
    // Removing the timer ensures the callback never runs with a destroyed this.
    ~ReplaceQuestion() { g_source_remove(source); }
};

// The system dialog shown for `request` by the window's chooser, once it is up.
GtkWidget* wait_for_file_dialog() {
    GtkWidget* shown = nullptr;
    // Null when no dialog is visible within the one-minute limit.
    spin_until([&shown] { return (shown = visible_window(GTK_TYPE_FILE_CHOOSER_DIALOG)) != nullptr; });
    return shown;
}

// Points the shown dialog at `folder`, keeping the name in it, and waits until it names that file.
bool choose_in(GtkWidget* shown, const fs::path& folder, const std::string& name) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(shown);
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    gtk_file_chooser_set_current_name(chooser, name.c_str());
    // The chooser updates its selected file asynchronously, so the test waits until get_filename
    // reports exactly folder/name before any accept.
    return spin_until([&] {
        char* file = gtk_file_chooser_get_filename(chooser);
        const bool there = file != nullptr && fs::path(file) == folder / name;
        g_free(file);
        return there;
    });
}

}  // namespace

TEST(SystemSaveDialog, OpensModalToTheWindowWithTheOfferedNameAndAnswersTheChosenFile) {
    TempDir dir;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(window);
    // Dialogs from this chooser are tied to window, which the modality checks below rely on.
    ChooseSavePath choose = native_save_chooser(GTK_WINDOW(window));

    std::optional<SaveChoice> got;
    choose(SaveRequest{"Kerala.ics", "text/calendar", "x"}, [&got](SaveChoice choice) { got = std::move(choice); });
    GtkWidget* shown = wait_for_file_dialog();
    ASSERT_NE(shown, nullptr) << "no save dialog appeared";
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(shown)));
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(shown)), GTK_WINDOW(window));
    char* offered = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(shown));
    EXPECT_STREQ(offered, "Kerala.ics");
    g_free(offered);

    ASSERT_TRUE(choose_in(shown, dir.path, "Kerala.ics"));
    gtk_dialog_response(GTK_DIALOG(shown), GTK_RESPONSE_ACCEPT);
    // The choice arrives through the main loop after the response, so the test spins until it is
    // set.
    ASSERT_TRUE(spin_until([&got] { return got.has_value(); }));
    ASSERT_TRUE(got->ok()) << got->error();
    EXPECT_EQ(got->value(), std::optional<fs::path>(dir.path / "Kerala.ics"));
    // The dialog must be hidden after its answer, or the next wait_for_file_dialog would find this
    // stale one.
    EXPECT_TRUE(spin_until([] { return visible_window(GTK_TYPE_FILE_CHOOSER_DIALOG) == nullptr; }));

    // The next dialog opens in the folder saved to.
    got.reset();
    choose(SaveRequest{"Goa.ics", "text/calendar", "x"}, [&got](SaveChoice choice) { got = std::move(choice); });
    shown = wait_for_file_dialog();
    ASSERT_NE(shown, nullptr);
    // The current folder is also reported asynchronously, hence the wait.
    EXPECT_TRUE(spin_until([shown, &dir] {
        char* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(shown));
        const bool same = folder != nullptr && fs::path(folder) == dir.path;
        g_free(folder);
        return same;
    }));
    gtk_dialog_response(GTK_DIALOG(shown), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(spin_until([&got] { return got.has_value(); }));
    ASSERT_TRUE(got->ok());
    // Cancelling is an ok result holding no path, not an error.
    EXPECT_FALSE(got->value().has_value()) << "cancelled";

    gtk_widget_destroy(window);
}

TEST(SystemSaveDialog, AsksBeforeReplacingAFileAndReplacesItOnlyWhenTold) {
    TempDir dir;
    const fs::path existing = dir.path / "Kerala.ics";
    write_all(existing, "old calendar\n");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(window);
    // The first replace question is cancelled and the second accepted.
    ReplaceQuestion question({GTK_RESPONSE_CANCEL, GTK_RESPONSE_ACCEPT});

    std::optional<Result<Json>> answer;
    save_text(args_for("Kerala.ics", "new calendar\n"), native_save_chooser(GTK_WINDOW(window)),
              [&answer](Result<Json> result) { answer = std::move(result); });
    GtkWidget* shown = wait_for_file_dialog();
    ASSERT_NE(shown, nullptr) << "no save dialog appeared";
    ASSERT_TRUE(choose_in(shown, dir.path, "Kerala.ics"));

    // Declined: the dialog stays, nothing is answered and the file is as it was.
    gtk_dialog_response(GTK_DIALOG(shown), GTK_RESPONSE_ACCEPT);
    // The question's text must name the file being replaced.
    ASSERT_TRUE(spin_until([&question] { return question.asked.size() == 1; }));
    EXPECT_NE(question.asked[0].find("Kerala.ics"), std::string::npos) << question.asked[0];
    EXPECT_FALSE(answer.has_value());
    // After a declined replace, the same dialog widget is still the visible file dialog.
    EXPECT_EQ(visible_window(GTK_TYPE_FILE_CHOOSER_DIALOG), shown);
    EXPECT_EQ(read_all(existing), "old calendar\n");

    // Told to replace: the file is written whole.
    gtk_dialog_response(GTK_DIALOG(shown), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(spin_until([&answer] { return answer.has_value(); }));
    EXPECT_EQ(question.asked.size(), 2u);
    ASSERT_TRUE(answer->ok()) << answer->error();
    // The reply gives only the file name, not its folder.
    EXPECT_EQ(**answer, (Json{{"saved", true}, {"name", "Kerala.ics"}}));
    EXPECT_EQ(read_all(existing), "new calendar\n");

    gtk_widget_destroy(window);
}

// ---- choosing and writing --------------------------------------------------------------------

TEST(SaveText, WritesTheChosenFileWholeAndNamesIt) {
    TempDir dir;
    const fs::path target = dir.path / "My trip.ics";
    TableChooser chooser;
    chooser.answers.emplace("Kerala.ics", chosen(target));
    const std::string text = "BEGIN:VCALENDAR\r\nSUMMARY:Café “Fort”\r\nEND:VCALENDAR\r\n";

    Result<Json> answer = save(args_for("Kerala.ics", text), chooser);

    ASSERT_TRUE(answer.ok()) << answer.error();
    // The reply names the file the user chose, not the name offered.
    EXPECT_EQ(*answer, (Json{{"saved", true}, {"name", "My trip.ics"}}));
    ASSERT_EQ(chooser.offered.size(), 1u);
    EXPECT_EQ(chooser.offered[0].default_name, "Kerala.ics");
    EXPECT_EQ(chooser.offered[0].mime, "text/calendar");
    EXPECT_EQ(read_all(target), text);
    // Nothing but the file itself is left in the folder (no working file).
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{"My trip.ics"});
}

TEST(SaveText, ACancelledDialogWritesNothingAndIsNoError) {
    TempDir dir;
    TableChooser chooser;  // answers "cancelled" to every name

    Result<Json> answer = save(args_for("Kerala.ics", "BEGIN:VCALENDAR"), chooser);

    ASSERT_TRUE(answer.ok()) << answer.error();
    // A cancel answers saved false with no name.
    EXPECT_EQ(*answer, (Json{{"saved", false}}));
    EXPECT_EQ(chooser.offered.size(), 1u);
    EXPECT_TRUE(names_in(dir.path).empty());
}

TEST(SaveText, RefusedArgumentsNeverOpenTheDialog) {
    TableChooser chooser;
    // The name is refused while the arguments are read, before the chooser is ever called.
    Result<Json> answer = save(args_for("../Kerala.ics", "x"), chooser);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "The file name offered for saving must be a plain file name, without a folder.");
    EXPECT_TRUE(chooser.offered.empty());
}

TEST(SaveText, APlaceTheDialogCannotNameAsAPathIsSaidInOneSentence) {
    TableChooser chooser;
    // A chooser error passes through as save_text's error text unchanged.
    chooser.answers.emplace("Kerala.ics", SaveChoice(fail("Trekmoor can only save to a folder on this computer.")));
    Result<Json> answer = save(args_for("Kerala.ics", "x"), chooser);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "Trekmoor can only save to a folder on this computer.");
}

TEST(SaveText, ReplacesAnExistingFileWhole) {
    TempDir dir;
    const fs::path target = dir.path / "Kyoto expenses.csv";
    // The old file is far longer than the new text, so a write that did not truncate would leave
    // old bytes behind.
    write_all(target, std::string(100000, 'o') + "\nold ending\n");
    TableChooser chooser;
    chooser.answers.emplace("Kyoto expenses.csv", chosen(target));

    Result<Json> answer = save(args_for("Kyoto expenses.csv", "Date,Cost\r\n2026-03-10,1500\r\n", "text/csv"), chooser);

    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*answer, (Json{{"saved", true}, {"name", "Kyoto expenses.csv"}}));
    EXPECT_EQ(read_all(target), "Date,Cost\r\n2026-03-10,1500\r\n");
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{"Kyoto expenses.csv"});
}

TEST(SaveText, ANewFileHasTheUsualPermissionsAndAReplacedFileKeepsItsOwn) {
    TempDir dir;
    const fs::path replaced = dir.path / "Shared.csv";
    write_all(replaced, "old");
    ::chmod(replaced.c_str(), 0640);
    TableChooser chooser;
    chooser.answers.emplace("New.csv", chosen(dir.path / "New.csv"));
    chooser.answers.emplace("Shared.csv", chosen(replaced));

    // With umask 022 a new file is 0666 masked by 022, which is 0644. The replaced file must keep
    // its own 0640 instead. The old umask is restored afterwards.
    const mode_t before = ::umask(022);
    Result<Json> made = save(args_for("New.csv", "a", "text/csv"), chooser);
    Result<Json> kept = save(args_for("Shared.csv", "b", "text/csv"), chooser);
    ::umask(before);

    ASSERT_TRUE(made.ok()) << made.error();
    ASSERT_TRUE(kept.ok()) << kept.error();
    struct stat made_stat {}, kept_stat {};
    ASSERT_EQ(::stat((dir.path / "New.csv").c_str(), &made_stat), 0);
    ASSERT_EQ(::stat(replaced.c_str(), &kept_stat), 0);
    EXPECT_EQ(made_stat.st_mode & 07777, 0644u);
    EXPECT_EQ(kept_stat.st_mode & 07777, 0640u);
    EXPECT_EQ(read_all(replaced), "b");
}

TEST(SaveText, ThroughALinkTheFileItPointsToIsReplacedAndTheLinkKept) {
    TempDir dir;
    fs::create_directory(dir.path / "real");
    const fs::path real = dir.path / "real" / "trip.ics";
    write_all(real, "old");
    const fs::path link = dir.path / "link.ics";
    fs::create_symlink(real, link);
    TableChooser chooser;
    chooser.answers.emplace("Kerala.ics", chosen(link));

    Result<Json> answer = save(args_for("Kerala.ics", "new"), chooser);

    ASSERT_TRUE(answer.ok()) << answer.error();
    // name is the link's own name, as chosen. The bytes go to the file the link points to, and the
    // link stays a link.
    EXPECT_EQ((*answer)["name"], "link.ics");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_all(real), "new");
}

TEST(SaveText, AFolderThatRefusesIsSaidInOneSentenceAndLeavesNothing) {
    TempDir dir;
    RefusingFolder locked(dir.path / "locked");
    // Without a refusing folder the expected error cannot be built, so the test is skipped.
    if (locked.refusal.empty()) GTEST_SKIP() << "no folder can be made to refuse files for this process here";
    TableChooser chooser;
    chooser.answers.emplace("Kerala.ics", chosen(locked.path / "Kerala.ics"));

    Result<Json> answer = save(args_for("Kerala.ics", "BEGIN:VCALENDAR"), chooser);

    ASSERT_FALSE(answer.ok());
    // Failure format: Couldn't save <name> in <folder>: <system reason>.
    EXPECT_EQ(answer.error(), "Couldn't save Kerala.ics in " + locked.path.string() + ": " + locked.refusal + ".");
    // A refused save must leave nothing in the folder, not even a working file.
    EXPECT_TRUE(names_in(locked.path).empty());
}

TEST(SaveText, AFolderThatIsNotThereIsSaidInOneSentence) {
    TempDir dir;
    TableChooser chooser;
    chooser.answers.emplace("Kerala.ics", chosen(dir.path / "gone" / "Kerala.ics"));
    Result<Json> answer = save(args_for("Kerala.ics", "x"), chooser);
    ASSERT_FALSE(answer.ok());
    // The folder named is the missing parent, and the reason is ENOENT's text.
    EXPECT_EQ(answer.error(),
              "Couldn't save Kerala.ics in " + (dir.path / "gone").string() + ": " + std::strerror(ENOENT) + ".");
}

TEST(SaveText, ALargeTextIsWrittenByteForByte) {
    TempDir dir;
    const fs::path target = dir.path / "Large.csv";
    TableChooser chooser;
    chooser.answers.emplace("Large.csv", chosen(target));
    // 24 << 20 is 24 MiB (25,165,824 bytes), rounded up to whole lines.
    const std::string text = large_text(24u << 20);

    Result<Json> answer = save(args_for("Large.csv", text, "text/csv"), chooser);

    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(fs::file_size(target), text.size());
    // Compared with EXPECT_TRUE on == so that a mismatch does not print two 24 MiB strings.
    EXPECT_TRUE(read_all(target) == text);
}

// ---- from a page in the real web view, through the window bridge ---------------------------

namespace {

// The test page: saves each case in turn through the window bridge, then reports every answer
// (or error text) with the command "report".
constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Saving</title>"
    "<script src=\"/save.js\"></script></head><body>Saving</body></html>";

// The page's script, with the cases (a JavaScript array of file_save_text arguments) put in.
std::string page_script(const std::string& cases) {
    // Each call posts kind, command and args to the bridge's message handler and parses the reply
    // as JSON; a rejection becomes an error entry. Cases are awaited one after another, so the
    // chooser sees them in array order. report is sent last with every result.
    return R"js(
const bridge = window.webkit.messageHandlers.trekmoor;
async function call(command, args) {
  try {
    return { answer: JSON.parse(await bridge.postMessage({ kind: 'call', command, args })) };
  } catch (err) {
    return { error: err instanceof Error ? err.message : String(err) };
  }
}
(async () => {
  const cases = )js" + cases + R"js(;
  const results = [];
  for (const args of cases) results.push(await call('file_save_text', args));
  await call('report', { results });
})();
)js";
}

// The cases match the test's chooser table in order: saved, cancelled (no table entry), replacing,
// refused folder, large, and refused name. The large text is a 35-byte UTF-8 line repeated 300000
// times, 10,500,000 bytes.
constexpr const char* kCases = R"js([
    { defaultName: 'Kerala.ics', mime: 'text/calendar', text: 'BEGIN:VCALENDAR\r\nSUMMARY:Café “Fort”\r\nEND:VCALENDAR\r\n' },
    { defaultName: 'Cancelled.ics', mime: 'text/calendar', text: 'never written' },
    { defaultName: 'Existing.csv', mime: 'text/csv;charset=utf-8', text: '\uFEFFDate,Cost\r\n' },
    { defaultName: 'Locked.csv', mime: 'text/csv', text: 'refused' },
    { defaultName: 'Large.csv', mime: 'text/csv', text: '2026-03-10,Kyoto 京都,🙂,1500\r\n'.repeat(300000) },
    { defaultName: '../Escape.csv', mime: 'text/csv', text: 'refused' },
  ])js";

// Holds the compressed bytes and the uncompressed size. The asset table points into compressed, so
// the BuiltAsset must stay alive while the shell runs.
struct BuiltAsset {
    std::string path;
    std::vector<std::uint8_t> compressed;
    std::size_t size;
};

BuiltAsset compress(const std::string& path, const std::string& body) {
    // The buffer is first sized to Brotli's worst-case bound, then shrunk to the length the
    // encoder reports in out.
    BuiltAsset built{path, std::vector<std::uint8_t>(BrotliEncoderMaxCompressedSize(body.size())), body.size()};
    std::size_t out = built.compressed.size();
    // The lowest quality is the fastest; the compression ratio does not matter here.
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_MIN_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, body.size(),
                                      reinterpret_cast<const std::uint8_t*>(body.data()), &out,
                                      built.compressed.data()));
    built.compressed.resize(out);
    return built;
}

// JSON compared without the order of members (the page writes its own order).
nlohmann::json unordered(const Json& value) { return nlohmann::json::parse(value.dump()); }

std::string repeated(const std::string& line, std::size_t times) {
    std::string text;
    text.reserve(line.size() * times);
    for (std::size_t i = 0; i < times; ++i) text += line;
    return text;
}

// Runs the window shell on the test page with these cases until the page has reported; answers
// the report. Without `chooser` the shell shows the system's save dialog.
Json run_page(const std::string& cases, std::optional<ChooseSavePath> chooser) {
    TempDir state;
    // built owns the bytes, and table holds raw pointers into them, so built must outlive the
    // shell below.
    std::vector<BuiltAsset> built = {compress("/index.html", kPage), compress("/save.js", page_script(cases))};
    std::vector<EmbeddedAsset> table;
    for (const BuiltAsset& b : built) table.push_back({b.path.c_str(), b.compressed.data(), b.compressed.size(), b.size});

    Json reported;
    CommandTable commands;
    // report stores the page's results and schedules the window close from idle rather than
    // destroying the window while the call is still being handled.
    commands.add("report", {{"results", ArgType::List}}, Runs::Now, [&reported](const Json& args) -> Result<Json> {
        reported = args["results"];
        // Closing the shell's window (the one holding the web view) ends its main loop.
        g_idle_add(
            +[](gpointer) -> gboolean {
                GList* windows = gtk_window_list_toplevels();
                for (GList* w = windows; w != nullptr; w = w->next) {
                    // Only windows whose child is a web view are destroyed, so a file dialog still
                    // open does not end the run this way.
                    GtkWidget* child = GTK_IS_BIN(w->data) ? gtk_bin_get_child(GTK_BIN(w->data)) : nullptr;
                    if (child != nullptr && WEBKIT_IS_WEB_VIEW(child)) gtk_widget_destroy(GTK_WIDGET(w->data));
                }
                g_list_free(windows);
                return G_SOURCE_REMOVE;
            },
            nullptr);
        // The page ignores report's answer, so null is enough.
        return Json(nullptr);
    });
    Bridge bridge(commands, 1);
    EventHub events;
    {
        WindowShell shell(bridge, events, AssetSource(table), state.path / "window-state.json");
        // Replaced before run, so the page's first save already uses the test chooser.
        if (chooser) shell.replace_save_chooser(std::move(*chooser));
        shell.run();
    }
    // The shell's block has ended by this point, so the shell is destroyed before the bridge is
    // drained and the results are returned.
    bridge.drain();
    return reported;
}

}  // namespace

TEST(WindowShellSave, APageSavesThroughTheWindowBridgeAndHearsEachOutcome) {
    TempDir dir;
    const fs::path saved = dir.path / "Kerala.ics";
    const fs::path existing = dir.path / "Existing.csv";
    write_all(existing, "old content that is longer than the new one\n");
    const fs::path large = dir.path / "Large.csv";
    // The folder may fail to refuse here, in which case case 4's outcome is left unchecked below.
    RefusingFolder locked(dir.path / "locked");

    TableChooser chooser;
    chooser.answers.emplace("Kerala.ics", chosen(saved));
    chooser.answers.emplace("Existing.csv", chosen(existing));
    chooser.answers.emplace("Locked.csv", chosen(locked.path / "Locked.csv"));
    chooser.answers.emplace("Large.csv", chosen(large));

    // The function captures chooser by pointer; chooser lives until this test ends, after run_page
    // has returned.
    Json reported = run_page(kCases, chooser.function());

    ASSERT_TRUE(reported.is_array()) << "the page did not report";
    // One result per case, in the page's order.
    ASSERT_EQ(reported.size(), 6u) << reported.dump();
    EXPECT_EQ(unordered(reported[0]), unordered(Json{{"answer", {{"saved", true}, {"name", "Kerala.ics"}}}}));
    EXPECT_EQ(read_all(saved), "BEGIN:VCALENDAR\r\nSUMMARY:Café “Fort”\r\nEND:VCALENDAR\r\n");

    // Cancelled.ics has no table entry, so the chooser answers cancelled.
    EXPECT_EQ(unordered(reported[1]), unordered(Json{{"answer", {{"saved", false}}}}));
    EXPECT_FALSE(fs::exists(dir.path / "Cancelled.ics"));

    EXPECT_EQ(unordered(reported[2]), unordered(Json{{"answer", {{"saved", true}, {"name", "Existing.csv"}}}}));
    EXPECT_EQ(read_all(existing), "\xEF\xBB\xBF" "Date,Cost\r\n");

    // Checked only when the folder could be made to refuse for this process.
    if (!locked.refusal.empty()) {
        EXPECT_EQ(unordered(reported[3]), unordered(Json{{"error", "Couldn't save Locked.csv in " + locked.path.string() + ": " + locked.refusal + "."}}));
        EXPECT_TRUE(names_in(locked.path).empty());
    }

    EXPECT_EQ(unordered(reported[4]), unordered(Json{{"answer", {{"saved", true}, {"name", "Large.csv"}}}}));
    EXPECT_TRUE(read_all(large) == repeated("2026-03-10,Kyoto 京都,🙂,1500\r\n", 300000));

    // The escaping name is refused before the chooser, which is why only five requests are listed
    // as offered.
    EXPECT_EQ(unordered(reported[5]), unordered(Json{{"error", "The file name offered for saving must be a plain file name, without a folder."}}));

    // The dialog was offered each acceptable request with its name and type, in order.
    std::vector<std::string> offered;
    for (const SaveRequest& r : chooser.offered) offered.push_back(r.default_name + " " + r.mime);
    EXPECT_EQ(offered, (std::vector<std::string>{"Kerala.ics text/calendar", "Cancelled.ics text/calendar",
                                                 "Existing.csv text/csv;charset=utf-8", "Locked.csv text/csv",
                                                 "Large.csv text/csv"}));
    // Only the files chosen were written (and no working file was left).
    EXPECT_EQ(names_in(dir.path),
              (std::set<std::string>{"Kerala.ics", "Existing.csv", "Large.csv", "locked"}));
}

namespace {

// Plays the user at the system's save dialogs the window shows: notes what each offers and
// whether it is modal to the window with the web view, then cancels "Cancelled.ics" and saves
// anything else under its offered name in `folder`. Runs from a timer of the main context.
struct DialogUser {
    fs::path folder;
    std::vector<std::string> offered;
    bool modal_to_the_window = true;
    guint source = 0;

    // The timer polls every 5 ms for as long as the object lives, including during the nested
    // loops the dialogs run.
    explicit DialogUser(fs::path in) : folder(std::move(in)) {
        source = g_timeout_add(5, +[](gpointer data) -> gboolean {
            static_cast<DialogUser*>(data)->look();
            return G_SOURCE_CONTINUE;
        }, this);
    }
    ~DialogUser() { g_source_remove(source); }

    void look() {
        GtkWidget* shown = visible_window(GTK_TYPE_FILE_CHOOSER_DIALOG);
        // "answered" is set on the dialog widget itself, so a dialog still visible after its
        // response is never answered twice.
        if (shown == nullptr || g_object_get_data(G_OBJECT(shown), "answered") != nullptr) return;
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(shown);
        // On first sight the name and modality are recorded, then the dialog is cancelled or
        // pointed at folder. Later ticks wait for the filename to match before accepting.
        if (g_object_get_data(G_OBJECT(shown), "seen") == nullptr) {
            g_object_set_data(G_OBJECT(shown), "seen", shown);
            char* name = gtk_file_chooser_get_current_name(chooser);
            offered.emplace_back(name ? name : "");
            g_free(name);
            GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(shown));
            // Stays true only if every dialog seen was modal and transient for a window whose
            // child is the web view.
            modal_to_the_window = modal_to_the_window && gtk_window_get_modal(GTK_WINDOW(shown)) && parent != nullptr &&
                                  GTK_IS_BIN(parent) && WEBKIT_IS_WEB_VIEW(gtk_bin_get_child(GTK_BIN(parent)));
            if (offered.back() == "Cancelled.ics") {
                g_object_set_data(G_OBJECT(shown), "answered", shown);
                gtk_dialog_response(GTK_DIALOG(shown), GTK_RESPONSE_CANCEL);
                return;
            }
            gtk_file_chooser_set_current_folder(chooser, folder.c_str());
            gtk_file_chooser_set_current_name(chooser, offered.back().c_str());
            return;
        }
        char* file = gtk_file_chooser_get_filename(chooser);
        const bool there = file != nullptr && fs::path(file) == folder / offered.back();
        g_free(file);
        // The chooser has not yet taken the folder and name, so the next tick checks again.
        if (!there) return;
        g_object_set_data(G_OBJECT(shown), "answered", shown);
        gtk_dialog_response(GTK_DIALOG(shown), GTK_RESPONSE_ACCEPT);
    }
};

}  // namespace

TEST(WindowShellSave, TheShippedShellAsksWithTheSystemDialogModalToItsWindow) {
    TempDir dir;
    // The user must exist before run_page, because the dialogs appear while the shell's loop runs.
    DialogUser user(dir.path);

    // nullopt leaves the shell's own system save chooser in place.
    Json reported = run_page(R"js([
      { defaultName: 'Kerala.ics', mime: 'text/calendar', text: 'BEGIN:VCALENDAR\r\n' },
      { defaultName: 'Cancelled.ics', mime: 'text/calendar', text: 'never written' },
    ])js", std::nullopt);

    ASSERT_TRUE(reported.is_array()) << "the page did not report";
    ASSERT_EQ(reported.size(), 2u) << reported.dump();
    EXPECT_EQ(unordered(reported[0]), unordered(Json{{"answer", {{"saved", true}, {"name", "Kerala.ics"}}}}));
    EXPECT_EQ(unordered(reported[1]), unordered(Json{{"answer", {{"saved", false}}}}));
    EXPECT_EQ(user.offered, (std::vector<std::string>{"Kerala.ics", "Cancelled.ics"}));
    EXPECT_TRUE(user.modal_to_the_window);
    EXPECT_EQ(read_all(dir.path / "Kerala.ics"), "BEGIN:VCALENDAR\r\n");
    // Only the accepted save wrote a file; the cancelled one left nothing.
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{"Kerala.ics"});
}

// The window needs a display (xvfb-run gives one); the account's folders are this test's own, so
// nothing GTK or the web view keeps lands in the real account.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // home is removed when main returns, after every test has run. gtest has already taken its own
    // flags out of argv, so GTK sees only what remains.
    TempDir home;
    for (const auto& [name, sub] : std::vector<std::pair<const char*, const char*>>{
             {"HOME", "home"},
             {"XDG_CONFIG_HOME", "config"},
             {"XDG_DATA_HOME", "data"},
             {"XDG_CACHE_HOME", "cache"},
             {"XDG_STATE_HOME", "state"},
             {"XDG_RUNTIME_DIR", "runtime"}}) {
        fs::path folder = home.path / sub;
        fs::create_directories(folder);
        // owner_all leaves each folder at 0700, the mode XDG_RUNTIME_DIR is required to have.
        fs::permissions(folder, fs::perms::owner_all);
        ::setenv(name, folder.c_str(), 1);
    }
    // The file dialog keeps its settings (size, sorting) in memory only.
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    // gtk_init_check fails instead of aborting when there is no display, so the run can end with a
    // message and exit code 1.
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "save_dialog_test: there is no display; run it under xvfb-run\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
