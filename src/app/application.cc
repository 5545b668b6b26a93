/*
 * Serialises the shell's commands, menu clicks and uploads behind one mutex and forwards them to
 * free functions that work on the shared AppState. Exceptions derived from std::exception stop
 * here and become an error result or a printed line, so they do not unwind into the shell. The
 * close request and the shut-down take no command lock.
 */
#include "app/application.h"

#include <exception>
#include <utility>

#include <fmt/format.h>

#include "app/design_opening.h"
#include "app/menu.h"

namespace corvane {

// The thread uses state_.cooldown at once, so state_ must be declared before cooldown_thread_ in
// the class: members are built in that order.
Application::Application(DiagnosticsSink out, std::chrono::milliseconds cooldown)
    : state_(std::move(out), cooldown), cooldown_thread_([this] { state_.cooldown.run(); }) {}

Application::~Application() { shut_down(); }

void Application::attach(Shell& shell) { state_.set_shell(&shell); }

std::expected<std::string, CommandError> Application::command(std::string_view name, const nlohmann::json& args) {
  std::lock_guard lock(command_mutex_);
  try {
    return run_command(state_, name, args);
  } catch (const std::exception& e) {
    // A fault of the program (a thread that cannot start, a broken invariant): the interface gets
    // the message as the command's error and the process lives on.
    state_.print(fmt::format("internal error in {}: {}\n", name, e.what()));
    return std::unexpected(CommandError{CommandError::Kind::Failed, fmt::format("internal error: {}", e.what())});
  }
}

void Application::menu(std::string_view id) {
  std::lock_guard lock(command_mutex_);
  try {
    handle_menu_event(state_, id);
  } catch (const std::exception& e) {
    state_.print(fmt::format("internal error in menu event {}: {}\n", id, e.what()));
  }
}

MyResult Application::open_upload(std::string name, std::string text) {
  std::lock_guard lock(command_mutex_);
  try {
    return open_design_text(state_, std::move(name), std::move(text));
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("internal error: {}", e.what()));
  }
}

void Application::close_requested() { state_.shutdown.store(true); }

// Can run twice, as when a caller shuts down before the destructor does: the second pass finds no
// worker and a thread no longer joinable.
void Application::shut_down() {
  state_.shutdown.store(true);
  stop_worker(state_);
  state_.cooldown.shut_down();
  if (cooldown_thread_.joinable()) cooldown_thread_.join();
}

}  // namespace corvane
