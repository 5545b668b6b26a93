// The commands the interface invokes by name with a JSON object of arguments, each answered with
// one JSON result: open_file, save_result, get_settings, set_settings, get_stats, step_in,
// step_out, step_over, start_pause, stop_run (ends the run and keeps what it routed), and menu (a
// click on a menu item, for the browser, which has no native menu).
//
// Commands run one at a time, on the thread the shell runs them on; the step commands change the
// command level atomically and then wake the worker, so a woken worker sees the new level.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app_state.h"

namespace corvane {

// Why a command gave no result. UnknownCommand and BadArguments are refused before any command
// code runs; Failed is a command's own error (get_settings / get_stats with an unknown name).
struct CommandError {
  enum class Kind { UnknownCommand, BadArguments, Failed };
  Kind kind;
  std::string message;
};

// Runs command `name` with `args` and answers its JSON result.
std::expected<std::string, CommandError> run_command(AppState& state, std::string_view name,
                                                     const nlohmann::json& args);

// The command names, in the order above.
std::span<const std::string_view> command_names();

}  // namespace corvane
