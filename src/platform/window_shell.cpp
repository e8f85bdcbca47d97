#include "platform/window_shell.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <functional>

#include "platform/paths.hpp"
#include "platform/system.hpp"
#include "platform/window_state.hpp"

namespace trekmoor::platform {

namespace {

constexpr const char* kScheme = "trekmoor";
constexpr const char* kHost = "app";
constexpr const char* kStartUrl = "trekmoor://app/index.html";
constexpr const char* kHandler = "trekmoor";

// Runs `fn` on the GTK main thread.
void on_main_thread(std::function<void()> fn) {
    // The function is moved to the heap because it runs later, from the main loop; the destroy
    // notify frees it once it has run. Called on the thread that owns the main context,
    // g_main_context_invoke_full runs it at once.
    auto* heap = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace

// State shared by the GTK callbacks, which receive a pointer to it as their data; it lives as long
// as the WindowShell, through the whole of run.
struct WindowShell::Impl {
    Bridge& bridge;
    EventHub& events;
    AssetSource assets;
    std::filesystem::path state_file;
    WindowState state;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // The EventHub subscription id; 0 when none is held.
    int subscription = 0;
    // Set by the page's first call, so the line announcing it is written only once.
    std::atomic<bool> connected{false};
    // The pending save's GLib source id; 0 when no save is pending.
    guint save_timer = 0;
    // Stays empty until run installs the system's dialog here, unless replace_save_chooser set one
    // first.
    ChooseSavePath choose_save;

    Impl(Bridge& b, EventHub& e, AssetSource a, std::filesystem::path f)
        : bridge(b), events(e), assets(a), state_file(std::move(f)) {}

    // ---- the custom scheme -----------------------------------------------------------
    static void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        const char* path = webkit_uri_scheme_request_get_path(request);
        GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
        bool right_host = parsed != nullptr && g_strcmp0(g_uri_get_host(parsed), kHost) == 0;
        if (parsed) g_uri_unref(parsed);
        std::optional<Asset> asset;
        if (right_host && path != nullptr) asset = self->assets.find(path);
        if (!asset) {
            GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", path ? path : "");
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        const gsize size = asset->body.size();
        // g_bytes_new copies the body, so the stream does not depend on `asset`, which goes out of
        // scope when this returns.
        GBytes* bytes = g_bytes_new(asset->body.data(), size);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        // The stream holds its own reference to the bytes and the response holds one to the
        // stream, so the local references are dropped here and after finishing.
        g_bytes_unref(bytes);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
        webkit_uri_scheme_response_set_status(response, 200, "OK");
        webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        // With explicit headers WebKit reads the type from them, so it goes here too.
        soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
        // Every asset is sent with the content security policy, with type sniffing off and with no
        // caching.
        soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy("").c_str());
        soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
        soup_message_headers_append(headers, "Cache-Control", "no-store");
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
    }

    // ---- calls from the page ---------------------------------------------------------
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // The reply and the JavaScript context are referenced because the answer may come later,
        // after a bridge call or a dialog. `answer` drops both references once it has replied, so
        // it must run exactly once, on the main thread.
        webkit_script_message_reply_ref(reply);
        JSCContext* context = jsc_value_get_context(value);
        g_object_ref(context);
        auto answer = [reply, context](const Result<Json>& result) {
            if (result.ok()) {
                JSCValue* text = nullptr;
                if (auto written = written_text(*result)) {
                    // A whole table's text becomes the page's string without a copy of its own.
                    GBytes* bytes = g_bytes_new_static(written->data(), written->size());
                    text = jsc_value_new_string_from_bytes(context, bytes);
                    g_bytes_unref(bytes);
                } else {
                    text = jsc_value_new_string(context, json_text(*result).c_str());
                }
                webkit_script_message_reply_return_value(reply, text);
                g_object_unref(text);
            } else {
                // A failure reaches the page as an error whose message is the result's sentence.
                webkit_script_message_reply_return_error_message(reply, result.error().c_str());
            }
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        };

        char* raw = jsc_value_to_json(value, 0);
        // A value that cannot be written as JSON gives empty text, which fails to parse below and
        // is answered as a message not understood.
        const std::string_view text = raw ? std::string_view(raw) : std::string_view();
        // The message wraps the arguments in one more object; the same limits as the browser
        // shell's bodies apply to it.
        if (text.size() > kMaxCallBody) {
            g_free(raw);
            answer(fail(std::string(kCallTooLarge)));
            return TRUE;
        }
        // The extra level is for the wrapper, so the arguments themselves still get
        // kMaxJsonNesting levels.
        ParsedJson parsed = parse_json(text, kMaxJsonNesting + 1);
        g_free(raw);
        if (parsed.outcome == ParsedJson::Outcome::TooDeep) {
            answer(fail("The arguments of this call are nested too deeply."));
            return TRUE;
        }
        Json message = parsed.ok() ? std::move(parsed.value) : Json();
        if (!message.is_object() || !message.contains("kind") || !message["kind"].is_string()) {
            answer(fail("The window bridge received a message it does not understand."));
            return TRUE;
        }
        const std::string kind = message["kind"];
        if (kind == "dialog") {
            // show_dialog answers on its own, when the user closes the dialog.
            self->show_dialog(message, answer);
            return TRUE;
        }
        if (kind == "ready") {
            // The page has its data in memory: how long that took from the start of loading
            // the page, for whoever watches the host's messages (the load benchmark).
            const Json ms = message.value("readyMs", Json());
            if (ms.is_number()) {
                std::string steps;
                const Json phases = message.value("phases", Json::object());
                if (phases.is_object()) {
                    for (const auto& [step, at] : phases.items()) {
                        // Only step names of 1 to 16 lower-case letters with a numeric time are
                        // logged, and the rest are skipped. {"fetch": 120.7} adds "; fetch at
                        // 120", the time truncated toward zero.
                        const bool named = !step.empty() && step.size() <= 16 &&
                                           step.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos;
                        if (!named || !at.is_number()) continue;
                        steps += "; " + step + " at " + std::to_string(static_cast<long long>(at.get<double>()));
                    }
                }
                std::fprintf(stderr, "trekmoor: the interface is ready (readyMs %.0f%s)\n", ms.get<double>(), steps.c_str());
                std::fflush(stderr);
            }
            // The page gets null whether or not readyMs was a number.
            answer(Json(nullptr));
            return TRUE;
        }
        if (kind != "call" || !message.contains("command") || !message["command"].is_string()) {
            answer(fail("The window bridge received a message it does not understand."));
            return TRUE;
        }
        const std::string command = message["command"];
        // exchange answers the old value, so only the first call prints.
        if (!self->connected.exchange(true)) {
            std::fprintf(stderr, "trekmoor: the interface reached the host (first call: %s)\n", command.c_str());
            std::fflush(stderr);
        }
        // Missing args count as an empty object.
        Json args = message.contains("args") ? message["args"] : Json::object();
        if (command == kSaveTextCommand) {
            // save_text answers on the main thread itself, so its result goes to `answer`
            // directly.
            save_text(args, self->choose_save, [answer](const Result<Json>& result) { answer(result); });
            return TRUE;
        }
        // Bridge answers may come from another thread, so they are moved to the main thread, where
        // the reply must be given.
        self->bridge.call(command, std::move(args), [answer](Result<Json> result) {
            on_main_thread([answer, result = std::move(result)] { answer(result); });
        });
        return TRUE;
    }

