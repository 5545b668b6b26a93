// Where the router's informational lines ("Directly succeed", "Found a solution!", ...) go.
//
// A sink is a plain callable owned by whoever runs the router and handed to it in its run
// context; nothing parses the lines. An empty sink drops them. The standard-output sink writes
// each line with one stdio call, so lines from different threads never interleave mid-line.
#pragma once

#include <functional>
#include <string_view>

namespace corvane {

// Receives `text` as given (callers include the trailing "\n").
using DiagnosticsSink = std::function<void(std::string_view)>;

// Writes to standard output and flushes, so the lines show up while a run goes on.
DiagnosticsSink standard_output_sink();

// Calls `sink` with `text` unless the sink is empty.
inline void emit(const DiagnosticsSink& sink, std::string_view text) {
  if (sink) sink(text);
}

}  // namespace corvane
