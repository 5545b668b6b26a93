// The polish stage: makes a routing found by the search and rip-up (complete or not) one a
// designer would keep — fewer vias, shorter copper — without losing a connection.
//
// It takes the routed connections in turn, those with the most vias first, then the longest
// detour (length over the octilinear distance of the pads), ties by id. Each is first tidied where
// it lies: a trace that changes layer is laid whole on one side both its pads have (front, then
// back) when every segment is free there, else a stretch that leaves a layer through a via and
// comes back to it through the next one is put back on that layer when it fits there (both vias
// go); then each run of bends on one layer is cut short by the shortest octilinear way between
// its ends where that is free (shortcut_bends), and the trace is straightened and pulled tight
// again (post_process.h) around what the other traces leave now. Then, while the allowance lasts
// and the trace may gain (more vias than its pads need, or longer than kDetourToSearch times
// their distance), it is ripped up and searched again by A* with every other trace fixed: first
// with vias priced out
// (kFlatViaCostFactor) when it has a via its pads do not need, then, unless that search already
// left nothing to gain, with the via cost raised to kPolishViaCostFactor times via_cost. The new
// trace is kept when it has fewer vias, or as many and is shorter, and it passes the check every
// fixed trace passes (AstarCheckStruct against the pads and the other nets' traces). Rounds repeat
// while one gains; a connection is searched again only when a trace near it changed since its last
// search.
//
// A via or a detour often stays because other traces stand where the connection would run, so
// a trace with a via its pads do not need (or a second one for pads on opposite sides) or a detour
// of more than 1.2 times its pads' distance is, right after its own search, searched again around
// the pads alone: vias priced out (kFlatViaCostFactor) when the pads share a layer, once ending
// on the front and once on the back when both pads have both (the side the search would take by
// itself may be the one where the other traces cannot make way), else at the raised cost. When
// that trace is better and runs into at most
// kMaxBlockers traces of other nets (else the search is made again around every trace but those,
// which often runs into fewer), the blocking traces are lifted, the new trace is fixed, and they
// are searched again around it, shortest first: with vias priced out when their pads share a
// layer (a lifted trace can often take the other side whole), and at the raised via cost when
// that finds nothing or a trace with vias. The change is kept only
// when every trace is found and passes the same check and the traces involved have fewer vias in
// total, or as many and less length; else everything stays as it was.
//
// What no search between the same two pads can do — a via its pads call for (one on the front,
// one on the back) or a way round that a nearer pad would spare — a connection whose trace has a
// via or runs longer than kDetourToSearch times its pads' distance may gain by joining other pads
// of its net: one of those its net's other connections join to its start pad and one of those
// they join to its end pad (so the net stays one tree). The pairs whose least cost (distance, and
// a via when they share no layer, at the raised via cost) is below the trace's cost are searched,
// fewest needed vias first, then nearest, at most two; the first whose trace has no more vias,
// costs less and is clean is kept, and the connection joins those pads from then on. A connection
// whose pads share no layer tries this first, before the searches between its own pads spend the
// allowance. The traces the stage returns are stored under their connection's id but may end on
// other pads of its net than the problem's connection names: the net's pads stay joined.
//
// Where no step of the stage spared a trace's via (setting polish_joins), a last pass after the
// rounds lets the trace end on its net's existing copper, as a designer's T-junction does: from
// one of its pads onto any point of a segment (on that segment's layer) or a via of the traces
// that its net's copper joins to its other pad (the search's goal widened to that copper,
// AstarModel::goal_segments): first without vias from each pad, then, for a trace with two vias
// or more, at the raised via cost from the side whose copper is nearer; the first with fewer
// vias, a lower cost and a clean trace is kept. The net's copper stays one tree: which side of a
// trace a pad lies on is read from what the copper joins (a trace that ends on another joins its
// pad to that trace's copper, not to its connection's other pad), and neither the joining trace
// nor the joined one is moved again. Last, so that no join keeps a trace from a gain of the other
// steps; on an allowance of its own (kJoinWorkPerTrace per trace with a via, kJoinSearchesPerTrace
// searches each, within what the run's total has left), so that joins take no other step's share.
// Such a trace ends on a point of another trace, not on a pad; the retry after the stage still
// sees the problem's connections.
//
// A via left where a trace crosses traces of other nets stays through every step above: each
// searches one trace with the others fixed, and the reroutes through blockers in the rounds run
// only while the stage's share lasts, which on a small board a few searches spend. So last
// (setting polish_moves), on an allowance of its own (kMoveWorkPerTrace work and
// kMoveSearchesPerTrace searches per trace with a via its pads do not need), each such trace not
// joined is searched around the pads, keepouts, outline and pre-routed copper alone (other nets'
// traces ignored), vias priced out on each side both pads have (one via at the raised cost for pads
// on opposite sides), with kMoveExpansionFactor times the expansion limit; the traces of other
// nets that path runs into (at most kMaxBlockers, not joined; else the path around every trace but
// those) are lifted, the path is fixed and they are searched again around it, taking vias where
// they must. The change is kept only when every trace is found and passes the check and the traces
// involved have fewer vias in total, longer by less than the raised via cost per via spared, or
// as many vias and clearly less length; else everything stays exactly as it was. After the joins,
// so that it starts from what they leave and only ever spares a via more; rounds repeat while
// one gains.
//
// The allowance is counted in work, not in time, so the stage routes a board the same way on every
// run and thread count: at most max_searches searches, and no search once the run's work budget
// (work_budget.h) says the stage's share is spent (the caller begins the stage "polish" with
// kPolishWorkShare of the work used before it, or kPolishMinWorkPerTrace per trace when that is
// more, at most what the run's total has left: the earlier stages leave the finishing reserve, and
// on a partial state half of it is the retry's). A search for a better trace than one it knows
// gives up once every path left would cost clearly more than that trace (AstarModel::cost_bound):
// most searches of the stage find nothing better, and a bound makes them cheap where each would
// otherwise spend its expansion limit. A stop request ends it with what it has polished so far.
// retry_missing then searches each connection missing from a partial state once more against the
// polished traces, within an allowance of its own (the caller begins the stage "retry" with
// kRetryWorkShare of the work used before the polish, within the rest of the run's total): on a
// large board hundreds of connections may be missing, and the run must still end.
//
// Progress phase "polish"; every kept trace is reported. Single-threaded, on the router's thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/hooks.h"
#include "model/pcb_problem.h"
#include "model/solution.h"

