// Opening a design: the chain text → design record → board layout → routing problem, written once
// for the command line, the application's worker, the tests and the benchmarks.
//
// Expected failures come back as a DesignError holding the reader's or the layout's message
// unchanged; a design that was read but could not be laid out is kept in the error, for callers
// that still describe it. Pure; any thread.
#pragma once

#include <expected>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "dsn/board_layout.h"
#include "dsn/dsn_design.h"
#include "model/pcb_problem.h"

namespace corvane {

struct OpenedDesign {
  DsnDesign design;
  BoardLayout layout;
  PcbProblem problem;
};

struct DesignError {
  std::string message;              // the reader's or the layout's message
  std::optional<DsnDesign> design;  // set when the text was read but could not be laid out
};

// Reads `text` (the reader's warnings go to `warnings`), lays the design out and builds its
// routing problem.
std::expected<OpenedDesign, DesignError> open_design(std::string_view text, std::ostream& warnings);

}  // namespace corvane
