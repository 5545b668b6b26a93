// Rip-up and reroute: the stage that finishes a board the backtracking searches left incomplete.
//
// It starts from a consistent state (the largest set of traces fixed at once so far) and routes the
// missing connections one by one from a queue. A connection that fits around the pads and the fixed
// traces of other nets is fixed as usual. One that does not is searched around the pads alone; the
// other nets' fixed traces its path crosses are its blockers. With the setting rip_up_toll above 0
// (off by default), when they are three or more (the path crosses a bundle of traces), it is also
// searched with the other nets' traces tolled (astar_model.h): a move into one pays rip_up_toll
// times the square of one more than the trace's rips instead of being blocked, and the path found
// is taken when its blockers cost less to rip up. The search is repeated with only those blockers left out;
// then with the traces ripped up at least as often as the costliest blocker kept as walls
// (everything less contested left out); then with single costly blockers put back — keeping each
// path that costs less to rip up, where a blocker costs the square of one more than its earlier
// rips. The blockers are ripped up and queued again, the path is fixed. The rip counts are the
// stage's history, as in negotiated-congestion routing: a trace ripped up again and again becomes a
// wall that others go round, so connections do not take each other's place in turn for ever. It
// ends when the queue is empty, after rip_up_iterations reroutes, once the stage's allowance of the
// run's work is spent (work_budget.h: checked between reroutes), once a quarter of that allowance
// has gone by since it last fixed more connections at once than ever before (its rips then only
// trade connections for others, and the run keeps the largest state anyway), or on a stop request.
//
// A stage that stalls so, short of every connection, goes on with what is left of its allowance
// to break the cycles of connections that take each other's place: from the largest state, with
// the history of rips, a reroute that would rip up a connection of its chain of rippers (the one
// that ripped it, the one that ripped that one, ...) keeps them as walls; a connection that cannot
// pass its ripper is routed beside it, both fixed at once; the phase goes back to the largest
// state after drifting 10 % of the connections below it and after each round of its queue, the
// next round forgetting the missing connections' rippers. It ends as rip-up does, a quarter of its
// allowance after it last fixed more connections at once than ever before. Until the stall the
// stage routes as it would without the phase: a board it completes routes the same.
//
// A stage that ends short of every connection so (cycle-breaking included) retries the
// connections it gave up because their search around the pads alone ran out of even the larger
// budget (not because there is no way): a long connection across a dense board may need several
// times that budget with nothing else in its way. From the largest state, each is searched alone
// once with four times the larger budget; the paths found are those connections' ways round the
// pads alone from then on, and rip-up's rounds (cycle-breaking included) run again from that
// state, on an allowance of their own: a quarter of rip-up's, and at least those searches, within
// what the run has left besides the finishing reserve. The run keeps the largest state, so the
// retry can only add connections; it never starts on a board the stage completes, nor on one
// without such a connection, which route as they would without it.
//
// The other nets' fixed traces are indexed once for each set the searches leave out (one index of
// every fixed trace, kept as traces are fixed; one per left-out set while the fixed traces stay as
// they are, the one without the ripped traces becoming the kept index after a rip-up), each trace
// tagged with its net so that a search leaves out its own. The stage charges the run's work for
// the indexing it does, one unit per segment or via (per layer) it indexes, besides its searches'
// expansions and one unit per fixed trace it tests a found path against.
//
// Every trace it fixes comes from the searches the other stages use (A* around the pads and the
// other nets' traces it does not rip up) and is then checked, as a reused known trace is, against
// the other nets' traces that stay: each state it reaches is as clean as theirs.
// Searches fall back on pad escape stubs (pad_escape.h) and, when A*'s expansion budget is what
// fails, on a search with the budget multiplied by rip_up_expansion_factor. A connection that its
// net's trace width cannot route even alone (a pad whose neighbours stand too close for that width
// and its clearance) is searched, from then on, with traces as wide as the narrowest net of the
// board, at its own clearance; its trace keeps that width. One that no search finds even so is
// searched around the pads' exact clearance outlines (a rectangular pad's clearance otherwise
// grows with square corners, which may close a diagonal gap between two pads that a trace fits
// through), and from then on always so; its traces carry FixedTrace::exact_pads. That search is
// made once per connection and charges no work, so that a board where it finds nothing routes as
// it would without it.
//
// Deterministic: the missing connections are taken shortest first (ties in problem order), the
// ripped ones in the order they were ripped up; blockers in id order. Progress phase "rip-up and
// reroute"; every fixed or ripped trace is reported. Single-threaded, on the router's thread.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "model/hooks.h"
#include "model/pcb_problem.h"
#include "model/solution.h"
#include "router/route_error.h"

namespace corvane {

// Routes the connections of `problem` missing from `start` (which must be free of collisions
// between nets). Errors: "Stop requested" (Stopped), "Rip-up and reroute left {n} of {m}
// connections unrouted" (Incomplete: the iteration budget or the work allowance ran out, or
// connections that cannot be routed even alone).
RouteResult<PcbSolution> rip_up_and_reroute(const PcbProblem& problem, const FixedTraces& start,
                                            const Hooks& hooks);

// "Rip-up and reroute left {unrouted} of {total} connections unrouted": also the run's closing
// message once a later stage has routed some of those rip-up left.
std::string rip_up_left_message(std::size_t unrouted, std::size_t total);

}  // namespace corvane
