// Opening a design: how every routing run begins. The design comes from the open-file dialog,
// from one of the five demonstration boards, or (in browser mode) from an upload. Opening
// switches the interface to the board page, stops and joins the worker of the previous design,
// starts a new worker and puts the board page's buttons into their paused state.
//
// Runs on the thread that runs commands; the dialog and the join block it while they last (the
// previous worker leaves at its next check of the stop flag, also from a wait for the user or for
// the display permit).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "app/my_result.h"

namespace corvane {

// With no demo name: the open-file dialog, then the file. With a name: that demonstration board
// ("Demo file not found" for an unknown name, nothing printed). Errors change nothing else.
MyResult handle_file_open(AppState& state, std::optional<std::string_view> demo);

// Opens `text` (an upload) as the design called `path`: the same as a file picked in the dialog.
// Text that is not UTF-8 is refused with "Failed to read file: stream did not contain valid UTF-8".
MyResult open_design_text(AppState& state, std::string path, std::string text);

// Stops the current worker, if any, and waits until it has ended (quit, shutdown).
void stop_worker(AppState& state);

}  // namespace corvane
