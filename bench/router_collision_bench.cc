// The collision test of one search step (segment_collides) is what A* spends its time on: every
// move probes it, and a blocked move probes it about log2(raw distance) times. These benchmarks
// build the obstacle world of a connection on real corpus boards and probe it with short random
// steps near pads, where the search spends its moves.
//
//   build/default/corvane_bench --benchmark_filter=Collision
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "dsn/open_design.h"
#include "model/run_context.h"
#include "router/obstacles.h"
#include "router/trace_check.h"
#include "util/text_file.h"

namespace corvane {
namespace {

// Small (2 layers, 21 parts), medium (2 layers, 77 parts), large (4 layers, 172 parts).
const char* const kBoards[] = {
    "pcbench/USBtin_USBtin.dsn",
    "pcbench/kitspace_training_board.dsn",
    "pcbench/mppt-2420-hc_mppt-2420-hc.dsn",
};

std::optional<PcbProblem> load(const std::string& relative, std::string& error) {
  const auto text = read_text_file(std::string(CORVANE_CORPUS_DIR) + "/" + relative);
  if (!text) {
    error = "corpus board not found: " + relative;
    return std::nullopt;
  }
  std::ostringstream warnings;
  auto opened = open_design(*text, warnings);
  if (!opened) {
    error = opened.error().message;
    return std::nullopt;
  }
  return std::move(opened->problem);
}

// The net with the most pads: its connections see every other net as obstacles.
const NetInfo& busiest_net(const PcbProblem& problem) {
  const NetInfo* best = nullptr;
  for (const auto& [name, info] : problem.nets) {
    if (best == nullptr || info.pads.size() > best->pads.size()) best = &info;
  }
  return *best;
}

struct Step {
  FixedVec2 from;
  FixedVec2 to;
  std::size_t layer;
};

// Steps of 0.05 to 1 mm in the eight directions from even points within 1.5 mm of random pads.
// Like the moves of a search, they start at free points: a start inside an obstacle is redrawn.
std::vector<Step> random_steps(const PcbProblem& problem, const ObstacleLayers& obstacles,
                               const std::array<Collider, 4>& border, const NetInfo& net, std::size_t count) {
  std::vector<FloatVec2> pads;
  for (const auto& [name, info] : problem.nets) {
    for (const auto& [pad_name, pad] : info.pads) pads.push_back(pad.position);
  }
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<std::size_t> pick(0, pads.size() - 1);
  std::uniform_real_distribution<float> offset(-1.5f, 1.5f);
  std::uniform_int_distribution<std::int32_t> length(65536 / 20, 65536);
  std::uniform_int_distribution<std::size_t> direction(0, 7), layer(0, problem.num_layers - 1);
  std::vector<Step> steps;
  CollisionScratch scratch;
  while (steps.size() < count) {
    const FloatVec2 p = pads[pick(rng)] + FloatVec2{offset(rng), offset(rng)};
    const FixedVec2 from = FixedVec2::from_float_vec2(p).floor_to_even();
    const FixedVec2 to = from + Direction::all()[direction(rng)] * FixedScalar::from_raw(length(rng) & ~1);
    const std::size_t l = layer(rng);
    if (segment_collides(obstacles, border, from, from + FixedVec2::from_raw(2, 0), net.trace_width, net.clearance, l,
                         scratch)) {
      continue;
    }
    steps.push_back({from, to, l});
  }
  return steps;
}

void BM_SegmentCollision(benchmark::State& state, const char* board) {
  std::string error;
  const auto problem = load(board, error);
  if (!problem) {
    state.SkipWithError(error.c_str());
    return;
  }
  const NetInfo& net = busiest_net(*problem);
  const ObstacleLayers obstacles = build_obstacles(*problem, net.net_name, {});
  const auto border = board_border_colliders(problem->center, problem->size);
  const std::vector<Step> steps = random_steps(*problem, obstacles, border, net, 4096);
  std::size_t i = 0;
  std::int64_t hits = 0;
  CollisionScratch scratch;
  for (auto _ : state) {
    const Step& s = steps[i++ & 4095];
    const bool hit = segment_collides(obstacles, border, s.from, s.to, net.trace_width, net.clearance, s.layer, scratch);
    hits += hit;
    benchmark::DoNotOptimize(hit);
  }
  std::size_t stored = 0;
  for (const ObstacleGrid& grid : obstacles.grids) stored += grid.size(ObstacleGrid::Kind::Bare);
  state.SetItemsProcessed(state.iterations());
  state.counters["hit_ratio"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
  state.counters["obstacles"] = static_cast<double>(stored);
}
BENCHMARK_CAPTURE(BM_SegmentCollision, small, kBoards[0]);
BENCHMARK_CAPTURE(BM_SegmentCollision, medium, kBoards[1]);
BENCHMARK_CAPTURE(BM_SegmentCollision, large, kBoards[2]);

// Building the obstacle world of one connection: done before every A* call.
void BM_BuildObstacles(benchmark::State& state, const char* board) {
  std::string error;
  const auto problem = load(board, error);
  if (!problem) {
    state.SkipWithError(error.c_str());
    return;
  }
  const NetName net = busiest_net(*problem).net_name;
  for (auto _ : state) benchmark::DoNotOptimize(build_obstacles(*problem, net, {}));
}
BENCHMARK_CAPTURE(BM_BuildObstacles, small, kBoards[0])->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildObstacles, medium, kBoards[1])->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildObstacles, large, kBoards[2])->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace corvane
