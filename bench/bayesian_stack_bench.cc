// The fixed traces of the Bayesian search's stack: every state is the state below it with one more
// trace fixed, and the stack keeps them all. Peak heap of a stack of n states whose traces are
// shared between states (as the search keeps them) against one where each state holds a copy of
// every trace (as a map of traces per state would).
//
//   build/default/corvane_bench --benchmark_filter=BayesianStack
#include <cstddef>
#include <vector>

#include <benchmark/benchmark.h>

#include "heap_counter.h"
#include "model/solution.h"
#include "router/shared_fixed_traces.h"

namespace corvane {
namespace {

// A trace of twelve corners, as a connection across a small board has.
FixedTrace trace_of(std::size_t id) {
  std::vector<TraceAnchor> anchors;
  for (int k = 0; k < 12; ++k) anchors.push_back({FixedVec2::from_int(k, k % 2), 0, 0});
  return FixedTrace{NetName("N" + std::to_string(id % 40)),
                    TracePath::from_anchors(std::move(anchors), 0.25f, 0.2f, 0.6f), ConnectionID(id)};
}

template <typename Set>
std::size_t stack_peak(std::size_t n) {
  bench::reset_heap_peak();
  const std::size_t base = bench::heap_live_bytes();
  {
    std::vector<Set> stack(1);
    stack.reserve(n + 1);
    for (std::size_t id = 0; id < n; ++id) {
      Set next = stack.back();
      next.insert_or_assign(ConnectionID(id), trace_of(id));
      stack.push_back(std::move(next));
    }
    benchmark::DoNotOptimize(stack);
  }
  return bench::heap_peak_bytes() - base;
}

void BM_BayesianStack(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const bool shared = state.range(1) != 0;
  std::size_t peak = 0;
  for (auto _ : state) peak = shared ? stack_peak<SharedFixedTraces>(n) : stack_peak<FixedTraces>(n);
  state.counters["peak_heap_MB"] = static_cast<double>(peak) / 1e6;
  state.SetLabel(shared ? "shared" : "copied");
}
BENCHMARK(BM_BayesianStack)
    ->ArgsProduct({{250, 500, 1000, 2000}, {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane
