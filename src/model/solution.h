// The records a routing run hands back and shares between its searches: traces fixed for
// connections, the run's result, and the store of every trace found during the run.
//
// Plain values owned by one holder (the search stack, the result); copied when handed on.
#pragma once

#include <map>
#include <vector>

#include "model/pcb_problem.h"
#include "model/trace_path.h"

namespace corvane {

// A trace fixed for a connection.
struct FixedTrace {
  NetName net_name;
  TracePath trace_path;
  ConnectionID connection_id;
  // The connection is routed around the pads' exact clearance outlines (Pad::
  // shapes_with_exact_clearance), not the square-cornered ones every other search keeps to:
  // rip-up's last resort where two rectangular pads' square corners close the only way out. Every
  // later search and check of the connection goes by the exact outlines, as the trace does.
  bool exact_pads = false;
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

}  // namespace corvane
