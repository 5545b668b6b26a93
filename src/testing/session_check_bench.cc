// The in-memory solution check judges the router's results in the tests; it should stay well below
// the routing time on boards with a few hundred traces, so that tests may judge whole boards.
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "testing/session_check.h"

namespace corvane {
namespace {

using test::check_session;

// A grid of side × side two-pad nets, 5 mm apart across and 2 mm apart upwards, each routed by a
// valid two-segment trace (2 mm right, then 1 mm diagonally up), alternately on the front and
// the back layer with through pads.
struct GridBoard {
  PcbProblem problem;
  PcbSolution solution;
};

GridBoard grid_board(int side) {
  GridBoard board;
  board.problem.num_layers = 2;
  board.problem.center = {static_cast<float>(side) * 2.5f, static_cast<float>(side)};
  board.problem.size = {static_cast<float>(side) * 5.0f, static_cast<float>(side) * 2.0f + 2.0f};
  std::size_t id = 0;
  for (int row = 0; row < side; ++row) {
    for (int col = 0; col < side; ++col) {
      const float x = 1.0f + 5.0f * static_cast<float>(col);
      const float y = 1.0f + 2.0f * static_cast<float>(row);
      NetInfo net;
      net.net_name = NetName("N" + std::to_string(id));
      net.trace_width = 0.2f;
      net.clearance = 0.2f;
      net.via_diameter = 0.6f;
      const Pad a{"P" + std::to_string(id) + "a", PadCircle{0.4f}, {x, y}, 0.0f, 0.2f, PadLayer::Both};
      const Pad b{"P" + std::to_string(id) + "b", PadCircle{0.4f}, {x + 3.0f, y + 1.0f}, 0.0f, 0.2f, PadLayer::Both};
      net.pads.insert_or_assign(a.name, a);
      net.pads.insert_or_assign(b.name, b);
      const ConnectionID cid(id);
      net.connections.emplace(cid, std::make_shared<const Connection>(Connection{net.net_name, a.name, b.name, cid}));
      const LayerIndex layer = id % 2;
      board.solution.traces[cid] = FixedTrace{
          net.net_name,
          TracePath::from_anchors({{FixedVec2::from_float_vec2({x, y}), layer, layer},
                                   {FixedVec2::from_float_vec2({x + 2.0f, y}), layer, layer},
                                   {FixedVec2::from_float_vec2({x + 3.0f, y + 1.0f}), layer, layer}},
                                  0.2f, 0.2f, 0.6f),
          cid};
      const NetName key = net.net_name;
      board.problem.nets.insert_or_assign(key, std::move(net));
      ++id;
    }
  }
  return board;
}

void BM_CheckSession(benchmark::State& state) {
  const GridBoard board = grid_board(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto violations = check_session(board.problem, board.solution);
    if (!violations.empty()) state.SkipWithError(violations.front().c_str());
    benchmark::DoNotOptimize(violations);
  }
  state.counters["traces"] = static_cast<double>(board.solution.traces.size());
}
BENCHMARK(BM_CheckSession)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane
