/*
 * Turns a command name and its JSON arguments into a call and a JSON answer. run_command parses
 * the arguments of the commands that need some, and checks the name and then the argument shape
 * for the rest. The step commands share the atomic command level, from 0 to 4, and change it
 * before they wake the worker. Errors of opening, saving and setting travel inside a successful
 * answer as an Err object; CommandError is kept for refusals and failed lookups.
 */
#include "app/commands.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "app/design_opening.h"
#include "app/menu.h"
#include "app/my_result.h"
#include "app/session_file_name.h"
#include "model/settings_enum.h"
#include "model/settings_registry.h"
#include "model/stats_enum.h"

namespace corvane {
namespace {

// The level at which the run counts as started: step_out climbs to it one by one, start_pause
// jumps between it and 0.
constexpr std::uint8_t kMaxLevel = 4;

// A command dispatched after the name check in run_command must be listed here, or it is refused
// as unknown.
constexpr std::array<std::string_view, 11> kNames = {
    "open_file", "save_result", "get_settings", "set_settings", "get_stats", "step_in",
    "step_out",  "step_over",   "start_pause",  "stop_run",     "menu",
};

std::unexpected<CommandError> bad_arguments(std::string message) {
  return std::unexpected(CommandError{CommandError::Kind::BadArguments, std::move(message)});
}

// Commands without arguments take an empty object (or nothing at all).
bool no_arguments(const nlohmann::json& args) { return args.is_null() || args.is_object(); }

std::string ok() { return to_json(MyResult{}); }

// A failed exchange reloads old, so the loop ends with the decrement made from old, or with old at
// 0 and nothing changed. From 3 the level becomes 2 and step-in stays enabled; from 1 it becomes
// 0, old < 2 holds and step-in is disabled.
void step_in(AppState& state) {
  std::uint8_t old = state.command_level.load();
  while (old > 0 && !state.command_level.compare_exchange_weak(old, static_cast<std::uint8_t>(old - 1))) {
  }
  if (old == 0) state.print("new command level is below 0, resetting to 0\n");
  state.step_signal.wake();
  if (old < 2) state.emit_string_event("disable", "step-in");
  state.emit_string_event("start-pause", "pause");
  state.emit_string_event("enable", "step-out");
}

void step_out(AppState& state) {
  std::uint8_t old = state.command_level.load();
  while (old < kMaxLevel && !state.command_level.compare_exchange_weak(old, static_cast<std::uint8_t>(old + 1))) {
  }
  if (old == kMaxLevel) state.print("new command level exceeds 4, resetting to 4\n");
  state.step_signal.wake();
  // old is the level before the step, so 3 means that 4 has just been reached and the run is
  // started.
  if (old >= 3) {
    state.emit_string_event("disable", "step-out");
    state.emit_string_event("start-pause", "start");
  }
  state.emit_string_event("enable", "step-in");
}

// Every level below 4 counts as paused here: from 3 as from 0 the level jumps straight to 4.
void start_pause(AppState& state) {
  if (state.command_level.load() == kMaxLevel) {
    state.command_level.store(0);
    state.emit_string_event("start-pause", "pause");
    state.emit_string_event("enable", "step-out");
    state.emit_string_event("disable", "step-in");
    // The router stops at its next display point; nothing to wake.
    state.print("Pausing algorithm\n");
    return;
  }
  state.command_level.store(kMaxLevel);
  state.print("Starting algorithm\n");
  state.emit_string_event("start-pause", "start");
  state.emit_string_event("disable", "step-out");
  state.emit_string_event("enable", "step-in");
  state.step_signal.wake();
}

// Ends the current run at once: the router stops at its next check of the stop flag (a worker
// waiting for the user or the display permit is released), and the worker keeps the largest
// routed state as a partial session. Nothing happens without a worker.
void stop_run(AppState& state) {
  // Keeps the worker record in place between the test and the use of its stop flag.
  std::lock_guard lock(state.worker_mutex);
  if (!state.worker) return;
  state.print("Stopping algorithm\n");
  // Set before both wake-ups: a worker woken first could find the flag clear and wait again.
  state.worker->stop->store(true);
  state.step_signal.wake();
  state.cooldown.release_waiters();
}

MyResult save_result(AppState& state) {
  const std::optional<std::string> text = state.session_text();
  if (!text) return std::unexpected(std::string("No SES content to save"));
  std::string design;
  {
    // The lock ends with this block, so worker_mutex is not held while the dialog waits for the
    // user.
    std::lock_guard lock(state.worker_mutex);
    if (state.worker) design = state.worker->path;
  }
  // A partial session says so in the name the dialog offers.
  const FileChoice choice = state.shell().pick_file_to_save("specctra session file", "ses",
                                                            session_file_name(design, state.session_partial()));
  switch (choice.kind) {
    case FileChoice::Kind::None:
      return {};
    case FileChoice::Kind::Url:
      return std::unexpected(std::string("Url is not supported"));
    case FileChoice::Kind::Path:
      break;
  }
  std::ofstream file(choice.value, std::ios::binary | std::ios::trunc);
  // If opening failed, the write is skipped and the test below reports it. close() flushes, so a
  // write error such as a full disk shows in the stream state before that test.
  if (file) {
    file << *text;
    file.close();
  }
  if (!file) return std::unexpected(fmt::format("Failed to write file: {}", std::strerror(errno)));
  return {};
}

}  // namespace

std::span<const std::string_view> command_names() { return kNames; }

std::expected<std::string, CommandError> run_command(AppState& state, std::string_view name,
                                                     const nlohmann::json& args) {
  if (name == "get_settings") {
    auto arg = GetSettingsArg::from_json(args);
    if (!arg) return bad_arguments(arg.error());
    auto value = get_settings(state.settings, arg->setting);
    if (!value) return std::unexpected(CommandError{CommandError::Kind::Failed, value.error()});
    return value->to_json();
  }
  if (name == "set_settings") {
    auto arg = SetSettingsArg::from_json(args);
    if (!arg) return bad_arguments(arg.error());
    state.print(fmt::format("set_settings called for setting: {}, value: {}\n", arg->setting, to_string(arg->value)));
    // An unknown setting or a wrong value type is a normal answer holding Err, unlike in
    // get_settings, where a failed lookup is a CommandError.
    return to_json(set_settings(state.settings, arg->setting, arg->value));
  }
  if (name == "get_stats") {
    auto arg = StatsArgs::from_json(args);
    if (!arg) return bad_arguments(arg.error());
    state.print(fmt::format("get_stats called for stat: {}\n", arg->stat));
    auto value = get_stats(state.statistics, arg->stat);
    if (!value) return std::unexpected(CommandError{CommandError::Kind::Failed, value.error()});
    return value->to_json();
  }
  if (name == "menu") {
    // The order matters: indexing a const JSON object by a key it lacks is undefined, so contains
    // must come first.
    if (!args.is_object() || !args.contains("id") || !args["id"].is_string()) {
      return bad_arguments("expected an object with the key \"id\" holding a string");
    }
    handle_menu_event(state, args["id"].get<std::string>());
    return ok();
  }
  // The name is judged before the arguments, so an unknown name with malformed arguments is still
  // reported as UnknownCommand.
  const bool known = std::find(kNames.begin(), kNames.end(), name) != kNames.end();
  if (!known) return std::unexpected(CommandError{CommandError::Kind::UnknownCommand, fmt::format("unknown command: {}", name)});
  // An object with unexpected keys passes and its content is ignored; an array or a number is
  // refused.
  if (!no_arguments(args)) return bad_arguments("expected an object of arguments");
  if (name == "open_file") return to_json(handle_file_open(state, std::nullopt));
  if (name == "save_result") return to_json(save_result(state));
  if (name == "step_in") step_in(state);
  if (name == "step_out") step_out(state);
  // Leaves the level as it is; the wake alone lets a waiting worker go on.
  if (name == "step_over") state.step_signal.wake();
  if (name == "start_pause") start_pause(state);
  if (name == "stop_run") stop_run(state);
  return ok();
}

}  // namespace corvane
