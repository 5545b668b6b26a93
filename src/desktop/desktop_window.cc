/*
 * Shows the application's web interface in a GTK window with a WebKit view and acts as the Shell
 * through which the application reaches the user. The page and its files come from memory over the
 * corvane scheme. Page scripts send commands through a message handler and get a reply, menu
 * entries go to the application by id, and events travel the other way as scripts queued on the
 * main loop. The order in run() matters: handlers are connected before the page loads, and at the
 * end the application is shut down and detached before the view is released.
 */
#include "desktop/desktop_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/interface_files.h"
#include "app/menu.h"
#include "app/shell.h"
#include "util/json_writer.h"

namespace corvane {
namespace {

constexpr const char* kScheme = "corvane";
// The scheme here must match kScheme, or serve_file is never asked. serve_file looks only at the
// path, "/index.html", and ignores the host "app".
constexpr const char* kStartPage = "corvane://app/index.html";

// The script a smoke test runs in the page: one command through the message handler.
constexpr const char* kSmokeScript =
    "const answer = await window.webkit.messageHandlers.corvane.postMessage("
    "{command: 'get_settings', args: {setting: 'astar_stride'}});"
    "return JSON.stringify({title: document.title, answer: answer});";

// The signal handlers are static functions or captureless lambdas that get the object back through
// their user-data pointer, so the object has to stay at one address while the main loop runs.
class DesktopWindow : public Shell {
 public:
  DesktopWindow(Application& app, WindowOptions options) : app_(app), options_(options) {}

  int run();

  void emit(std::string_view name, std::string payload_json) override;
  FileChoice pick_file_to_open() override;
  FileChoice pick_file_to_save(std::string_view filter_name, std::string_view extension,
                               std::string_view suggested_name) override;
  void quit(int exit_code) override;

 private:
  // One event on its way to the page. It holds its own reference to the view, taken in emit and
  // dropped by the idle callback, so the view cannot vanish while the script waits.
  struct PendingScript {
    WebKitWebView* view;
    std::string script;
  };

  GtkWidget* build_menu_bar();
  static void serve_file(WebKitURISchemeRequest* request, gpointer);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_smoke_answer(GObject* view, GAsyncResult* result, gpointer self);
  void finish_smoke_test(int exit_code, const std::string& line);

