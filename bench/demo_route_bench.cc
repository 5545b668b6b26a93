// Routing the five demonstration boards end to end with default settings (Bayesian search).
// Reports the time per run, the peak heap during a run, the number
// of path searches, and whether the board was completed.
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "dsn/open_design.h"
#include "model/run_context.h"
#include "heap_counter.h"
#include "model/hooks.h"
#include "model/hyperparameters.h"
#include "router/bayesian_backtrack.h"
#include "util/embedded_files.h"

namespace corvane {
namespace {

void BM_RouteDemo(benchmark::State& state, const char* name, bool bayesian) {
  const auto text = find_embedded_file(name);
  if (!text) {
    state.SkipWithError("demonstration board missing");
    return;
  }
  std::ostringstream warnings;
  auto opened = open_design(*text, warnings);
  if (!opened) {
    state.SkipWithError(opened.error().message.c_str());
    return;
  }
  const PcbProblem& problem = opened->problem;
  RunEnvironment env;
  env.diagnostics = nullptr;
  bool complete = true;
  std::size_t peak = 0;
  std::size_t searches = 0;
  for (auto _ : state) {
    env.statistics.reset_path_finding_counters();
    bench::reset_heap_peak();
    const std::size_t base = bench::heap_live_bytes();
    auto solution = solve_pcb_problem(problem, bayesian, Hooks::headless(env.context()));
    peak = std::max(peak, bench::heap_peak_bytes() - base);
    complete = complete && solution.has_value();
    searches = env.statistics.num_bayesian_path_finding_calls() + env.statistics.num_naive_path_finding_calls();
    benchmark::DoNotOptimize(solution);
  }
  state.counters["complete"] = complete ? 1 : 0;
  state.counters["peak_heap_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["path_searches"] = static_cast<double>(searches);
}

// The naive search alone can take minutes on the denser boards; it is left to the command line
// (corvane route --demo NAME --naive --time-limit S).
#define DEMO(name) \
  BENCHMARK_CAPTURE(BM_RouteDemo, name, #name ".dsn", true)->Unit(benchmark::kMillisecond)->Iterations(1)

DEMO(digistump);
DEMO(echo);
DEMO(music);
DEMO(ping);
DEMO(differential);

}  // namespace
}  // namespace corvane