namespace corvane {

// How many times the run's via cost the polish searches pay for a via.
inline constexpr double kPolishViaCostFactor = 3.0;
// How many times the run's via cost the search for a trace without vias pays for one.
inline constexpr double kFlatViaCostFactor = 1000.0;
// The most traces lifted to make way for a trace with fewer vias.
inline constexpr std::size_t kMaxBlockers = 3;
// The stage's share of the work the run did before it. The stage's searches cost more time per
// unit of work than the search before it (bigger worlds, the collision checks of each change):
// this share keeps its time under half the run's before it.
inline constexpr double kPolishWorkShare = 0.3;
// The least work the stage may use per trace it is given, whatever the share: a small board is
// routed with so little work that its share would not pay for one search that finds nothing.
inline constexpr std::uint64_t kPolishMinWorkPerTrace = 700;
// The work the last pass of joins may use for each trace with a via left (setting polish_joins),
// besides the stage's share, and the searches it may make for each: a join is tried where the
// stage's other steps found nothing, on a small board after they have spent its share.
inline constexpr std::uint64_t kJoinWorkPerTrace = 4000;
inline constexpr std::size_t kJoinSearchesPerTrace = 3;
// The work the last pass of moves may use for each trace with a via its pads do not need (setting
// polish_moves), besides the stage's share, the searches it may make for each, and how many times
// astar_max_expansions its searches may expand: a trace searched around the pads alone, or a
// lifted one around a trace laid across its old way, often runs far from the straight line.
inline constexpr std::uint64_t kMoveWorkPerTrace = 60000;
inline constexpr std::size_t kMoveSearchesPerTrace = 12;
inline constexpr std::size_t kMoveExpansionFactor = 4;
// The retry of the missing connections' share of the work the run did before the polish stage.
inline constexpr double kRetryWorkShare = 0.3;

struct PolishReport {
  std::size_t searches = 0;     // A* searches made
  std::size_t failed = 0;       // of them, those that found no trace (mostly the expansion budget)
  std::size_t improved = 0;     // traces replaced (by a search or by tidying)
  std::size_t rounds = 0;       // rounds begun
  std::size_t vias_before = 0;  // of the traces given
  std::size_t vias_after = 0;
  double length_before = 0.0;  // sum of segment_length_sum
  double length_after = 0.0;
  double pad_span = 0.0;             // octilinear distance of the pads, summed over the traces left
  std::size_t vias_needed = 0;       // traces left whose pads share no layer: one via each at least
  std::size_t reroutes = 0;          // reroutes through blocking traces tried
  std::size_t reroutes_kept = 0;     // of them, kept
  std::size_t blockers_moved = 0;    // traces moved by the kept ones
  std::size_t repairs_kept = 0;      // connections joined to another pair of their net's pads
  std::size_t joins_kept = 0;        // traces ended on another trace of their net
  std::size_t moves_kept = 0;        // traces that spared a via by moving the traces that forced it
};

// Polishes `traces` (free of collisions between nets) in place, within `max_searches` A* searches.
// Every trace it leaves passes the check it passed before; connections are neither added nor
// removed, though a trace may end on other pads of its net than its connection names, or on
// another trace of its net (see above). A connection whose trace rip-up routed around the pads'
// exact clearance outlines (FixedTrace::exact_pads) is searched and checked around those.
PolishReport polish_traces(const PcbProblem& problem, FixedTraces& traces, std::size_t max_searches,
                           const Hooks& hooks);

// Searches each connection of `problem` missing from `traces` once (shortest pad distance first,
// ties in id order) around the pads and the traces fixed so far, and fixes what it finds, until a
// stop request or until the run's work budget says the current stage is spent (the first search is
// always made). Each search is charged its expansions and one unit per fixed trace its world is
// built from. Returns how many it fixed.
std::size_t retry_missing(const PcbProblem& problem, FixedTraces& traces, const Hooks& hooks);

}  // namespace corvane
