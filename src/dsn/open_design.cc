/*
 * Runs the three stages in turn and returns at the first one that fails.
 */
#include "dsn/open_design.h"

#include <utility>

#include "dsn/dsn_reader.h"
#include "dsn/problem_builder.h"

namespace corvane {

std::expected<OpenedDesign, DesignError> open_design(std::string_view text, std::ostream& warnings) {
  std::expected<DsnDesign, std::string> design = parse_dsn(text, warnings);
  if (!design) return std::unexpected(DesignError{std::move(design.error()), std::nullopt});
  std::expected<BoardLayout, std::string> layout = parse_to_display(*design);
  if (!layout) return std::unexpected(DesignError{std::move(layout.error()), std::move(*design)});
  // Built while the layout is still intact: the return below moves both the record and the layout
  // out.
  PcbProblem problem = parse_to_pcbproblem(*layout);
  return OpenedDesign{std::move(*design), std::move(*layout), std::move(problem)};
}

}  // namespace corvane