    // Opens the system's file dialog for "open", "folder" or "save" and answers the chosen path,
    // or null when the user cancels. Any other name, including a missing one, is answered at once
    // with a sentence.
    void show_dialog(const Json& message, const std::function<void(const Result<Json>&)>& answer) {
        const std::string which = message.value("dialog", "");
        const std::string title = message.value("title", "");
        GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
        const char* accept = "_Open";
        if (which == "folder") {
            action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
            accept = "_Select";
        } else if (which == "save") {
            action = GTK_FILE_CHOOSER_ACTION_SAVE;
            accept = "_Save";
        } else if (which != "open") {
            answer(fail("There is no dialog named " + which + "."));
            return;
        }
        GtkFileChooserNative* dialog =
            gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(window), action, accept, "_Cancel");
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_select_multiple(chooser, FALSE);
        if (which == "save") {
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            const std::string name = message.value("defaultName", "");
            // Without a defaultName, the save dialog starts with an empty name.
            if (!name.empty()) gtk_file_chooser_set_current_name(chooser, name.c_str());
            // The filter names a MIME type for the phone's picker; here it offers every file.
            if (message.contains("filters") && message["filters"].is_array()) {
                for (const Json& f : message["filters"]) {
                    if (!f.is_object()) continue;
                    GtkFileFilter* filter = gtk_file_filter_new();
                    gtk_file_filter_set_name(filter, f.value("name", "Files").c_str());
                    // Every filter matches all files, so choosing one hides nothing.
                    gtk_file_filter_add_pattern(filter, "*");
                    gtk_file_chooser_add_filter(chooser, filter);
                }
            }
        }
        // The answer is copied to the heap for the response handler, which answers once and then
        // frees both the copy and the dialog.
        auto* callback = new std::function<void(const Result<Json>&)>(answer);
        g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                             auto* cb = static_cast<std::function<void(const Result<Json>&)>*>(data);
                             Json path = nullptr;
                             if (response == GTK_RESPONSE_ACCEPT) {
                                 char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
                                 // A chosen place that has no local path, such as a remote
                                 // location, leaves the answer null, as a cancel does.
                                 if (file) path = std::string(file);
                                 g_free(file);
                             }
                             (*cb)(path);
                             delete cb;
                             g_object_unref(d);
                         }),
                         callback);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    }

    // ---- events to the page ----------------------------------------------------------
    void send_event(const std::string& channel, const Json& payload) {
        // json_text writes the channel as a quoted JSON string and the payload as JSON, which the
        // script reads as JavaScript values. The check on window.__trekmoorEvent drops events that
        // arrive before the page has defined it.
        std::string script = "window.__trekmoorEvent && window.__trekmoorEvent(" + json_text(Json(channel)) + ", " +
                             json_text(payload) + ");";
        // Events may be sent from any thread. The script runs on the main thread, and not at all
        // once run has ended and cleared `view`.
        on_main_thread([this, script] {
            if (view) webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        });
    }

    // ---- navigation: only our own pages --------------------------------------------
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer) {
        // Other decisions, such as responses, are left to WebKit by returning FALSE.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            return FALSE;
        }
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = webkit_uri_request_get_uri(request);
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr &&
            g_str_has_prefix(uri, "trekmoor://app/")) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        // TRUE tells WebKit that the decision has been made here.
        return TRUE;
    }

    // ---- window memory ---------------------------------------------------------------
    static gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // While the window is maximized, the saved size and position keep their earlier values, so
        // a restored window returns to the size it had before maximizing.
        if (!self->state.maximized) {
            int w = 0, h = 0, x = 0, y = 0;
            gtk_window_get_size(GTK_WINDOW(widget), &w, &h);
            gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
            self->state.width = w;
            self->state.height = h;
            self->state.x = x;
            self->state.y = y;
        }
        self->schedule_save();
        // FALSE lets GTK go on with its own handling of the event.
        return FALSE;
    }

    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->state.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        self->schedule_save();
        return FALSE;
    }

    void schedule_save() {
        // Debounces: the first change starts a 500 ms timer and later changes wait for it. A drag
        // that sends dozens of configure events writes the file once, with the state as it is when
        // the timer fires.
        if (save_timer != 0) return;
        save_timer = g_timeout_add(
            500,
            [](gpointer data) -> gboolean {
                auto* self = static_cast<Impl*>(data);
                // Cleared before saving, so the next change schedules a new save.
                self->save_timer = 0;
                save_window_state(self->state_file, self->state);
                return G_SOURCE_REMOVE;
            },
            this);
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // A pending save is cancelled and the state is written at once, because the main loop ends
        // when the window is destroyed.
        if (self->save_timer != 0) {
            g_source_remove(self->save_timer);
            self->save_timer = 0;
        }
        save_window_state(self->state_file, self->state);
        // FALSE lets the window be destroyed, and its destroy handler quits the main loop.
        return FALSE;
    }
};

Status WindowShell::init_display(int& argc, char**& argv) {
    // Set before GTK starts, so the windows it makes carry the program's identifier and name.
    g_set_prgname(kIdentifier);
    g_set_application_name(kProductName);
    // gtk_init_check answers false when there is no display, instead of ending the process as
    // gtk_init would.
    if (!gtk_init_check(&argc, &argv)) {
        return fail("Couldn't open a window: there is no display. Run trekmoor --serve to use Trekmoor in a browser.");
    }
    return ok_status();
}

WindowShell::WindowShell(Bridge& bridge, EventHub& events, AssetSource assets, std::filesystem::path state_file)
    : impl_(std::make_unique<Impl>(bridge, events, assets, std::move(state_file))) {}

WindowShell::~WindowShell() {
    // Cleans up after a run that did not reach its end; a finished run has already unsubscribed
    // and left the subscription at 0.
    if (impl_->subscription != 0) impl_->events.unsubscribe(impl_->subscription);
    // The timer's data is the Impl about to be freed, so a pending save must not fire afterwards.
    if (impl_->save_timer != 0) g_source_remove(impl_->save_timer);
}

void WindowShell::run() {
    Impl& s = *impl_;
    // The saved state is read first, because the window's size, position and maximized state are
    // set from it below.
    s.state = load_window_state(s.state_file);

    // The interface keeps nothing in the web view: its data lives in the data file. An
    // ephemeral context writes no website data (storage, caches, HSTS, media keys) to disk,
    // where it would lie unencrypted beside the user's files.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    // The scheme must be registered on the context before the view is made with it.
    webkit_web_context_register_uri_scheme(context, kScheme, &Impl::serve_asset, &s, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // As a secure scheme its pages count as a secure context; as a CORS-enabled one they may fetch
    // from it.
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The handler's name matches the signal's detail below; the page posts to it and waits for the
    // reply.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler, nullptr);
    g_signal_connect(content, "script-message-with-reply-received::trekmoor", G_CALLBACK(&Impl::on_message), &s);

    s.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                          nullptr));
    // The view holds its own references to the context and the content manager.
    g_object_unref(context);
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(s.view);
    // Developer tools stay off in the window.
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    // Without a GPU, compositing is drawn by a software GL on the same processor the page and
    // this host run on: a spinning indicator alone keeps it busy at every frame while the data
    // loads, and start-up takes about a fifth longer. Drawing without compositing is cheaper
    // there; with a GPU the web view keeps its default.
    if (!platform::has_gpu_render_node()) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    g_signal_connect(s.view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), nullptr);

    s.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(s.window);
    gtk_window_set_title(window, kProductName);
    gtk_window_set_role(window, "main");
    GdkGeometry hints{};
    hints.min_width = kMinWindowWidth;
    hints.min_height = kMinWindowHeight;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_default_size(window, s.state.width, s.state.height);
    // The position is applied only when both coordinates were saved; otherwise the window system
    // places the window.
    if (s.state.x && s.state.y) gtk_window_move(window, *s.state.x, *s.state.y);
    if (s.state.maximized) gtk_window_maximize(window);
    gtk_container_add(GTK_CONTAINER(s.window), GTK_WIDGET(s.view));
    // A chooser set through replace_save_chooser before run is kept.
    if (!s.choose_save) s.choose_save = native_save_chooser(window);
    g_signal_connect(s.window, "configure-event", G_CALLBACK(&Impl::on_configure), &s);
    g_signal_connect(s.window, "window-state-event", G_CALLBACK(&Impl::on_window_state), &s);
    g_signal_connect(s.window, "delete-event", G_CALLBACK(&Impl::on_delete), &s);
    // Destroying the window ends gtk_main, and with it run.
    g_signal_connect(s.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);

    // Events may come from any thread; send_event moves them to the main thread.
    s.subscription = s.events.subscribe([&s](const std::string& channel, const Json& payload) { s.send_event(channel, payload); });

    webkit_web_view_load_uri(s.view, kStartUrl);
    gtk_widget_show_all(s.window);
    gtk_window_present(window);
    // Blocks until the window is destroyed.
    gtk_main();
    s.events.unsubscribe(s.subscription);
    s.subscription = 0;
    // Clearing `view` makes events queued after the window is gone skip their script.
    s.view = nullptr;
}

// Called before run, it keeps run from installing the system's dialog.
void WindowShell::replace_save_chooser(ChooseSavePath choose) { impl_->choose_save = std::move(choose); }

void WindowShell::present() {
    Impl* s = impl_.get();
    // May be called from any thread; before run has made the window, it does nothing.
    on_main_thread([s] {
        if (s->window == nullptr) return;
        // A minimized window is restored first, then raised and given focus.
        gtk_window_deiconify(GTK_WINDOW(s->window));
        gtk_window_present_with_time(GTK_WINDOW(s->window), GDK_CURRENT_TIME);
        gtk_widget_grab_focus(GTK_WIDGET(s->view));
    });
}

}  // namespace trekmoor::platform
