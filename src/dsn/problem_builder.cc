#include "dsn/problem_builder.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>

namespace corvane {

NetColor NetColorGenerator::next() {
  constexpr float kHueStep = 0.618034f;
  constexpr float v = 0.75f;
  constexpr float s = 0.8f;
  const float a = static_cast<float>(k_) * kHueStep;
  ++k_;
  const float h6 = (a - std::trunc(a)) * 6.0f;
  const float e = std::floor(h6);
  const float f = h6 - e;
  const float p = v * (1.0f - s);
  const float q = v * (1.0f - s * f);
  const float t = v * (1.0f - s * (1.0f - f));
  if (e == 0.0f) return {v, t, p};
  if (e == 1.0f) return {q, v, p};
  if (e == 2.0f) return {p, v, t};
  if (e == 3.0f) return {p, q, v};
  if (e == 4.0f) return {t, p, v};
  return {v, p, q};
}

// Prim's algorithm with, for every unvisited pad, its best distance to the tree so far and the
// earliest-visited tree pad that gives it. That reproduces the choice of the plain search over all
// (visited, unvisited) pairs in O(n²) instead of O(n³):
// - the plain search keeps the first pair met among those of smallest distance, scanning visited
//   pads in the order they joined the tree and, for each, unvisited pads in input order (removing a
//   pad from the unvisited set keeps the others in their order);
// - so its winner is the pair with the smallest distance, then the earliest visited pad, then the
//   earliest unvisited pad in input order;
// - a pad's best link is only replaced by a strictly shorter one from a newer tree pad, so it is
//   always the earliest visited pad at the smallest distance; the step then picks, over the
//   unvisited pads in input order, the smallest (distance, visited rank), first one winning ties.
// NaN and infinite distances never become a link, exactly as they never replace +∞ in the plain
// search.
std::vector<MstEdge> prim_mst(const OrderedMap<std::string, FloatVec2>& positions) {
  std::vector<MstEdge> edges;
  const std::size_t n = positions.size();
  if (n == 0) return edges;

  std::vector<const std::pair<std::string, FloatVec2>*> pads;
  pads.reserve(n);
  for (const auto& entry : positions) pads.push_back(&entry);

  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  struct Link {
    float distance = std::numeric_limits<float>::infinity();
    std::size_t rank = kNone;  // when the tree pad joined the tree (0 for the start)
    std::size_t from = kNone;  // index of the tree pad
  };
  std::vector<Link> links(n);
  std::vector<bool> visited(n, false);
  visited[0] = true;
  std::size_t newest = 0;
  edges.reserve(n - 1);

  for (std::size_t rank = 0; rank + 1 < n; ++rank) {
    const FloatVec2 from = pads[newest]->second;
    std::size_t chosen = kNone;
    for (std::size_t u = 0; u < n; ++u) {
      if (visited[u]) continue;
      Link& link = links[u];
      const float d = octile_distance(from, pads[u]->second);
      if (d < link.distance) link = Link{d, rank, newest};
      if (link.from == kNone) continue;
      if (chosen == kNone || link.distance < links[chosen].distance ||
          (link.distance == links[chosen].distance && link.rank < links[chosen].rank)) {
        chosen = u;
      }
    }
    if (chosen == kNone) break;
    edges.emplace_back(pads[links[chosen].from]->first, pads[chosen]->first);
    visited[chosen] = true;
    newest = chosen;
  }
  return edges;
}

PcbProblem parse_to_pcbproblem(const BoardLayout& layout) {
  PcbProblem problem;
  problem.nets.reserve(layout.nets.size());
  std::size_t next_id = 0;
  NetColorGenerator colors;
  for (const auto& [name, net] : layout.nets) {
    NetInfo info;
    info.net_name = name;
    info.pads.reserve(net.pads.size());
    for (const Pad& pad : net.pads) info.pads.insert_or_assign(pad.name, pad);

    OrderedMap<std::string, FloatVec2> positions;
    positions.reserve(info.pads.size());
    for (const auto& [pad_name, pad] : info.pads) positions.insert_or_assign(pad_name, pad.position);
    for (auto& [start, end] : prim_mst(positions)) {
      const ConnectionID id(next_id++);
      info.connections.emplace(id, std::make_shared<const Connection>(Connection{name, std::move(start), std::move(end), id}));
    }

    info.color = colors.next();
    info.trace_width = net.trace_width;
    info.clearance = net.clearance;
    info.via_diameter = net.via_diameter;
    problem.nets.insert_or_assign(name, std::move(info));
  }
  problem.center = layout.center;
  problem.size = layout.size;
  problem.num_layers = layout.num_layers;
  problem.scale = layout.scale;
  problem.obstacle_pads = layout.unconnected_pads;
  problem.outline = layout.outline;
  return problem;
}

}  // namespace corvane
