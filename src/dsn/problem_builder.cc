#include "dsn/problem_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <limits>
#include <memory>
#include <variant>

#include "geometry/collider.h"
#include "util/disjoint_sets.h"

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
std::vector<MstEdge> prim_mst(const OrderedMap<std::string, FloatVec2>& positions,
                              const std::vector<std::size_t>* groups) {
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
      const float d = groups != nullptr && (*groups)[newest] == (*groups)[u] ? 0.0f
                                                                           : octile_distance(from, pads[u]->second);
      if (d < link.distance) link = Link{d, rank, newest};
      if (link.from == kNone) continue;
      if (chosen == kNone || link.distance < links[chosen].distance ||
          (link.distance == links[chosen].distance && link.rank < links[chosen].rank)) {
        chosen = u;
      }
    }
    if (chosen == kNone) break;
    if (groups == nullptr || (*groups)[links[chosen].from] != (*groups)[chosen]) {
      edges.emplace_back(pads[links[chosen].from]->first, pads[chosen]->first);
    }
    visited[chosen] = true;
    newest = chosen;
  }
  return edges;
}

namespace {

// One piece of copper for the grouping: its colliders and the layers it is on (bit i: layer i).
struct Copper {
  std::vector<Collider> colliders;
  std::uint64_t layers = 0;
  float min_x = 0, max_x = 0, min_y = 0, max_y = 0;
};

Copper copper_of(const std::vector<PrimShape>& shapes, std::uint64_t layers) {
  Copper c;
  c.layers = layers;
  c.min_x = c.min_y = std::numeric_limits<float>::infinity();
  c.max_x = c.max_y = -std::numeric_limits<float>::infinity();
  for (const PrimShape& shape : shapes) {
    c.colliders.push_back(Collider::from(shape));
    // A generous box: a shape's centre and its largest extent.
    FloatVec2 centre;
    float reach = 0.0f;
    if (const auto* circle = std::get_if<CircleShape>(&shape)) {
      centre = circle->position;
      reach = circle->diameter * 0.5f;
    } else if (const auto* rect = std::get_if<RectangleShape>(&shape)) {
      centre = rect->position;
      reach = 0.5f * (std::fabs(rect->width) + std::fabs(rect->height));
    } else {
      const auto& line = std::get<LineShape>(shape);
      centre = (line.start + line.end) * 0.5f;
      reach = 0.5f * (std::fabs(line.end.x - line.start.x) + std::fabs(line.end.y - line.start.y));
    }
    c.min_x = std::fmin(c.min_x, centre.x - reach);
    c.max_x = std::fmax(c.max_x, centre.x + reach);
    c.min_y = std::fmin(c.min_y, centre.y - reach);
    c.max_y = std::fmax(c.max_y, centre.y + reach);
  }
  return c;
}

bool touches(const Copper& a, const Copper& b) {
  if ((a.layers & b.layers) == 0) return false;
  if (a.max_x < b.min_x || b.max_x < a.min_x || a.max_y < b.min_y || b.max_y < a.min_y) return false;
  for (const Collider& x : a.colliders) {
    for (const Collider& y : b.colliders) {
      if (collides(x, y)) return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::size_t> prerouted_groups(const NetInfo& net, const Wiring& wiring, std::size_t num_layers) {
  const std::uint64_t all_layers = num_layers >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << num_layers) - 1;
  std::vector<Copper> items;
  for (const auto& [name, pad] : net.pads) {
    std::uint64_t layers = 0;
    for (std::size_t l = 0; l < num_layers && l < 64; ++l) {
      const bool on = pad.layer == PadLayer::Both || (pad.layer == PadLayer::Front && l == 0) ||
                      (pad.layer == PadLayer::Back && l + 1 == num_layers);
      if (on) layers |= std::uint64_t{1} << l;
    }
    items.push_back(copper_of(pad.shapes(), layers));
  }
  const std::size_t num_pads = items.size();
  for (const WiringWire& wire : wiring.wires) {
    if (wire.net != net.net_name.str() || wire.layer >= 64) continue;
    items.push_back(copper_of(wire_shapes(wire), std::uint64_t{1} << wire.layer));
  }
  for (const WiringVia& via : wiring.vias) {
    if (via.net != net.net_name.str()) continue;
    items.push_back(copper_of({via_shape(via)}, all_layers));
  }
  DisjointSets sets(items.size());
  if (items.size() > num_pads) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      // Pads join through copper only: two pads that touch each other are still apart.
      for (std::size_t k = std::max(i + 1, num_pads); k < items.size(); ++k) {
        if (touches(items[i], items[k])) sets.join(i, k);
      }
    }
  }
  std::vector<std::size_t> groups(num_pads);
  for (std::size_t i = 0; i < num_pads; ++i) groups[i] = sets.find(i);
  return groups;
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
    std::vector<std::size_t> groups;
    if (!layout.prerouted.empty()) groups = prerouted_groups(info, layout.prerouted, layout.num_layers);
    for (auto& [start, end] : prim_mst(positions, groups.empty() ? nullptr : &groups)) {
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
  problem.keepouts = layout.keepouts;
  problem.prerouted = layout.prerouted;
  return problem;
}

}  // namespace corvane
