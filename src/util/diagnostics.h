// The router's informational lines ("Directly succeed", "Found a solution!", ...).
//
// They go to standard output by default. Nothing parses them; a program that needs standard
// output for itself (the command line's --json mode) sends them elsewhere or drops them.
// set_diagnostics_sink is meant for start-up; diag() may be called from any thread.
#pragma once

#include <functional>
#include <string_view>

namespace corvane {

// Writes `text` as given (callers include the trailing "\n").
void diag(std::string_view text);

// Replaces where diagnostics go; an empty function drops them. Returns the previous sink.
using DiagnosticsSink = std::function<void(std::string_view)>;
DiagnosticsSink set_diagnostics_sink(DiagnosticsSink sink);

}  // namespace corvane
