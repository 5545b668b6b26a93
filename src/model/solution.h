// The records a routing run hands back and shares between its searches: traces fixed for
// connections, the run's result, the store of every trace found during the run, and the picture
// of a search state.
//
// Plain values owned by one holder (the search stack, the result); copied when handed on.
#pragma once

#include <map>
#include <vector>

#include "model/pcb_problem.h"
#include "model/render_model.h"
#include "model/trace_path.h"

namespace corvane {

// A trace fixed for a connection.
struct FixedTrace {
  NetName net_name;
  TracePath trace_path;
  ConnectionID connection_id;
};

using FixedTraces = std::map<ConnectionID, FixedTrace>;

// The result of a routing run; `scale` (design units per millimetre) travels along for the
// session writer.
struct PcbSolution {
  FixedTraces traces;
  float scale = 1000.0f;
};

// Every trace found during one run, per connection (an entry, possibly empty, for every
// connection of the problem). Searches try these before running A*.
using KnownTraces = std::map<ConnectionID, std::vector<TracePath>>;

// The picture of a search state: every net's pads (net colour, opacity 1.0, then the clearance
// outlines at 0.5) and, per fixed trace, its trace list and clearance list as two batches.
// Throws InvariantError "no entry found for key" for a fixed trace whose net is not in `problem`.
PcbRenderModel search_state_picture(const PcbProblem& problem, const FixedTraces& fixed_traces);

// The pad batch of `problem` (as in the search-state picture), shared with the picture of a
// freshly opened board.
RenderableBatch pad_renderables(const PcbProblem& problem);

}  // namespace corvane
