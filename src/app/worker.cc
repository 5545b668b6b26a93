/*
 * Carries one opened design from its text to a stored session. route_and_record parses it, shows
 * the bare board, blocks until the user's signal, routes, and hands the outcome to end_run.
 * Results leave through AppState: printed lines, hint messages, progress events and the session
 * text. Expected failures go through fail and an early return. Exceptions reach
 * run_algorithm_worker, which owns the current phase and lends it to route_and_record by
 * reference, so that report_fault can name the stage that was interrupted.
 */
#include "app/worker.h"

#include <chrono>
#include <exception>
#include <optional>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/render_submission.h"
#include "dsn/open_design.h"
#include "dsn/session_writer.h"
#include "model/render_model_json.h"
#include "router/routing_run.h"
#include "router/search_pictures.h"
#include "run/run_end.h"
#include "util/error.h"
#include "util/json_writer.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;
// The least time between two "running" events. The closing event of a run does not go through this
// check.
constexpr auto kProgressInterval = std::chrono::milliseconds(200);

// "3.46s" or "850.25ms".
std::string duration_text(double seconds) {
  // The unit is chosen before rounding: 0.85025 gives "850.25ms", while 0.999999 is still below
  // 1.0 and gives "1000.00ms".
  if (seconds >= 1.0) return fmt::format("{:.2f}s", seconds);
  return fmt::format("{:.2f}ms", seconds * 1000.0);
}

// A connection the run left unrouted, with the centres of the two pads it should have joined.
struct FailedConnection {
  std::string net;
  FloatVec2 from;
  FloatVec2 to;
};

// The run's status as the progress event names it.
std::string_view status_name(const RoutingOutcome& outcome) {
  switch (outcome.status) {
    case RunStatus::Complete:
      return "solved";
    case RunStatus::Stopped:
      return "stopped";
    // Both fall through to the "failed" below. With no default label, a compiler that warns about
    // unhandled enumerators can point here when a status is added.
    case RunStatus::Partial:
    case RunStatus::Failed:
      break;
  }
  return "failed";
}

// Builds the JSON for both kinds of progress event. `ended` tells them apart: it is null while the
// run goes on, which leaves out "unrouted" and "session". "failed_nets" and "failed_connections"
// are written in either case, as empty arrays when there is nothing to list, so a reader need not
// test for them.
std::string progress_payload(std::size_t fixed, std::size_t total, double elapsed,
                             const std::set<std::string>& failed_nets, std::string_view status,
                             std::string_view stage, std::optional<double> budget_used,
                             const RunEnd* ended = nullptr,
                             const std::vector<FailedConnection>& failed_connections = {}) {
  JsonWriter json;
  json.begin_object();
  json.field("fixed", static_cast<std::uint64_t>(fixed));
  json.field("total", static_cast<std::uint64_t>(total));
  json.field("elapsed_s", elapsed);
  json.key("failed_nets");
  json.begin_array();
  for (const std::string& net : failed_nets) json.value(std::string_view(net));
  json.end_array();
  json.field("status", status);
  if (!stage.empty()) {
    json.field("stage", stage);
  }
  // Tests for presence, not for value: a share of 0.0 is still written.
  if (budget_used) {
    json.field("budget_used", *budget_used);
  }
  if (ended != nullptr) {
    json.key("unrouted");
    json.begin_array();
    for (const std::string& c : ended->unrouted) json.value(std::string_view(c));
    json.end_array();
    json.key("session");
    // The verdict sits inside the session object, so without a session the whole entry is null,
    // whatever the verdict holds.
    if (!ended->session) {
      json.raw("null");
    } else {
      json.begin_object();
      json.field("partial", ended->partial);
      if (ended->verdict) {
        const SessionVerdict& v = *ended->verdict;
        json.field("valid", v.valid());
        json.field("verdict", std::string_view(verdict_text(v)));
        // Adds its keys to the session object that is still open, so it has to stay before that
        // object's end.
        write_fault_counts(json, v.report);
        json.key("faults");
        json.begin_array();
        for (const std::string& f : v.violations) json.value(std::string_view(f));
        json.end_array();
      }
      json.end_object();
    }
  }
  json.key("failed_connections");
  json.begin_array();
  for (const FailedConnection& c : failed_connections) {
    json.begin_object();
    json.field("net", std::string_view(c.net));
    json.key("from");
    write_json(json, c.from);
    json.key("to");
    write_json(json, c.to);
    json.end_object();
  }
  json.end_array();
  json.end_object();
  return json.take();
}

