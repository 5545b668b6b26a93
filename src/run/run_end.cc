/*
 * Turns a routing outcome into session text, a verdict on that text and the messages for the
 * caller. The verdict comes from parsing the text again, not from the solution in memory, so
 * errors made in writing show up too. Failures are returned as strings in the result, and an
 * incomplete run can carry both an error and a session.
 */
#include "run/run_end.h"

#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "dsn/session_reader.h"
#include "dsn/session_writer.h"

namespace corvane {
namespace {

SessionVerdict judge(const DsnDesign& design, const PcbProblem& problem, const std::string& session, bool complete) {
  SessionVerdict verdict;
  auto wiring = read_session_wiring(session, design);
  if (!wiring) {
    // The report keeps its zero counts here, so validity has to rest on the violations, not on the
    // counts.
    verdict.violations.push_back("The written session does not read back: " + wiring.error());
    return verdict;
  }
  const WiringReport report = check_wiring(problem, *wiring, check_tolerance(design));
  verdict.report = report;
  // Open connections are what a partial session is: only the other faults count against it.
  const std::size_t counted = report.clearance_faults + report.outline_faults + report.keepout_faults +
                              report.unknown_nets + (complete ? report.unconnected : 0);
  if (!report.clean() && (complete || counted > 0)) {
    verdict.violations = report.faults;
    // The report lists a limited number of faults: a complete session with 25 faults and 20 listed
    // gets a 21st line giving the total.
    if (counted > verdict.violations.size()) verdict.violations.push_back(fmt::format("... {} faults in all", counted));
  }
  return verdict;
}

std::vector<std::string> unrouted_connections(const PcbProblem& problem, const FixedTraces& fixed) {
  std::vector<std::string> out;
  for (const auto& [name, net] : problem.nets) {
    for (const auto& [id, connection] : net.connections) {
      if (!fixed.contains(id)) {
        out.push_back(fmt::format("{} ({} to {})", name.str(), connection->start_pad, connection->end_pad));
      }
    }
  }
  return out;
}

}  // namespace

double check_tolerance(const DsnDesign& design) {
  // The value is units per micrometre: 10 gives 0.001 / 10 = 0.0001 mm. Testing it for above zero
  // also keeps the division defined.
  return design.resolution.unit == "um" && design.resolution.value > 0 ? 0.001 / design.resolution.value : 1e-4;
}

RunEnd end_run(const DsnDesign& design, const PcbProblem& problem, const RoutingOutcome& outcome,
               const RunEndOptions& options) {
  RunEnd end;
  const bool complete = outcome.complete();
  if (!complete) {
    end.run_error = outcome.time_limit_reached && options.time_limit_seconds
                        ? fmt::format("time limit of {} s reached ({})", *options.time_limit_seconds, outcome.error)
                        : outcome.error;
    end.unrouted = unrouted_connections(problem, outcome.largest_fixed);
  }
  // The error and the unrouted list are already filled in at this point, so the caller still
  // learns why there is no session.
  if (!complete && !(options.write_partial && !outcome.largest_fixed.empty())) return end;

  // Reads the solution without a test, so complete() must imply that one is present.
  const PcbSolution to_write = complete ? *outcome.solution : PcbSolution{outcome.largest_fixed, problem.scale};
  auto session = write_ses(design, to_write);
  if (!session) {
    end.write_error = "Failed to write SES file: " + session.error();
    return end;
  }
  // Judging comes before the move below, which empties the text.
  if (options.check) end.verdict = judge(design, problem, *session, complete);
  end.session = std::move(*session);
  end.partial = !complete;
  return end;
}

std::string verdict_text(const SessionVerdict& verdict) {
  if (verdict.valid()) return "valid";
  const WiringReport& r = verdict.report;
  return fmt::format("NOT VALID: {} unconnected, {} clearance faults ({} shorts), {} outside the board{}", r.unconnected,
                     r.clearance_faults, r.shorts, r.outline_faults,
                     r.keepout_faults == 0 ? std::string() : fmt::format(", {} in or near keepouts", r.keepout_faults));
}

void write_fault_counts(JsonWriter& json, const WiringReport& report) {
  // The order here is the order of the fields in the output.
  const std::pair<std::string_view, std::size_t> counts[] = {
      {"unconnected", report.unconnected},       {"clearance_faults", report.clearance_faults},
      {"shorts", report.shorts},                 {"outline_faults", report.outline_faults},
      {"keepout_faults", report.keepout_faults},
  };
  for (const auto& [key, n] : counts) {
    json.key(key);
    json.value(static_cast<std::uint64_t>(n));
  }
}

}  // namespace corvane
