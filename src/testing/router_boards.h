// Small boards and traces for the tests of the router: problems built in code, straight traces
// and hand-made candidates of the probabilistic model.
#pragma once

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/pcb_problem.h"
#include "model/solution.h"
#include "model/trace_path.h"
#include "router/proba_model.h"

namespace corvane::test {

struct PadSpec {
  std::string name;
  float x = 0.0f;
  float y = 0.0f;
  PadLayer layer = PadLayer::Both;
};

struct ConnectionSpec {
  std::size_t id = 0;
  std::string start_pad;
  std::string end_pad;
};

struct NetSpec {
  std::string name;
  std::vector<PadSpec> pads;
  std::vector<ConnectionSpec> connections;
  NetColor color{1.0f, 0.0f, 0.0f};
};

// A two-layer board of `width` × `height` centred on the origin; circular pads of 0.5 mm,
// traces 0.2 mm wide with 0.1 mm clearance, vias of 0.6 mm.
inline PcbProblem board(const std::vector<NetSpec>& nets, float width = 20.0f, float height = 20.0f) {
  PcbProblem problem;
  problem.center = {0.0f, 0.0f};
  problem.size = {width, height};
  problem.num_layers = 2;
  for (const NetSpec& wanted : nets) {
    NetInfo net;
    net.net_name = NetName(wanted.name);
    net.color = wanted.color;
    net.trace_width = 0.2f;
    net.clearance = 0.1f;
    net.via_diameter = 0.6f;
    for (const PadSpec& p : wanted.pads) {
      net.pads.insert_or_assign(p.name, Pad{p.name, PadCircle{0.5f}, {p.x, p.y}, 0.0f, 0.1f, p.layer});
    }
    for (const ConnectionSpec& c : wanted.connections) {
      net.connections.emplace(ConnectionID(c.id), std::make_shared<const Connection>(Connection{
                                                      net.net_name, c.start_pad, c.end_pad, ConnectionID(c.id)}));
    }
    const NetName name = net.net_name;  // the map takes the net by value: keep the key apart
    problem.nets.insert_or_assign(name, std::move(net));
  }
  return problem;
}

// One copper layer, 5 mm square around the origin: net A joins (−1.5, −1.5) to (1.5, 1.5), 0.2 mm
// wide at 0.2 mm clearance. Two square pads of net B (clearance 0.2 mm), one reaching past the
// right and bottom edges, the other past the left and top ones, face each other corner to corner
// across A's diagonal, `gap` mm apart: every way between A's pads runs between those corners. A
// trace fits there from a gap of 0.6 mm (its width and a clearance on either side); the pads'
// clearance grown with square corners closes every gap below 0.2 + 0.4 √2 ≈ 0.766 mm.
inline PcbProblem corner_gap_board(float gap = 0.7f) {
  PcbProblem problem = board({{"A", {{"A1", -1.5f, -1.5f, PadLayer::Front}, {"A2", 1.5f, 1.5f, PadLayer::Front}},
                               {{0, "A1", "A2"}}}},
                             5.0f, 5.0f);
  problem.num_layers = 1;
  NetInfo& a = *problem.nets.find(NetName("A"));
  a.clearance = 0.2f;
  for (auto& [name, pad] : a.pads) pad.clearance = 0.2f;
  const float corner = gap / (2.0f * std::sqrt(2.0f));  // each corner's offset along x and y
  const float side = 3.0f - corner;                      // from the corner to 3 mm out
  const float middle = (corner + 3.0f) / 2.0f;
  NetInfo b;
  b.net_name = NetName("B");
  b.trace_width = a.trace_width;
  b.clearance = a.clearance;
  b.via_diameter = a.via_diameter;
  b.pads.insert_or_assign("X1", Pad{"X1", PadRectangle{side, side}, {middle, -middle}, 0.0f, 0.2f, PadLayer::Front});
  b.pads.insert_or_assign("X2", Pad{"X2", PadRectangle{side, side}, {-middle, middle}, 0.0f, 0.2f, PadLayer::Front});
  problem.nets.insert_or_assign(NetName("B"), std::move(b));
  return problem;
}

inline FixedVec2 at(double x, double y) { return {FixedScalar::from_f64(x), FixedScalar::from_f64(y)}; }

// A straight trace on `layer` (the two points one of the eight directions apart).
inline TracePath straight(double x0, double y0, double x1, double y1, LayerIndex layer = 0) {
  return TracePath::from_anchors({{at(x0, y0), layer, layer}, {at(x1, y1), layer, layer}}, 0.2f, 0.1f, 0.6f);
}

// A trace path that only carries a length (for the posterior arithmetic).
inline TracePath of_length(double length) {
  TracePath path;
  path.total_length = length;
  return path;
}

inline std::shared_ptr<ProbaTrace> candidate(std::size_t id, std::size_t connection, const std::string& net,
                                             TracePath path, std::size_t iteration = 1,
                                             std::optional<double> posterior = std::nullopt) {
  return std::make_shared<ProbaTrace>(ProbaTrace{NetName(net), std::move(path), iteration, ConnectionID(connection),
                                                 ProbaTraceID(id), posterior, std::nullopt});
}

// Adds `trace` to its connection's candidates in `model` (an empty adjacency entry with it).
inline void add_candidate(ProbaModel& model, std::shared_ptr<ProbaTrace> trace) {
  auto [it, inserted] = model.connection_to_traces.try_emplace(trace->connection_id, ProbaTraces{});
  model.collision_adjacency.try_emplace(trace->proba_trace_id);
  std::get<ProbaTraces>(it->second).emplace(trace->proba_trace_id, std::move(trace));
}

inline void make_rivals(ProbaModel& model, std::size_t a, std::size_t b) {
  model.collision_adjacency[ProbaTraceID(a)].insert(ProbaTraceID(b));
  model.collision_adjacency[ProbaTraceID(b)].insert(ProbaTraceID(a));
}

}  // namespace corvane::test
