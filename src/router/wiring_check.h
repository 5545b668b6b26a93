// The wiring check: judges the copper of a routed board (as read back from a written session)
// against the routing problem's pads and outline, the way a design-rule check does:
// - every net's pads are joined by its copper (pads, wires and vias touching on a shared layer);
// - copper of different nets keeps the larger of the two clearances (pad against pad is not
//   judged: the design placed them);
// - wires and vias lie inside the board outline;
// - wires and vias keep their net's clearance from every keepout that binds them.
// The problem's locked pre-routed copper (which the editor keeps, so a session leaves it out)
// counts as copper of its net: it joins pads and must be kept clear of. What the user laid — the
// locked copper and the unlocked copper a session carries back unchanged — is not judged itself
// (its clearance to pads and to other copper of the user's, keepouts, the outline).
//
// Its geometry is its own (exact distances between points, segments and convex polygons swept by
// a radius, in double precision), not the router's colliders, so a fault in the router's picture
// of the board cannot hide itself. Thread-safe: no state.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "model/pcb_problem.h"
#include "model/wiring.h"

namespace corvane {

struct WiringReport {
  std::size_t unconnected = 0;       // pieces beyond the first, summed over the nets
  std::size_t clearance_faults = 0;  // pairs of items of different nets that are too close
  std::size_t shorts = 0;            // of those, the pairs whose copper overlaps
  std::size_t outline_faults = 0;    // wires and vias not wholly inside the outline
  std::size_t keepout_faults = 0;    // wires and vias inside a keepout or nearer than their clearance
  std::size_t unknown_nets = 0;      // wires and vias of nets the problem does not have
  std::vector<std::string> faults;   // one line per fault, the first `max_listed`

  bool clean() const {
    return unconnected == 0 && clearance_faults == 0 && outline_faults == 0 && keepout_faults == 0 && unknown_nets == 0;
  }
};

// Checks `wiring` against `problem`. `tolerance` (millimetres) is the slack allowed on every
// distance, e.g. one unit of the design's resolution.
WiringReport check_wiring(const PcbProblem& problem, const Wiring& wiring, double tolerance = 1e-4,
                          std::size_t max_listed = 20);

}  // namespace corvane
