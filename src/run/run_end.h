// The end of a routing run, the same for the command line and the application's worker: the
// session text written for the run (complete, or the largest routed state marked partial), read
// back as an importing editor reads it, and judged against the board's pads and outline
// (wiring_check.h). Nothing here touches files or the screen; the caller saves and shows.
//
// The judgement: a complete session is valid when every net is joined, every clearance kept and
// everything lies inside the outline. A partial session is expected to leave connections open, so
// only its clearance faults, outline faults and wiring of unknown nets count against it.
//
// Pure functions of their arguments; thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "dsn/dsn_design.h"
#include "model/pcb_problem.h"
#include "router/routing_run.h"
#include "router/wiring_check.h"
#include "util/json_writer.h"

namespace corvane {

struct RunEndOptions {
  // An incomplete run that fixed at least one trace writes its largest fixed state as a session.
  bool write_partial = false;
  // Read the written session back and judge it.
  bool check = true;
  // The run's time limit, named in the message of a run it ended.
  std::optional<double> time_limit_seconds;
};

// The judgement of a written session.
struct SessionVerdict {
  WiringReport report;
  // What makes the session not valid: the report's fault lines (with "... {n} faults in all" when
  // more were found than listed), or the one line "The written session does not read back: ...".
  std::vector<std::string> violations;

  bool valid() const { return violations.empty(); }
};

struct RunEnd {
  std::optional<std::string> session;    // the session text, when one was written
  bool partial = false;                  // the session holds an incomplete run's largest state
  std::optional<SessionVerdict> verdict;  // when the session was checked
  // Why the run has no complete result: the router's message, as "time limit of {s} s reached
  // ({message})" when the time limit ended it; empty for a complete run.
  std::string run_error;
  // "Failed to write SES file: {message}" when the session text could not be made.
  std::string write_error;
  // The connections left unrouted by an incomplete run, as "{net} ({pad} to {pad})", in problem
  // order (nets, then connection ids).
  std::vector<std::string> unrouted;

  // The error to report: the write error before the run's.
  const std::string& error() const { return write_error.empty() ? run_error : write_error; }
};

// Ends the run of `outcome` on `problem`, routed from `design`.
RunEnd end_run(const DsnDesign& design, const PcbProblem& problem, const RoutingOutcome& outcome,
               const RunEndOptions& options);

// The slack of the check: one unit of a micrometre resolution, else 1e-4 mm.
double check_tolerance(const DsnDesign& design);

// "valid", or "NOT VALID: {n} unconnected, {n} clearance faults ({n} shorts), {n} outside the
// board".
std::string verdict_text(const SessionVerdict& verdict);

// Writes the check's counts as fields of the JSON object `json` is in: "unconnected",
// "clearance_faults", "shorts", "outline_faults", "keepout_faults".
void write_fault_counts(JsonWriter& json, const WiringReport& report);

}  // namespace corvane
