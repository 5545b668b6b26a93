// A test oracle: an independent judge of a routing result in memory, before any session text is
// written, for the tests (and benchmarks) of the router's stages. The product does not use it: a
// run's own verdict is the read-back check of the written session (run/run_end.h, with
// router/wiring_check.h), and boards are judged from outside by the shared session checker.
//
// A solution is valid for its problem when
// - every connection of the problem has a trace, stored under its own id and naming its own net;
// - each trace joins pads of its net: its first anchor lies on the centre of its connection's start
//   pad and its last on the end pad's (each coordinate within 2^-15 mm, the rounding the router
//   applies to pad centres) — or on other pads of the net, or exactly on a segment (on that
//   segment's layer) or a via of another trace of the net, as the polish stage may join a
//   connection elsewhere, as long as the net's traces together still join every connection's two
//   pads; its segments follow one another end to start, every change of layer between two
//   segments happens at a via spanning both layers, and the copper at each end reaches a layer
//   the pad occupies;
// - every segment runs in one of the eight directions on a layer of the board, and every via
//   spans layers of the board;
// - no bare segment or via crosses the board's bounding box;
// - no segment or via comes closer to another net's copper (pads, segments, vias) or to a pad on
//   no net than the router allows: a bare shape of one side must not meet the other side's shapes
//   widened by its own clearance, in either pairing — the rule the router applies to its
//   obstacles (a pad widened with square corners, or exactly for a trace routed around the exact
//   outlines, FixedTrace::exact_pads). Keepouts are judged by the run's own read-back check
//   (router/wiring_check.h), not here.
// Copper of the same net never conflicts; pads of different nets are not judged (the design put
// them there).
//
// Cost: per layer and net, quad trees of the bare and widened copper; each trace piece is tested
// only against the nets whose copper box on its layer it reaches. Pure function; thread-safe.
#pragma once

#include <string>
#include <vector>

#include "model/pcb_problem.h"
#include "model/solution.h"

namespace corvane::test {

// Every violation of `solution` against `problem`, one message each, in a deterministic order
// (connections by id, then pieces in trace order); empty when the solution is valid. Messages
// start with the connection they concern, e.g.
// `ConnectionID(2) (NetName("GND")): segment 1 on layer 0 is too close to pad R1-1 of NetName("VCC")`.
std::vector<std::string> check_session(const PcbProblem& problem, const PcbSolution& solution);

}  // namespace corvane::test
