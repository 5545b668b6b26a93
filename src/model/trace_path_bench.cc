// TracePath::collides_with runs once for every pair of candidate traces in the probabilistic
// model, so its cost decides how many candidates a board can afford.
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "model/trace_path.h"
#include "testing/collides_in_full.h"

namespace corvane {
namespace {

// Octilinear walks of about ten segments, 1 mm steps, spread over a `side` × `side` board.
std::vector<TracePath> candidate_traces(int count, double side) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> start(0.0, side);
  std::uniform_int_distribution<int> dir(0, 7), len(1, 4), layer(0, 1);
  std::vector<TracePath> out;
  for (int i = 0; i < count; ++i) {
    const auto l = static_cast<LayerIndex>(layer(rng));
    FixedVec2 p = FixedVec2::from_int(static_cast<int>(start(rng)), static_cast<int>(start(rng)));
    std::vector<TraceAnchor> anchors{{p, l, l}};
    for (int s = 0; s < 10; ++s) {
      p = p + Direction::all()[static_cast<std::size_t>(dir(rng))] * FixedScalar::from_int(len(rng));
      anchors.push_back({p, l, l});
    }
    out.push_back(TracePath::from_anchors(std::move(anchors), 0.25f, 0.2f, 0.6f));
  }
  return out;
}

template <bool kFull>
void BM_AllCandidatePairs(benchmark::State& state) {
  const std::vector<TracePath> traces = candidate_traces(100, static_cast<double>(state.range(0)));
  for (auto _ : state) {
    int hits = 0;
    for (std::size_t i = 0; i < traces.size(); ++i) {
      for (std::size_t j = i + 1; j < traces.size(); ++j) {
        hits += (kFull ? test::collides_in_full(traces[i], traces[j]) : traces[i].collides_with(traces[j])) ? 1 : 0;
      }
    }
    benchmark::DoNotOptimize(hits);
    state.counters["colliding_pairs"] = hits;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(traces.size() * (traces.size() - 1) / 2));
}
BENCHMARK(BM_AllCandidatePairs<false>)->Arg(30)->Arg(100);
BENCHMARK(BM_AllCandidatePairs<true>)->Arg(30)->Arg(100);

}  // namespace
}  // namespace corvane
