// The seam between the application and the platform that hosts its interface: emit an event to
// the interface, ask the user for a file to open or a place to save, end the application.
//
// Three implementations: the desktop window (GTK + WebKitGTK), the browser mode (an HTTP server),
// and a recording fake for tests (src/testing/fake_shell.h).
//
// Thread-safety: emit may be called from any thread (the worker, the cooldown thread, commands)
// and never blocks on the interface: a slow or closed view must not stall the router. The dialogs
// and quit are called on the thread that runs commands, one at a time.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// What a file dialog answered: nothing (cancelled), a local path, or a URL the application cannot
// read or write.
struct FileChoice {
  enum class Kind { None, Path, Url };
  Kind kind = Kind::None;
  std::string value;  // the path or the URL

  static FileChoice none() { return {}; }
  static FileChoice path(std::string p) { return {Kind::Path, std::move(p)}; }
  static FileChoice url(std::string u) { return {Kind::Url, std::move(u)}; }
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Delivers event `name` with its JSON payload to the interface, in the order of the calls.
  virtual void emit(std::string_view name, std::string payload_json) = 0;

  // An open-file dialog: no filter, no default folder.
  virtual FileChoice pick_file_to_open() = 0;

  // A save-file dialog with one file-type filter (e.g. "specctra session file" for "ses") that
  // offers `suggested_name` as the file's name.
  virtual FileChoice pick_file_to_save(std::string_view filter_name, std::string_view extension,
                                       std::string_view suggested_name) = 0;

  // Ends the application's event loop; the process then exits with `exit_code`.
  virtual void quit(int exit_code) = 0;
};

}  // namespace corvane