  // Held by reference: the application must outlive the window. The options are copied.
  Application& app_;
  WindowOptions options_;
  // Null before run() creates the window and again once GTK has destroyed it, which tells run()
  // whether there is still a window to destroy.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // True from just before the page is loaded until the main loop returns; emit drops events
  // outside that span. It is atomic because emit may be called from another thread.
  std::atomic<bool> open_{false};
  // Stays 0 when the user simply closes the window; quit() sets any other value.
  int exit_code_ = 0;
  bool smoke_started_ = false;
};

// Answers a page request from the built-in files. An unknown path that looks like a page gets
// index.html, so that the interface can resolve the address itself; an unknown path that looks
// like a file gets a not-found error.
void DesktopWindow::serve_file(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  std::optional<std::string_view> file = find_interface_file(path);
  // A path counts as a page when its last segment has no dot. "/board" and "/v1.2/view" (last dot
  // at 3, last slash at 5) do; "/app.js" (dot at 4, slash at 0) does not.
  const bool page = path.rfind('.') == std::string::npos || path.rfind('.') < path.rfind('/');
  if (!file && page) {
    path = "/index.html";
    file = find_interface_file(path);
  }
  if (!file) {
    // WebKit does not take over the error, so it is freed here after the call.
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // "/" has no file extension, so the content type is looked up for the page's real name.
  if (path == "/") path = "/index.html";
  // The bytes live in the program for its whole life: no copy, nothing to free.
  GInputStream* stream = g_memory_input_stream_new_from_data(file->data(), static_cast<gssize>(file->size()), nullptr);
  const std::string type(content_type_for(path));
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(file->size()), type.c_str());
  // The request keeps its own reference to the stream; this drops the one from its creation.
  g_object_unref(stream);
}

// Handles one message from the page, of the form {command: "name", args: {...}}. Each path sends
// exactly one reply, as a value or an error, so the promise in the page always settles. TRUE tells
// WebKit that the message has been handled.
gboolean DesktopWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                   gpointer self) {
  auto* window = static_cast<DesktopWindow*>(self);
  char* text = jsc_value_to_json(value, 0);
  // The text is null when the value has no JSON form, such as undefined, and is then read as
  // "null". With exceptions turned off, bad JSON gives a discarded value; neither is an object, so
  // both end in the error reply below.
  const nlohmann::json message = nlohmann::json::parse(text ? text : "null", nullptr, false);
  g_free(text);
  if (!message.is_object() || !message.contains("command") || !message["command"].is_string()) {
    webkit_script_message_reply_return_error_message(reply, "expected {command, args}");
    return TRUE;
  }
  // args may be left out, in which case the command gets an empty object.
  const nlohmann::json args = message.value("args", nlohmann::json::object());
  const auto result = window->app_.command(message["command"].get<std::string>(), args);
  if (!result) {
    webkit_script_message_reply_return_error_message(reply, result.error().message.c_str());
    return TRUE;
  }
  // The result is JSON text. It is rebuilt as a value in the context the message came from, so the
  // page receives an object and not a string.
  JSCValue* answer = jsc_value_new_from_json(jsc_value_get_context(value), result->c_str());
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

void DesktopWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<DesktopWindow*>(self);
  // Earlier load stages are skipped because the page may not have defined its event function yet,
  // and events sent then would be lost.
  if (event != WEBKIT_LOAD_FINISHED) return;
  // A reloaded page starts blank: it gets what the application shows now, ahead of any later event.
  window->app_.state().state_replay().replay([window](const std::vector<KeptEvent>& kept) {
    for (const KeptEvent& e : kept) window->emit(e.name, e.payload_json);
  });
  // smoke_started_ keeps a reload from running the smoke script a second time.
  if (!window->options_.smoke_test || window->smoke_started_) return;
  window->smoke_started_ = true;
  // WebKit runs the text as the body of an async function, which is why the script can use await
  // and return. The length -1 marks it as null-terminated.
  webkit_web_view_call_async_javascript_function(view, kSmokeScript, -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_smoke_answer, window);
}

// A null value means that the script threw or its command was rejected. Any returned value ends
// the test with code 0; its content is printed but not checked.
void DesktopWindow::on_smoke_answer(GObject* view, GAsyncResult* result, gpointer self) {
  auto* window = static_cast<DesktopWindow*>(self);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value == nullptr) {
    window->finish_smoke_test(1, fmt::format("smoke test failed: {}", error ? error->message : "no answer"));
    if (error) g_error_free(error);
    return;
  }
  char* text = jsc_value_to_string(value);
  window->finish_smoke_test(0, fmt::format("smoke test: {}", text ? text : ""));
  g_free(text);
  g_object_unref(value);
}

void DesktopWindow::finish_smoke_test(int exit_code, const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
  quit(exit_code);
}

// Builds the menu bar in one pass over the flat item table, opening a new menu or submenu whenever
// the name changes. Items of one menu must therefore be adjacent: the menu names File, File, View
// give two menus, but File, View, File would give three. The first item needs a menu name, since
// current_menu is still null until one has been seen.
GtkWidget* DesktopWindow::build_menu_bar() {
  GtkWidget* bar = gtk_menu_bar_new();
  GtkWidget* current_menu = nullptr;
  std::string_view current_menu_name;
  GtkWidget* current_submenu = nullptr;
  std::string_view current_submenu_name;
  for (const MenuItem& item : menu_items()) {
    if (item.menu != current_menu_name) {
      GtkWidget* top = gtk_menu_item_new_with_label(std::string(item.menu).c_str());
      current_menu = gtk_menu_new();
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), current_menu);
      gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
      current_menu_name = item.menu;
      // Forgetting the submenu here gives a submenu of the same name under the next menu its own
      // widget, instead of adding its items to the old one.
      current_submenu_name = {};
    }
    GtkWidget* parent = current_menu;
    if (!item.submenu.empty()) {
      // A plain item does not reset the submenu name, so a later item of the same submenu still
      // joins the existing one.
      if (item.submenu != current_submenu_name) {
        GtkWidget* entry = gtk_menu_item_new_with_label(std::string(item.submenu).c_str());
        current_submenu = gtk_menu_new();
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(entry), current_submenu);
        gtk_menu_shell_append(GTK_MENU_SHELL(current_menu), entry);
        current_submenu_name = item.submenu;
      }
      parent = current_submenu;
    }
    GtkWidget* entry = gtk_menu_item_new_with_label(std::string(item.label).c_str());
    // The ids live in a static table for the whole program.
    g_object_set_data(G_OBJECT(entry), "corvane-id", const_cast<char*>(item.id.data()));
    // The id is a string view and need not end in a null character, so its size is stored beside
    // the pointer and both are read back in the handler.
    g_object_set_data(G_OBJECT(entry), "corvane-id-size", GSIZE_TO_POINTER(item.id.size()));
    g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* menu_item, gpointer self) {
                       const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(menu_item), "corvane-id"));
                       const auto size = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(menu_item), "corvane-id-size"));
                       static_cast<DesktopWindow*>(self)->app_.menu(std::string_view(id, size));
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(parent), entry);
  }
  return bar;
}

// Builds the window, runs the main loop until the window closes or quit() is called, then takes
// everything down and returns the exit code. Without a display it returns kNoDisplay before the
// application is attached.
int DesktopWindow::run() {
  if (!gtk_init_check(nullptr, nullptr)) return kNoDisplay;
  app_.attach(*this);

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, kScheme, serve_file, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Pages of a custom scheme are not treated as a secure origin by default, nor may they be the
  // target of cross-origin requests; these two calls allow both.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The name "corvane" has to agree in three places: here, in the signal detail on the next line,
  // and in window.webkit.messageHandlers.corvane in the page.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "corvane", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::corvane", G_CALLBACK(on_message), this);
  view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
  g_object_unref(content);
  // This extra reference keeps the view alive after the window has been destroyed together with
  // its children; the last g_object_unref in run() releases it.
  g_object_ref(view_);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), "Corvane");
  gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), build_menu_bar(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<DesktopWindow*>(self)->app_.close_requested();
                     return FALSE;  // the window closes as usual
                   }),
                   this);
  // Runs when the user closes the window and also when run() destroys it after quit(). In the
  // second case the main loop has already ended, so the level is 0 and gtk_main_quit is not
  // called.
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<DesktopWindow*>(self)->window_ = nullptr;
                     if (gtk_main_level() > 0) gtk_main_quit();
                   }),
                   this);
  if (options_.smoke_test) {
    // Without this limit, a page that never loads or never answers would keep the smoke test
    // running for ever.
    g_timeout_add_seconds(60, +[](gpointer self) -> gboolean {
      static_cast<DesktopWindow*>(self)->finish_smoke_test(1, "smoke test failed: the page did not answer in time");
      return G_SOURCE_REMOVE;
    }, this);
  }

  gtk_widget_show_all(window_);
  open_.store(true);
  webkit_web_view_load_uri(view_, kStartPage);
  gtk_main();
  open_.store(false);

  // The worker may still be running: end it before the view goes away.
  app_.shut_down();
  // The application outlives this object, so its state must not keep a pointer to it.
  app_.state().set_shell(nullptr);
  if (window_ != nullptr) gtk_widget_destroy(window_);
  g_object_unref(view_);
  return exit_code_;
}

// Passes an event to the page as a call to window.__corvaneEvent. The name is quoted as a JSON
// string, but the payload goes in as it is and must already be valid JSON: name "x" with payload
// {"n":1} becomes __corvaneEvent("x", {"n":1}). The && drops the event when the page has not
// defined the function. The script runs from an idle callback because WebKit may only be used on
// the main loop's thread.
void DesktopWindow::emit(std::string_view name, std::string payload_json) {
  if (!open_.load()) return;
  const std::string name_json = json_string(name);
  auto* pending = new PendingScript{
      WEBKIT_WEB_VIEW(g_object_ref(view_)),
      fmt::format("window.__corvaneEvent && window.__corvaneEvent({}, {});", name_json, payload_json)};
  // Idle callbacks of one priority run in the order they were added: events keep their order.
  g_idle_add(+[](gpointer data) -> gboolean {
    auto* p = static_cast<PendingScript*>(data);
    webkit_web_view_evaluate_javascript(p->view, p->script.c_str(), static_cast<gssize>(p->script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    g_object_unref(p->view);
    delete p;
    return G_SOURCE_REMOVE;
  }, pending);
}

// Blocks until the dialog is answered. Cancelling returns a default-constructed FileChoice.
FileChoice DesktopWindow::pick_file_to_open() {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new("Open", GTK_WINDOW(window_), GTK_FILE_CHOOSER_ACTION_OPEN,
                                                             "_Open", "_Cancel");
  // Designs come as .dsn; any file may be chosen.
  GtkFileFilter* designs = gtk_file_filter_new();
  gtk_file_filter_set_name(designs, "specctra design file");
  gtk_file_filter_add_pattern(designs, "*.dsn");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), designs);
  GtkFileFilter* all = gtk_file_filter_new();
  gtk_file_filter_set_name(all, "all files");
  gtk_file_filter_add_pattern(all, "*");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), all);
  FileChoice choice;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    char* path = g_file_get_path(file);
    // A file without a local path, such as one on some remote mounts, has a null path and is
    // passed on by its URI. g_free accepts null, so the path is freed the same way in both cases.
    if (path != nullptr) {
      choice = FileChoice::path(path);
    } else {
      char* uri = g_file_get_uri(file);
      choice = FileChoice::url(uri);
      g_free(uri);
    }
    g_free(path);
    g_object_unref(file);
  }
  g_object_unref(dialog);
  return choice;
}

// The extension comes without its dot: "ses" gives the pattern "*.ses". The filter only narrows
// the list shown; a name typed without an extension is returned as typed.
FileChoice DesktopWindow::pick_file_to_save(std::string_view filter_name, std::string_view extension,
                                             std::string_view suggested_name) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new("Save", GTK_WINDOW(window_), GTK_FILE_CHOOSER_ACTION_SAVE,
                                                             "_Save", "_Cancel");
  // The dialog itself asks before an existing file is chosen, so a returned choice has already
  // been confirmed.
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), std::string(suggested_name).c_str());
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, std::string(filter_name).c_str());
  gtk_file_filter_add_pattern(filter, fmt::format("*.{}", extension).c_str());
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
  FileChoice choice;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    char* path = g_file_get_path(file);
    if (path != nullptr) {
      choice = FileChoice::path(path);
    } else {
      char* uri = g_file_get_uri(file);
      choice = FileChoice::url(uri);
      g_free(uri);
    }
    g_free(path);
    g_object_unref(file);
  }
  g_object_unref(dialog);
  return choice;
}

// The loop is left from an idle callback, not at once, so the current handler can finish and
// events queued earlier are handed to the page first. The level check avoids calling gtk_main_quit
// when no main loop is running.
void DesktopWindow::quit(int exit_code) {
  exit_code_ = exit_code;
  g_idle_add(+[](gpointer) -> gboolean {
    if (gtk_main_level() > 0) gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
}

}  // namespace

// The window object lives on this stack frame for exactly as long as run(), which detaches it from
// the application before returning.
int run_desktop_window(Application& app, const WindowOptions& options) {
  DesktopWindow window(app, options);
  return window.run();
}

}  // namespace corvane
