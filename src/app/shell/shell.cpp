// The window: one GTK window holding one web view that shows the embedded
// front end on the kavro scheme, carries commands (POST /ipc/<name>) and
// events, refuses every other page, and hands second starts to this instance.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/shell/assets.h"
#include "app/shell/bridge.h"
#include "app/shell/dialogs.h"
#include "app/shell/input_order.h"
#include "app/shell/limits.h"
#include "app/shell/site.h"
#include "app/shell/speech.h"
#include "app/state/app_dirs.h"

namespace kavro::app::shell {
namespace {

// Every GObject this file holds a reference to has one of these as owner.
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Owned = std::unique_ptr<T, GObjectUnref>;

template <class T>
Owned<T> take_ref(T* object) {
  return Owned<T>(static_cast<T*>(g_object_ref(object)));
}

// A dialog is a top-level widget that GTK holds; it goes when destroyed.
struct WidgetDestroy {
  void operator()(GtkWidget* widget) const { gtk_widget_destroy(widget); }
};

// Runs `work` on the window's thread: at once when called there, else from
// the main loop; `work` is destroyed there too, or with the loop.
template <class F>
void invoke_on_main(F work) {
  auto* job = new F(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<F*>(data))();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<F*>(data); });
}

std::vector<std::string> preferred_languages() {
  std::vector<std::string> out;
  auto add = [&](std::string tag) {
    if (auto dot = tag.find_first_of(".@"); dot != std::string::npos) tag.resize(dot);
    if (tag.empty() || tag == "C" || tag == "POSIX") return;
    for (char& c : tag) {
      if (c == '_') c = '-';
    }
    out.push_back(tag);
  };
  if (const char* language = std::getenv("LANGUAGE"); language != nullptr && *language != '\0') {
    std::string list = language;
    std::size_t start = 0;
    while (start <= list.size()) {
      const std::size_t colon = list.find(':', start);
      add(list.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  if (out.empty()) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* value = std::getenv(name);
      if (value != nullptr && *value != '\0') {
        add(value);
        break;
      }
    }
  }
  return out;
}

class Shell final : public Window {
 public:
  explicit Shell(ShellOptions options) : options_(std::move(options)) {}

  int run(int argc, char** argv, ShellHost& host) override {
    host_ = &host;
    app_ = register_instance();
    g_signal_connect(app_.get(), "command-line", G_CALLBACK(on_command_line), this);
    const int status = g_application_run(G_APPLICATION(app_.get()), argc, argv);
    alive_->store(false);
    app_.reset();
    return status;
  }

  std::optional<DialogChoice> save_dialog(std::string_view default_name, const FileFilter& filter,
                                          const std::optional<std::filesystem::path>& folder) override {
    return on_main<std::optional<DialogChoice>>(
        std::nullopt, [&] { return run_dialog(DialogKind::save, default_name, &filter, folder); });
  }

  std::optional<DialogChoice> open_dialog(const FileFilter& filter) override {
    return on_main<std::optional<DialogChoice>>(
        std::nullopt, [&] { return run_dialog(DialogKind::open, "", &filter, std::nullopt); });
  }

  std::vector<DialogChoice> open_files_dialog(const FileFilter& filter) override {
    return on_main<std::vector<DialogChoice>>({}, [&] { return run_files_dialog(filter); });
  }

  std::optional<DialogChoice> folder_dialog() override {
    return on_main<std::optional<DialogChoice>>(
        std::nullopt, [&] { return run_dialog(DialogKind::folder, "", nullptr, std::nullopt); });
  }

  void focus_main_window() override {
    post([](Shell& shell) {
      if (shell.window_ == nullptr) return;
      GdkWindow* window = gtk_widget_get_window(shell.window_);
      const GdkWindowState state = window != nullptr ? gdk_window_get_state(window) : GdkWindowState{};
      if (gtk_widget_get_visible(shell.window_) && (state & GDK_WINDOW_STATE_ICONIFIED) == 0) {
        gtk_window_present(GTK_WINDOW(shell.window_));
      }
    });
  }

  void set_title(std::string title) override {
    post([title = std::move(title)](Shell& shell) {
      if (shell.window_ != nullptr) gtk_window_set_title(GTK_WINDOW(shell.window_), title.c_str());
    });
  }

  std::expected<void, std::string> print_main_view() override {
    return on_main<std::expected<void, std::string>>(
        std::unexpected(std::string(kWindowClosed)), [&]() -> std::expected<void, std::string> {
          if (view_ == nullptr) return std::unexpected(std::string(kWindowClosed));
          Owned<WebKitPrintOperation> operation(webkit_print_operation_new(view_));
          if (!options_.print_to.empty()) return print_to_file(operation.get());
          webkit_print_operation_run_dialog(operation.get(), GTK_WINDOW(window_));
          return {};
        });
  }

  void emit(std::string_view name, std::string payload_json) override {
    post([name = std::string(name), payload = std::move(payload_json)](Shell& shell) {
      if (shell.view_ != nullptr) shell.send_event(name, payload);
    });
  }

 private:
  static constexpr std::string_view kWindowClosed = "fenêtre fermée";

  // The test switch's printer: the toolkit's file printer writes the view as
  // PDF to the chosen path, without a dialog.
  std::expected<void, std::string> print_to_file(WebKitPrintOperation* operation) const {
    gchar* uri = g_filename_to_uri(options_.print_to.c_str(), nullptr, nullptr);
    if (uri == nullptr) return std::unexpected(std::string("chemin d'impression invalide"));
    Owned<GtkPrintSettings> settings(gtk_print_settings_new());
    gtk_print_settings_set_printer(settings.get(), "Print to File");
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set_print_pages(settings.get(), GTK_PRINT_PAGES_ALL);
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    webkit_print_operation_set_print_settings(operation, settings.get());
    webkit_print_operation_print(operation);
    return {};
  }

  // One instance per session: a second start hands its arguments and working
  // directory over the session bus and ends. Without a bus, or when the
  // running window does not answer in time, the program runs alone.
  Owned<GtkApplication> register_instance() const {
    Owned<GtkApplication> app(gtk_application_new(options_.application_id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE));
    GError* error = nullptr;
    if (register_within(G_APPLICATION(app.get()), kHandOverTimeout, &error)) return app;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      (void)std::fprintf(stderr,
                         "PDF Kavro : la fenêtre déjà ouverte ne répond pas depuis %lld secondes ; "
                         "ce lancement s'ouvre dans une fenêtre à lui.\n",
                         static_cast<long long>(kHandOverTimeout.count()));
    }
    g_clear_error(&error);
    return Owned<GtkApplication>(gtk_application_new(
        options_.application_id.c_str(),
        static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_NON_UNIQUE)));
  }

  // Registration asks a running instance for its actions and would wait for
  // a frozen one; the call is cancelled once `limit` has passed.
  static bool register_within(GApplication* app, std::chrono::seconds limit, GError** error) {
    Owned<GCancellable> cancellable(g_cancellable_new());
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread timer([&] {
      std::unique_lock lock(mutex);
      if (!finished.wait_for(lock, limit, [&] { return done; })) g_cancellable_cancel(cancellable.get());
    });
    const bool registered = g_application_register(app, cancellable.get(), error);
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    finished.notify_one();
    timer.join();
    return registered;
  }

  // Runs `work` on the window's thread and waits for its result; directly
  // when already there (a dialog then nests the main loop). Once the window's
  // loop has ended nothing runs there any more: `gone` is the answer.
  template <class T, class F>
  T on_main(T gone, F&& work) {
    if (g_main_context_is_owner(g_main_context_default())) return work();
    if (!alive_->load()) return gone;
    auto task = std::make_shared<std::packaged_task<T()>>(std::forward<F>(work));
    auto result = task->get_future();
    invoke_on_main([task] { (*task)(); });
    return result.get();
  }

  // Runs `work` later on the window's thread, if the window still exists.
  template <class F>
  void post(F work) {
    invoke_on_main([this, alive = alive_, work = std::move(work)] {
      if (alive->load()) work(*this);
    });
  }

  std::optional<DialogChoice> run_dialog(DialogKind kind, std::string_view name, const FileFilter* filter,
                                         const std::optional<std::filesystem::path>& wanted) {
    std::vector<DialogChoice> chosen = run_chooser(kind, name, filter, wanted, false);
    if (chosen.empty()) return std::nullopt;
    return std::move(chosen.front());
  }

  // The open dialog with several files allowed.
  std::vector<DialogChoice> run_files_dialog(const FileFilter& filter) {
    return run_chooser(DialogKind::open, "", &filter, std::nullopt, true);
  }

  // Each chosen entry in the dialog's order, a remote one without its local
  // path; none when cancelled.
  std::vector<DialogChoice> run_chooser(DialogKind kind, std::string_view name, const FileFilter* filter,
                                        const std::optional<std::filesystem::path>& wanted, bool multiple) {
    if (window_ == nullptr) return {};
    const DialogRequest request =
        build_dialog_request(kind, dialog_texts_, name, filter, DialogPlaces{wanted, last_folder_, home_directory()});
    const GtkFileChooserAction action = kind == DialogKind::save     ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : kind == DialogKind::folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                                     : GTK_FILE_CHOOSER_ACTION_OPEN;
    std::unique_ptr<GtkWidget, WidgetDestroy> dialog(
        gtk_file_chooser_dialog_new(request.title.c_str(), GTK_WINDOW(window_), action, request.cancel.c_str(),
                                    GTK_RESPONSE_CANCEL, request.accept.c_str(), GTK_RESPONSE_ACCEPT, nullptr));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
    gtk_file_chooser_set_local_only(chooser, FALSE);
    gtk_file_chooser_set_select_multiple(chooser, multiple ? TRUE : FALSE);
    if (request.folder) gtk_file_chooser_set_current_folder(chooser, request.folder->c_str());
    if (kind == DialogKind::save) {
      // The user confirms before an existing file is replaced.
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (!request.name.empty()) gtk_file_chooser_set_current_name(chooser, request.name.c_str());
    }
    if (!request.patterns.empty()) {
      GtkFileFilter* file_filter = gtk_file_filter_new();  // floating: the chooser takes it
      gtk_file_filter_set_name(file_filter, request.filter_label.c_str());
      for (const auto& pattern : request.patterns) gtk_file_filter_add_pattern(file_filter, pattern.c_str());
      gtk_file_chooser_add_filter(chooser, file_filter);
    }
    if (gtk_dialog_run(GTK_DIALOG(dialog.get())) != GTK_RESPONSE_ACCEPT) return {};
    std::vector<DialogChoice> choices;
    GSList* uris = gtk_file_chooser_get_uris(chooser);
    for (GSList* item = uris; item != nullptr; item = item->next) {
      DialogChoice choice;
      if (gchar* path = g_filename_from_uri(static_cast<const gchar*>(item->data), nullptr, nullptr)) {
        choice.local = std::filesystem::path(path);
        g_free(path);
        last_folder_ = folder_of_choice(kind, *choice.local);
      }
      choices.push_back(std::move(choice));
    }
    g_slist_free_full(uris, g_free);
    if (choices.empty()) choices.emplace_back();  // accepted, but nothing it could name
    return choices;
  }

  static int on_command_line(GApplication*, GApplicationCommandLine* line, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    int argc = 0;
    gchar** argv = g_application_command_line_get_arguments(line, &argc);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    g_strfreev(argv);
    const char* cwd = g_application_command_line_get_cwd(line);
    const bool first = self->window_ == nullptr;
    if (first) self->build_window();
    self->host_->launch_arguments(std::move(args), cwd != nullptr ? cwd : "", first);
    return 0;
  }

  // Local storage and the view's caches, in folders private to the user.
  // When they cannot be made (the data folder lies below a file, say), the
  // web process's sandbox could not start on them: the view then keeps its
  // data in memory for this run.
  Owned<WebKitWebsiteDataManager> website_data() const {
    const std::filesystem::path base = options_.web_data_dir;
    if (!base.empty() && make_private_directories(base / "data") && make_private_directories(base / "cache")) {
      return Owned<WebKitWebsiteDataManager>(webkit_website_data_manager_new(
          "base-data-directory", (base / "data").c_str(), "base-cache-directory", (base / "cache").c_str(), nullptr));
    }
    (void)std::fprintf(stderr,
                       "PDF Kavro : le dossier « %s » ne peut pas être créé ; les réglages de la page ne seront pas "
                       "gardés après cette session.\n",
                       base.c_str());
    return Owned<WebKitWebsiteDataManager>(webkit_website_data_manager_new_ephemeral());
  }

  void build_window() {
    g_application_hold(G_APPLICATION(app_.get()));
    context_.reset(webkit_web_context_new_with_website_data_manager(website_data().get()));
    webkit_web_context_set_sandbox_enabled(context_.get(), TRUE);
    webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    std::vector<std::string> languages = preferred_languages();
    std::vector<const gchar*> language_ptrs;
    language_ptrs.reserve(languages.size() + 1);
    for (const auto& language : languages) language_ptrs.push_back(language.c_str());
    language_ptrs.push_back(nullptr);
    if (!languages.empty()) webkit_web_context_set_preferred_languages(context_.get(), language_ptrs.data());

    const std::string scheme(kPageScheme);
    webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    if (options_.automation) {
      webkit_web_context_set_automation_allowed(context_.get(), TRUE);
      g_signal_connect(context_.get(), "automation-started", G_CALLBACK(on_automation_started), this);
    }

    // The view and the window belong to GTK: the window to the application,
    // the view to the window.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                         "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // The page uses only voices that speak on this computer; the web view's
    // own say they do not even when its engine synthesises here.
    if (speech_synthesised_here(loaded_libraries())) {
      WebKitUserScript* script =
          webkit_user_script_new("window.__kavroLocalSpeech = true;", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view_), script);
      webkit_user_script_unref(script);
    }
    keep_input_order();
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);

    window_ = gtk_application_window_new(app_.get());
    gtk_window_set_title(GTK_WINDOW(window_), "PDF Kavro");
    gtk_window_set_default_size(GTK_WINDOW(window_), 1200, 800);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "destroy", G_CALLBACK(on_window_destroy), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event), this);
    g_signal_connect(view_, "notify::title", G_CALLBACK(on_title_changed), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    connect_drops();
    gtk_widget_show_all(window_);

    webkit_web_view_load_uri(view_, std::string(kPageUrl).c_str());
  }

  // Clicks wait behind the keys typed before them (input_order.h): the page
  // reports each key it sees on the channel "kavroKeys".
  void keep_input_order() {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
    g_signal_connect(manager, "script-message-received::kavroKeys", G_CALLBACK(on_keys_message), this);
    webkit_user_content_manager_register_script_message_handler(manager, "kavroKeys");
    g_signal_connect(view_, "event", G_CALLBACK(on_view_input), this);
  }

  static InputEvent input_event(const GdkEvent* event) {
    switch (gdk_event_get_event_type(event)) {
      case GDK_KEY_PRESS:
      case GDK_KEY_RELEASE: {
        const GdkEventKey& key = event->key;
        return {key.type == GDK_KEY_PRESS ? InputKind::key_press : InputKind::key_release, key.time,
                key.hardware_keycode};
      }
      case GDK_BUTTON_PRESS:
      case GDK_2BUTTON_PRESS:
      case GDK_3BUTTON_PRESS:
      case GDK_BUTTON_RELEASE:
        return {InputKind::button};
      case GDK_MOTION_NOTIFY:
        return {InputKind::motion};
      default:
        return {InputKind::other};
    }
  }

  static gboolean on_view_input(GtkWidget*, GdkEvent* event, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    if (self->replaying_) return FALSE;
    const bool nothing_waiting = self->held_input_.empty();
    const InputEvent input = input_event(event);
    if (!self->input_order_.must_wait(input, nothing_waiting)) return FALSE;
    self->held_input_.push_back({input, gdk_event_copy(event)});
    if (nothing_waiting) self->arm_input_wait();
    return TRUE;
  }

  static void on_keys_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    const bool key = text != nullptr && std::string_view(text) == "key";
    g_free(text);
    if (key) {
      self->input_order_.key_seen();
    } else {
      self->input_order_.page_ready();
    }
    if (self->held_input_.empty()) return;
    self->release_input(false);
    // The page is catching up: what still waits gets its full time again.
    if (!self->held_input_.empty()) self->arm_input_wait();
  }

  // Passes the waiting events on, in order, as far as they may go (`all`:
  // every one, the window going).
  void release_input(bool all) {
    while (!held_input_.empty() && (all || input_order_.may_go(held_input_.front().input))) {
      GdkEvent* event = held_input_.front().event;
      held_input_.pop_front();
      replaying_ = true;
      if (view_ != nullptr) gtk_widget_event(GTK_WIDGET(view_), event);
      replaying_ = false;
      gdk_event_free(event);
    }
    if (held_input_.empty() && input_wait_ != 0) {
      g_source_remove(input_wait_);
      input_wait_ = 0;
    }
  }

  void arm_input_wait() {
    if (input_wait_ != 0) g_source_remove(input_wait_);
    input_wait_ = g_timeout_add(static_cast<guint>(kInputWaitLimit.count()), on_input_wait_over, this);
  }

  // A click waited its time: whether the page missed a key or is still busy
  // with the keys before it, only the page can tell (input_order.h).
  static gboolean on_input_wait_over(gpointer data) {
    auto* self = static_cast<Shell*>(data);
    self->input_wait_ = 0;
    if (self->input_order_.ask()) self->ask_page();
    return G_SOURCE_REMOVE;
  }

  // The answer travels behind whatever was sent to the page before; it may
  // come after the window is gone.
  struct PageQuestion {
    Shell* shell;
    std::shared_ptr<std::atomic<bool>> alive;
  };

  void ask_page() {
    if (view_ == nullptr) return;
    webkit_web_view_evaluate_javascript(view_, "0", -1, nullptr, nullptr, nullptr, on_page_answer,
                                        new PageQuestion{this, alive_});
  }

  static void on_page_answer(GObject* view, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<PageQuestion> question(static_cast<PageQuestion*>(data));
    // A failure is an answer too: the page is gone and reports nothing more.
    const Owned<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr));
    if (!question->alive->load()) return;
    Shell* self = question->shell;
    switch (self->input_order_.answered()) {
      case InputOrder::Next::ask_again:
        if (self->input_order_.ask()) self->ask_page();
        break;
      case InputOrder::Next::gave_up:
        self->release_input(false);
        [[fallthrough]];
      case InputOrder::Next::wait:
        if (!self->held_input_.empty() && self->input_wait_ == 0) self->arm_input_wait();
        break;
    }
  }

  // Files dragged over the window are reported to the page and, when
  // dropped, opened by the application instead of being loaded by the view.
  void connect_drops() {
    GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
    gtk_drag_dest_set(GTK_WIDGET(view_), static_cast<GtkDestDefaults>(0), targets, 1, GDK_ACTION_COPY);
    g_signal_connect(view_, "drag-motion", G_CALLBACK(on_drag_motion), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(view_, "drag-leave", G_CALLBACK(on_drag_leave), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
  }

  // A drag that starts in the page itself (a page moved in the organiser)
  // belongs to the web view; only drags from other programs bring files.
  static bool from_inside(GdkDragContext* drag) { return gtk_drag_get_source_widget(drag) != nullptr; }

  static gboolean on_drag_motion(GtkWidget*, GdkDragContext* drag, gint, gint, guint time, gpointer data) {
    if (from_inside(drag)) return FALSE;
    auto* self = static_cast<Shell*>(data);
    if (!self->hovering_) {
      self->hovering_ = true;
      self->emit("drag-hover", "true");
    }
    gdk_drag_status(drag, GDK_ACTION_COPY, time);
    return TRUE;
  }

  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* drag, gint, gint, guint time, gpointer) {
    if (from_inside(drag)) return FALSE;
    gtk_drag_get_data(widget, drag, gdk_atom_intern_static_string("text/uri-list"), time);
    return TRUE;
  }

  static void on_drag_leave(GtkWidget*, GdkDragContext* drag, guint, gpointer data) {
    if (from_inside(drag)) return;
    auto* self = static_cast<Shell*>(data);
    if (self->hovering_) {
      self->hovering_ = false;
      self->emit("drag-hover", "false");
    }
  }

  static void on_drag_data_received(GtkWidget* widget, GdkDragContext* drag, gint, gint, GtkSelectionData* selection,
                                    guint, guint time, gpointer data) {
    if (from_inside(drag)) return;
    auto* self = static_cast<Shell*>(data);
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    self->hovering_ = false;
    self->emit("drag-hover", "false");
    std::vector<std::string> paths;
    if (gchar** uris = gtk_selection_data_get_uris(selection); uris != nullptr) {
      for (gchar** uri = uris; *uri != nullptr; ++uri) {
        if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr); path != nullptr) {
          paths.emplace_back(path);
          g_free(path);
        }
      }
      g_strfreev(uris);
    }
    gtk_drag_finish(drag, TRUE, FALSE, time);
    if (!paths.empty()) self->host_->dropped(std::move(paths));
  }

  void send_event(const std::string& name, const std::string& payload) {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "name", "s", name.c_str());
    g_variant_dict_insert(&arguments, "payload", "s", payload.c_str());
    webkit_web_view_call_async_javascript_function(
        view_, "if (window.__kavroEvent) window.__kavroEvent(name, payload);", -1, g_variant_dict_end(&arguments),
        nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  static bool is_page_uri(const char* uri) {
    const std::string prefix = std::string(kPageScheme) + "://" + std::string(kPageHost) + "/";
    return uri != nullptr && std::string_view(uri).starts_with(prefix);
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      if (is_page_uri(webkit_uri_request_get_uri(request))) {
        webkit_policy_decision_use(decision);
        return TRUE;
      }
    }
    // Every other page, and every new window, is refused; external links go
    // through the open_site command.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;  // the page has its own menus; the view's would offer "reload" and "inspect"
  }

  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    self->page_ready_ = false;
    if (self->reloads_ < kMaxReloads) {
      ++self->reloads_;
      webkit_web_view_load_uri(view, std::string(kPageUrl).c_str());
    }
  }

  // The page answers a close request itself: it asks about unsaved documents
  // and then closes the window. Until the page has loaded, or after its web
  // process died, the window closes at once.
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    if (!self->page_ready_) return FALSE;
    self->send_event("close-requested", "null");
    return TRUE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    if (event == WEBKIT_LOAD_STARTED) self->page_ready_ = false;
    if (event == WEBKIT_LOAD_FINISHED) self->page_ready_ = true;
  }

  // The page puts the active document's name in its title; the window follows.
  static void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    const gchar* title = webkit_web_view_get_title(view);
    if (self->window_ != nullptr && title != nullptr && *title != '\0') {
      gtk_window_set_title(GTK_WINDOW(self->window_), title);
    }
  }

  static void on_view_close(WebKitWebView*, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    if (self->window_ != nullptr) gtk_widget_destroy(self->window_);
  }

  static void on_window_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    self->alive_->store(false);
    self->view_ = nullptr;
    self->window_ = nullptr;
    self->release_input(true);
    g_application_release(G_APPLICATION(self->app_.get()));
  }

  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<Shell*>(data)->view_;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();  // boxed, not a GObject
    webkit_application_info_set_name(info, "pdf-kavro");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
  }

  // Serves the embedded page and carries commands; only the page's own view
  // reaches this scheme.
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    if (webkit_uri_scheme_request_get_web_view(request) != self->view_ ||
        !is_page_uri(webkit_uri_scheme_request_get_uri(request))) {
      finish_error(request, 403, "refusé");
      return;
    }
    const std::string path = webkit_uri_scheme_request_get_path(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (path.starts_with("/ipc/")) {
      if (method == nullptr || std::string_view(method) != "POST") {
        finish_error(request, 405, "POST attendu");
        return;
      }
      self->handle_command(request, path.substr(5));
      return;
    }
    auto asset = lookup_asset(embedded_assets(), path, script_hash());
    if (!asset) {
      finish_error(request, 500, "ressource introuvable");
      return;
    }
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
    if (asset->policy) soup_message_headers_append(headers, "Content-Security-Policy", asset->policy->c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    finish(request, 200, asset->content_type, std::move(asset->body), headers);
  }

  static std::string read_body(WebKitURISchemeRequest* request) {
    std::string body;
    Owned<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
    if (!stream) return body;
    char buffer[65536];
    for (;;) {
      const gssize got = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, nullptr);
      if (got <= 0) break;
      body.append(buffer, static_cast<std::size_t>(got));
    }
    return body;
  }

  // Every command carries the dialog texts in the page's language; the
  // latest ones serve the next dialog.
  void take_dialog_texts(WebKitURISchemeRequest* request) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* value =
        headers != nullptr ? soup_message_headers_get_one(headers, std::string(kDialogTextsHeader).c_str()) : nullptr;
    if (value == nullptr) return;
    if (auto texts = read_dialog_texts(value)) dialog_texts_ = std::move(*texts);
  }

  void handle_command(WebKitURISchemeRequest* request, const std::string& encoded_name) {
    gchar* decoded = g_uri_unescape_string(encoded_name.c_str(), nullptr);
    const std::string name = decoded != nullptr ? decoded : "";
    g_free(decoded);
    take_dialog_texts(request);
    std::string body = read_body(request);
    if (body.empty()) body = "{}";

    // The reply may come from any thread; it is finished on the main thread,
    // and the request stays referenced until then.
    // (The reply channel is copyable, so the owner is shared.)
    auto pending = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<WebKitURISchemeRequest> owner(take_ref(request).release(), GObjectUnref{});
    const bool handled = host_->dispatch(name, std::move(body), [owner, pending](CommandReply reply) {
      if (!pending->exchange(false)) return;
      invoke_on_main([owner, reply = std::move(reply)] { finish_command(owner.get(), reply); });
    });
    if (!handled && pending->exchange(false)) {
      finish_command(request, {CommandReply::Kind::rejected, "Command " + name + " not found"});
    }
  }

  static void finish_command(WebKitURISchemeRequest* request, const CommandReply& reply) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    switch (reply.kind) {
      case CommandReply::Kind::json:
        finish(request, 200, "application/json", reply.body, headers);
        break;
      case CommandReply::Kind::bytes:
        finish(request, 200, "application/octet-stream", reply.body, headers);
        break;
      case CommandReply::Kind::rejected: {
        const bool object = !reply.body.empty() && reply.body.front() == '{';
        finish(request, 400, object ? "application/json" : "text/plain; charset=utf-8", reply.body, headers);
        break;
      }
    }
  }

  static void finish_error(WebKitURISchemeRequest* request, int status, const std::string& text) {
    finish(request, status, "text/plain; charset=utf-8", text, soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
  }

  // Takes over `headers`. Content-Type goes in the header map too, since the
  // view drops style sheets without it under nosniff.
  static void finish(WebKitURISchemeRequest* request, int status, const std::string& type, std::string body,
                     SoupMessageHeaders* headers) {
    if (soup_message_headers_get_one(headers, "Content-Type") == nullptr) {
      soup_message_headers_append(headers, "Content-Type", type.c_str());
    }
    const gsize size = body.size();
    auto* owned = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), size, [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
    Owned<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    Owned<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  ShellOptions options_;
  ShellHost* host_ = nullptr;
  Owned<GtkApplication> app_;
  Owned<WebKitWebContext> context_;
  WebKitWebView* view_ = nullptr;  // held by window_
  GtkWidget* window_ = nullptr;    // held by app_ until destroyed
  DialogTexts dialog_texts_;
  std::optional<std::filesystem::path> last_folder_;
  bool hovering_ = false;
  bool page_ready_ = false;
  // Input held back until the page has seen the keys typed before it.
  struct HeldInput {
    InputEvent input;
    GdkEvent* event;  // owned: freed once passed on
  };
  InputOrder input_order_;
  std::deque<HeldInput> held_input_;
  guint input_wait_ = 0;
  bool replaying_ = false;
  int reloads_ = 0;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace

std::unique_ptr<Window> Window::create(ShellOptions options) { return std::make_unique<Shell>(std::move(options)); }

}  // namespace kavro::app::shell
