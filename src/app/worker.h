// The algorithm worker: one thread per opened design that reads it, builds the routing problem,
// shows the bare board, waits for the user's first step or start command, runs the router (for at
// most the time_limit setting's seconds, when it is not 0: a run paused at a display point then
// ends too, as on Stop), records the statistics, and ends the run as the command line does
// (run/run_end.h): the session written, read back and judged, and kept for saving — the largest
// routed state, marked partial, when the run did not complete (stopped by the user or the time
// limit, or given up).
//
// Every failure ends the thread with a hint message on the board page, never the process: a
// design that does not read ("Failed to parse DSN file: " + message), a router that gives up or is
// stopped ("Failed to solve PCB problem"), a session that cannot be written ("Failed to write SES
// file: " + message), and a broken invariant or any other fault inside the router ("Failed to
// solve PCB problem: internal error: " + message).
//
// Besides the render models, the run reports its progress as the event "progress"
// {"fixed": n, "total": n, "elapsed_s": x, "failed_nets": [...], "status": s, "failed_connections":
// [...]} at most every 200 ms and once when the run ends (failed_nets: the nets left with an
// unrouted connection, on a run that did not complete; failed_connections: those connections,
// each as {"net": NAME, "from": {"x", "y"}, "to": {"x", "y"}} with its two pads' centres in
// millimetres, for the board view to draw; both empty while the run goes on). The status is
// "running" while the router runs (with "stage": the router's stage, e.g. "Bayesian search",
// "rip-up and reroute", and "budget_used": the share of the run's work budget used so far, 0 to
// 1, once the router has counted work), then "solved", "stopped" or "failed". The last event also carries
// "unrouted" (the connections left open, as "NET (PAD to PAD)") and "session": null when none is
// kept, else {"partial": bool, and when checked "valid": bool, "verdict": "valid" or
// "NOT VALID: ...", "unconnected", "clearance_faults", "shorts", "outline_faults",
// "keepout_faults": n, "faults": [...]}.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app/app_state.h"

namespace corvane {

// The thread body. `seen` is the step signal's generation when the worker was started: a step or
// start command given after that (even before the worker waits) lets it go on.
void run_algorithm_worker(AppState& state, std::string path, std::string text,
                          std::shared_ptr<std::atomic<bool>> stop, std::uint64_t seen);

}  // namespace corvane
