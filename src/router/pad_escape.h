// Pad escape: a search stage for connections whose pad the half-grid cannot leave.
//
// A pad centre that lies off the grid between close neighbours (a fine-pitch SMD row) can be
// left only straight along its row's axis until the neighbours' clearance is passed; the grid's
// moves from such a centre (diagonals onto the nearest grid line) run into the neighbours. When
// A* fails, this stage tries short escape stubs instead: from the pad centre straight along an
// axis to a grid line past the pad, then across onto a grid point (two octilinear segments, each
// free of collision), and runs A* between the stubs' grid points. The found trace is the stubs
// joined to the searched path.
//
// A pad whose centre is covered (a pad of another net, or of none, overlapping it, as a footprint
// drawn over another may leave) cannot be left from its centre at all: for such a pad (known
// through model.start_pad / end_pad) the stage also begins the trace at the nearest free points
// inside the pad, as they are and through stubs of their own, after the centre's stubs. The
// trace then joins the pad where it touches its copper, not at its centre.
//
// Used only once the written search has given up, so boards it completes route as before.
#pragma once

#include <expected>
#include <string>

#include "model/hooks.h"
#include "model/trace_path.h"
#include "router/astar_model.h"
#include "router/route_error.h"

namespace corvane {

// A* on `model`; when that fails (but not on a stop), A* between escape stubs of the start and
// end pads, nearest stubs first. The error of the plain search when nothing is found.
RouteResult<TracePath> astar_with_pad_escape(const AstarModel& model, const Hooks& hooks);

}  // namespace corvane
