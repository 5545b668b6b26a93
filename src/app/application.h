// The back end as one object: the state, the cooldown thread, and the one door through which a
// shell hands it commands, menu clicks, uploads and the window's close request.
//
// Start-up: construct (the cooldown thread starts), attach the shell (the application handle is
// stored), then let the shell run its event loop and call in. Commands, menu clicks and uploads run
// one at a time (a shell that calls from several threads is serialised here). Shut-down (the
// destructor, or shut_down()) sets the shutdown flag, stops and joins the worker and the cooldown
// thread, so quitting loses no output and leaves no thread behind.
#pragma once

#include <chrono>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "app/commands.h"
#include "app/my_result.h"
#include "app/shell.h"

namespace corvane {

class Application {
 public:
  explicit Application(DiagnosticsSink out = standard_output_sink(),
                       std::chrono::milliseconds cooldown = std::chrono::milliseconds(300));
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  ~Application();

  // Stores the application handle. REQUIRES: before any other call below.
  void attach(Shell& shell);

  std::expected<std::string, CommandError> command(std::string_view name, const nlohmann::json& args);
  void menu(std::string_view id);
  // An uploaded design (browser mode): opened as if picked in the dialog.
  MyResult open_upload(std::string name, std::string text);
  // The window is closing.
  void close_requested();
  void shut_down();

  AppState& state() { return state_; }

 private:
  AppState state_;
  std::mutex command_mutex_;
  std::thread cooldown_thread_;
};

}  // namespace corvane