// The connections outside `fixed`, net by net in problem order, by id within a net.
std::vector<FailedConnection> unrouted_connections(const PcbProblem& problem, const FixedTraces& fixed) {
  std::vector<FailedConnection> out;
  for (const auto& [name, net] : problem.nets) {
    for (const auto& [id, connection] : net.connections) {
      if (fixed.contains(id)) continue;
      const Pad* from = net.pads.find(connection->start_pad);
      const Pad* to = net.pads.find(connection->end_pad);
      // A connection names its pads by id, and both must exist in the same net. The check has to
      // come before the positions are read through the pointers. The caller is already in the
      // writing phase, so an exception from here is reported as a write fault.
      if (from == nullptr || to == nullptr) invariant_failure("no entry found for key");
      out.push_back({name.str(), from->position, to->position});
    }
  }
  return out;
}

// The nets that keep a connection outside `fixed`.
std::set<std::string> unrouted_nets(const PcbProblem& problem, const FixedTraces& fixed) {
  std::set<std::string> nets;
  for (const auto& [name, net] : problem.nets) {
    for (const auto& [id, connection] : net.connections) {
      // The set keeps a net once and sorts by name: three open connections on GND give one "GND"
      // here, but three entries from unrouted_connections.
      if (!fixed.contains(id)) nets.insert(name.str());
    }
  }
  return nets;
}

// Reports a failure in three ways: `printed` and `why` go to the log, `hint` to the board page.
// The log lines come first, so they are already out if emitting the hint throws. It does not end
// the run; the caller has to return after it.
void fail(AppState& state, std::string_view printed, std::string_view why, std::string_view hint) {
  state.print(fmt::format("{}\n", printed));
  state.print(fmt::format("Exiting algorithm thread due to {}\n", why));
  state.emit_string_event("hint-message", hint);
}

// The stage an exception is blamed on. Reading is the starting value and also covers showing the
// bare board and the wait for the user; route_and_record moves it on just before each later stage
// begins.
enum class Phase { Reading, Solving, Writing };

// A fault of the program, not of the board, in `phase`.
void report_fault(AppState& state, Phase phase, std::string_view what) {
  // Each case gives the log and the page the same text, with the exception's message in it. Since
  // fail emits an event, this can throw as well, and its caller must be ready for that.
  switch (phase) {
    case Phase::Reading:
      fail(state, fmt::format("Failed to parse DSN file: internal error: {}", what), "parse error",
           fmt::format("Failed to parse DSN file: internal error: {}", what));
      break;
    case Phase::Solving:
      fail(state, fmt::format("Failed to solve PCB problem: internal error: {}", what), "solve error",
           fmt::format("Failed to solve PCB problem: internal error: {}", what));
      break;
    case Phase::Writing:
      fail(state, fmt::format("Failed to write SES file: internal error: {}", what), "write error",
           fmt::format("Failed to write SES file: internal error: {}", what));
      break;
  }
}

// Everything after start-up; throws only on broken invariants.
void route_and_record(AppState& state, const std::string& text, const std::shared_ptr<std::atomic<bool>>& stop,
                      std::uint64_t& seen, Phase& phase) {
  std::ostringstream warnings;
  auto opened = open_design(text, warnings);
  // Printed before the result is tested, so that warnings gathered on the way to a parse failure
  // are shown too.
  if (!warnings.str().empty()) state.print(warnings.str());
  if (!opened) {
    const std::string message = "Failed to parse DSN file: " + opened.error().message;
    fail(state, message, "parse error", message);
    return;
  }
  // A reference into `opened`, which must therefore stay alive and unmoved until the end of the
  // function; end_run also needs the design held there.
  const PcbProblem& problem = opened->problem;

  // Drops the session of an earlier run before this one can produce its own. A design that does
  // not parse has returned above and leaves the stored text alone.
  state.set_session_text(std::nullopt);
  Hooks hooks = worker_hooks(state, stop, seen);
  state.statistics.reset_path_finding_counters();
  state.print("Ready to solve PCB problem\n");
  state.emit_string_event("hint-message", "PCB Problem Ready");
  // The bare board goes out at once, without the permit: the user sees the design they opened.
  submit_render_model(state, build_initial_render_model(problem));
  hooks.block_until_signal();

  // Taken after the wait, so the time the user lets the board sit does not count as elapsed.
  const Clock::time_point start = Clock::now();
  const bool use_bayesian = state.settings.use_bayesian_inference();
  // Set back by one interval so that the first report passes the check below. With reports at 0,
  // 150 and 210 ms, the first and third are sent, and the next can go out from 410 ms on.
  Clock::time_point last_progress = start - kProgressInterval;
  // Captures this function's locals by reference, including `last_progress`, which it updates. The
  // hook may only be called while this function is running.
  hooks.on_progress = [&](const RunProgress& p) {
    const Clock::time_point now = Clock::now();
    if (now - last_progress < kProgressInterval) return;
    last_progress = now;
    state.shell().emit("progress", progress_payload(p.fixed_traces.size(), p.total_connections,
                                                    std::chrono::duration<double>(now - start).count(), {},
                                                    "running", p.phase, p.budget_used));
  };
  phase = Phase::Solving;
  const double limit = state.settings.time_limit();
  // A limit of 0 or less becomes an empty optional, meaning no limit; 30 is passed on as 30. The
  // same value goes to the router and to end_run.
  const std::optional<double> time_limit = limit > 0 ? std::optional<double>(limit) : std::nullopt;
  const RoutingOutcome outcome = route_problem(problem, RoutingOptions{use_bayesian, time_limit}, hooks);
  // The session is written, read back and judged as the command line does; an incomplete run
  // keeps its largest routed state as a partial session.
  phase = Phase::Writing;
  const RunEnd ended = end_run(opened->design, problem, outcome, RunEndOptions{true, true, time_limit});
  // Sent before the outcome is examined, so solved, stopped and failed runs each get their closing
  // event. It counts the largest routed state, and the two lists are taken from that same state so
  // that they agree with the count. The empty stage and budget leave those keys out. The elapsed
  // time here includes end_run, unlike outcome.seconds printed below.
  state.shell().emit("progress", progress_payload(outcome.largest_fixed.size(), outcome.total_connections,
                                                  std::chrono::duration<double>(Clock::now() - start).count(),
                                                  outcome.complete() ? std::set<std::string>{}
                                                                     : unrouted_nets(problem, outcome.largest_fixed),
                                                  status_name(outcome), {}, std::nullopt, &ended,
                                                  outcome.complete()
                                                      ? std::vector<FailedConnection>{}
                                                      : unrouted_connections(problem, outcome.largest_fixed)));

  if (!outcome.complete()) {
    if (ended.session) {
      state.print(fmt::format("Partial SES file kept: {} of {} connections routed, session check: {}\n",
                              outcome.largest_fixed.size(), outcome.total_connections,
                              ended.verdict ? verdict_text(*ended.verdict) : "not run"));
      // Stored before fail sends its hint, so the partial session is already in place when the
      // page hears of the failure.
      state.set_session_text(*ended.session, /*partial=*/true);
    }
    // Only the log gets the router's reason; the page gets the plain sentence.
    fail(state, "Failed to solve PCB problem: " + outcome.error, "solve error", "Failed to solve PCB problem");
    return;
  }
  // Speaks of the routing alone: a complete run is announced as solved even when its session then
  // turns out not to be writable.
  state.print("PCB problem solved successfully\n");
  state.emit_string_event("hint-message", "PCB problem solved successfully");
  state.print(fmt::format("PCB problem solved in: {}\n", duration_text(outcome.seconds)));
  // route_problem has recorded time_elapsed, total_length and num_vias.
  if (!ended.write_error.empty()) {
    fail(state, ended.write_error, "write error", ended.write_error);
    return;
  }
  if (ended.verdict) state.print(fmt::format("Session check: {}\n", verdict_text(*ended.verdict)));
  state.print("SES file written successfully\n");
  // Relies on end_run supplying a session whenever the run is complete and write_error is empty;
  // the optional is not tested again.
  state.set_session_text(*ended.session);
  state.print("Auto routing work completed, exiting\n");
}

}  // namespace

void run_algorithm_worker(AppState& state, std::string path, std::string text,
                          std::shared_ptr<std::atomic<bool>> stop, std::uint64_t seen) {
  state.print(fmt::format("Algorithm thread started with file: {}\n", path));
  Phase phase = Phase::Reading;
  try {
    (void)state.shell();  // start-up stores the handle before any design can be opened
    route_and_record(state, text, stop, seen, phase);
  } catch (const std::exception& e) {
    // A fault of the program, not of the board: the user learns of it and the process lives on.
    try {
      // The report gets a try block of its own because an exception that leaves a thread's
      // function calls std::terminate, which would take the whole process down.
      report_fault(state, phase, e.what());
    } catch (const std::exception& again) {
      // Not even the hint could be emitted (the shell is gone): the line is all that is left.
      state.print(fmt::format("Cannot report a fault of the algorithm thread: {}\n", again.what()));
    }
  }
}

}  // namespace corvane
