// A* on real boards: every search the routers make is one of these, so expansions per second set
// how large a board the router can afford. Each benchmark routes the first connections (in id
// order) of one corpus board, each against the pads of the other nets, headless.
//
// Run: build/default/corvane_bench --benchmark_filter=Astar
// allocs/search and allocs/expansion count every heap allocation made while searching.
#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "dsn/open_design.h"
#include "model/run_context.h"
#include "model/hooks.h"
#include "model/hyperparameters.h"
#include "router/astar.h"
#include "router/astar_scratch.h"
#include "router/obstacles.h"
#include "util/text_file.h"
#include "heap_counter.h"

namespace corvane {
namespace {

constexpr std::size_t kMaxConnections = 40;

struct BoardSearches {
  std::string error;  // empty when loaded
  std::vector<AstarModel> models;
};

BoardSearches load_board(const std::string& relative) {
  BoardSearches board;
  const std::string path = std::string(CORVANE_CORPUS_DIR) + "/" + relative;
  if (!std::filesystem::exists(path)) {
    board.error = "corpus board not found: " + path;
    return board;
  }
  auto text = read_text_file(path);
  if (!text) {
    board.error = text.error();
    return board;
  }
  std::ostringstream warnings;
  auto opened = open_design(*text, warnings);
  if (!opened) {
    board.error = opened.error().message;
    return board;
  }
  const PcbProblem& problem = opened->problem;
  // As the router sees the board: its pads built once, each net leaving out its own.
  const BoardObstacles board_obstacles(problem);
  for (const auto& [net_name, net] : problem.nets) {
    if (net.connections.empty()) continue;
    const ObstacleWorld obstacles = board_obstacles.world_for(net_name, nullptr);
    for (const auto& [id, connection] : net.connections) {
      if (board.models.size() == kMaxConnections) return board;
      const Pad* start = net.pads.find(connection->start_pad);
      const Pad* end = net.pads.find(connection->end_pad);
      if (start == nullptr || end == nullptr) continue;
      AstarModel model;
      model.board_center = problem.center;
      model.board_size = problem.size;
      model.start = FixedVec2::from_float_vec2(start->position).floor_to_even();
      model.end = FixedVec2::from_float_vec2(end->position).floor_to_even();
      model.num_layers = problem.num_layers;
      model.obstacles = obstacles;
      model.width = net.trace_width;
      model.clearance = net.clearance;
      model.via_diameter = net.via_diameter;
      model.start_layers = start->layer;
      model.end_layers = end->layer;
      board.models.push_back(std::move(model));
    }
  }
  return board;
}

const BoardSearches& board(const std::string& relative) {
  static std::map<std::string, BoardSearches> cache;
  auto it = cache.find(relative);
  if (it == cache.end()) it = cache.emplace(relative, load_board(relative)).first;
  return it->second;
}

void BM_AstarCorpus(benchmark::State& state, const char* relative) {
  const BoardSearches& searches = board(relative);
  if (!searches.error.empty()) {
    state.SkipWithError(searches.error.c_str());
    return;
  }
  RunEnvironment env;
  env.diagnostics = nullptr;  // "Directly succeed" lines
  // The searches reuse their memory as a routing run's do.
  AstarScratchPool scratch;
  RunContext context = env.context();
  context.astar_scratch = &scratch;
  const Hooks hooks = Hooks::headless(context);
  std::size_t expansions = 0;
  std::size_t searches_run = 0;
  std::size_t found = 0;
  const std::size_t allocations_before = bench::heap_allocations();
  for (auto _ : state) {
    for (const AstarModel& model : searches.models) {
      AstarStats stats;
      auto result = astar(model, hooks, &stats);
      benchmark::DoNotOptimize(result);
      found += result.has_value() ? 1 : 0;
      expansions += stats.expansions;
      ++searches_run;
    }
  }
  const std::size_t allocations = bench::heap_allocations() - allocations_before;
  state.counters["expansions/s"] = benchmark::Counter(static_cast<double>(expansions), benchmark::Counter::kIsRate);
  state.counters["searches/s"] = benchmark::Counter(static_cast<double>(searches_run), benchmark::Counter::kIsRate);
  state.counters["expansions/search"] =
      benchmark::Counter(static_cast<double>(expansions) / static_cast<double>(std::max<std::size_t>(searches_run, 1)));
  state.counters["allocs/search"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(std::max<std::size_t>(searches_run, 1)));
  state.counters["allocs/expansion"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(std::max<std::size_t>(expansions, 1)));
  state.counters["found"] =
      benchmark::Counter(static_cast<double>(found) / static_cast<double>(std::max<std::size_t>(searches_run, 1)));
}

BENCHMARK_CAPTURE(BM_AstarCorpus, esp32_breakout, "pcbench/ESP32-Module-Breakout_ESP32S-breakout.dsn")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AstarCorpus, ecc83_pp, "kicad_demos/ecc83-pp.dsn")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AstarCorpus, dac2020_bm05, "dac2020/DAC2020_bm05.dsn")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane
