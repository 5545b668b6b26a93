// The pictures of search states: every render model the router and the worker show, with their
// colours, built in one place from the state they are handed.
//
// The searches never draw. At a display point they hand a builder from this module to the display
// rule (hooks.h), which calls it only when the picture will be shown — the way a navigation
// library emits geometry to a debug-draw interface that the host implements. So a headless run
// builds no picture at all, and everything about colours and batches lives here.
//
// Pure functions of their arguments; any thread.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "model/hyperparameters.h"
#include "model/pcb_problem.h"
#include "model/render_model.h"
#include "model/solution.h"
#include "model/trace_path.h"
#include "router/astar.h"
#include "router/astar_model.h"
#include "router/astar_open_set.h"
#include "router/proba_model.h"

namespace corvane {

// The two batches of a trace: the copper, and the clearance halo around it.
struct TraceRenderables {
  RenderableBatch traces;
  RenderableBatch clearances;
};

// With colour (r, g, b, a): each segment's shapes in its layer's colour at alpha a × 0.5 go to
// `traces` and its clearance shapes in (r, g, b, a × 0.5) to `clearances`; then each via's
// Circle(position, diameter) in (r, g, b, a) to `traces` and its clearance circle in
// (r, g, b, a × 0.5) to `clearances`. Layer colours: 0 red, 1 blue, 2 yellow, 3 green,
// 4 magenta, 5 cyan; a segment on a layer above 5 throws InvariantError. Segment shapes carry
// their layer; vias none.
TraceRenderables trace_renderables(const TracePath& path, Color color);

// Every net's pads (problem order, pad-map order): the pad's shapes in the net's colour at opacity
// 1.0, then its clearance shapes at 0.5; each with its pad's layer (0 front, the last back, none
// for a through pad). The pictures of a problem also carry its number of layers.
RenderableBatch pad_renderables(const PcbProblem& problem);

// The picture of a freshly opened board: the problem's extent and its pads, nothing else.
PcbRenderModel build_initial_render_model(const PcbProblem& problem);

// The picture of a search state: the pads, then per fixed trace (map order) its trace list and
// clearance list as two batches in its net's colour. Throws InvariantError "no entry found for
// key" for a fixed trace whose net is not in `problem`.
PcbRenderModel search_state_picture(const PcbProblem& problem, const FixedTraces& fixed_traces);

// The opacity of a candidate of probability `probability` among probabilities from `min` to `max`:
// 0.2 + 0.8 × f with f = (q − min) / (max − min) (q the probability clamped to [0, 1]; f = 1 when
// min ≥ max), f clamped to [0, 1]. Fatal for a NaN f: "Normalized alpha is NaN for posterior: {q}".
float candidate_alpha(double probability, double min, double max);

// The picture of a probabilistic model: the pads, then per net (problem order) and connection (id
// order) the fixed trace in the net's colour, or each candidate at its opacity; each trace gives
// two batches, its trace list first. Probabilities are read with `settings` (the priors).
PcbRenderModel proba_model_picture(const PcbProblem& problem, const ProbaModel& model, const Settings& settings);

// A* pictures: the obstacles (bare and widened) of the search's model and the board outline, with
// the raw or straightened path in orange.
PcbRenderModel astar_path_picture(const AstarModel& model, const TracePath& path);

// A* search state: the obstacles, up to 500 open nodes coloured from green (cheapest) to red,
// the outline, the obstacle index tiles in use, and the start (blue) and end (green) points.
PcbRenderModel astar_search_picture(const AstarModel& model, std::span<const AstarOpenSet::Entry> open_entries,
                                    const std::vector<AstarNode>& nodes);

}  // namespace corvane
