#include "testing/session_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "geometry/collider.h"
#include "geometry/direction.h"
#include "geometry/quad_tree.h"

namespace corvane::test {
namespace {

// The router moves pad centres to the raw grid (round to nearest, then clear bit 0): at most
// 1.5 raw units away, so two raw units bound every honest end.
constexpr double kEndTolerance = 1.0 / 32768.0;

constexpr std::array<const char*, 4> kBorderNames{"left", "right", "top", "bottom"};

struct Box {
  float x_min = std::numeric_limits<float>::infinity();
  float x_max = -std::numeric_limits<float>::infinity();
  float y_min = std::numeric_limits<float>::infinity();
  float y_max = -std::numeric_limits<float>::infinity();

  void add(float x, float y) {
    x_min = std::min(x_min, x);
    x_max = std::max(x_max, x);
    y_min = std::min(y_min, y);
    y_max = std::max(y_max, y);
  }
  void add(const Collider& c) {
    if (const auto* circle = std::get_if<CircleCollider>(&c)) {
      const float r = circle->diameter * 0.5f;
      add(circle->position.x - r, circle->position.y - r);
      add(circle->position.x + r, circle->position.y + r);
    } else if (const auto* polygon = std::get_if<PolygonCollider>(&c)) {
      for (FloatVec2 v : polygon->vertices()) add(v.x, v.y);
    }
  }
  void add(const Box& b) {
    if (b.x_min > b.x_max) return;
    add(b.x_min, b.y_min);
    add(b.x_max, b.y_max);
  }
  // Touching boxes count: the colliders inside may touch too.
  bool meets(const Box& b) const {
    return x_min <= b.x_max && b.x_min <= x_max && y_min <= b.y_max && b.y_min <= y_max;
  }
};

// A piece of copper to judge: a pad, or one segment or via of a trace. A segment has three bare
// and three widened colliders, a via one of each (the shapes colliders_by_layer and
// clearance_colliders_by_layer give), a pad those of Pad::shapes and shapes_with_clearance, and
// those of shapes_with_exact_clearance for the traces routed around them (FixedTrace::exact_pads).
struct Copper {
  std::size_t net = 0;  // index in problem order
  const Pad* pad = nullptr;
  const FixedTrace* trace = nullptr;
  ConnectionID key;  // of the trace in the solution
  bool is_via = false;
  std::size_t index = 0;  // of the segment or via in its trace
  std::vector<Collider> bare;
  std::vector<Collider> wide;
  std::vector<Collider> exact_wide;  // a pad's
  Box box;  // of the widened colliders
};

// Whether trace piece `a` and copper `b` come too close.
bool pair_collides(const Copper& a, const Copper& b) {
  const bool exact = b.pad != nullptr && a.trace != nullptr && a.trace->exact_pads;
  for (const Collider& x : a.bare) {
    for (const Collider& y : exact ? b.exact_wide : b.wide) {
      if (collides(x, y)) return true;
    }
  }
  for (const Collider& x : a.wide) {
    for (const Collider& y : b.bare) {
      if (collides(x, y)) return true;
    }
  }
  return false;
}

// One net's copper on one layer.
struct NetLayer {
  NetLayer(float x_min, float x_max, float y_min, float y_max)
      : bare(x_min, x_max, y_min, y_max), wide(x_min, x_max, y_min, y_max) {}
  QuadTree bare;
  QuadTree wide;
  Box box;
  std::vector<const Copper*> items;
};

std::string piece_name(const Copper& c) { return fmt::format("{} {}", c.is_via ? "via" : "segment", c.index); }

std::string copper_name(const Copper& c, const std::vector<const NetName*>& net_names) {
  if (c.pad != nullptr) {
    if (c.net >= net_names.size()) return fmt::format("pad {} on no net", c.pad->name);
    return fmt::format("pad {} of {}", c.pad->name, *net_names[c.net]);
  }
  return fmt::format("{} of {} ({})", piece_name(c), c.trace->connection_id, c.trace->net_name);
}

std::string prefix(ConnectionID id, const NetName& net) { return fmt::format("{} ({})", id, net); }

bool pad_on_layer(PadLayer layer, std::size_t l, std::size_t num_layers) {
  switch (layer) {
    case PadLayer::Front: return l == 0;
    case PadLayer::Back: return l + 1 == num_layers;
    case PadLayer::Both: return l < num_layers;
  }
  return false;
}

bool near(FixedVec2 p, FloatVec2 centre) {
  return std::abs(p.x.to_f64() - static_cast<double>(centre.x)) <= kEndTolerance &&
         std::abs(p.y.to_f64() - static_cast<double>(centre.y)) <= kEndTolerance;
}

// The layers on which the trace's copper sits at one of its ends: the end segment's layer (or the
// end anchor's layers when there is no segment) and the layers of every via at that point.
std::set<std::size_t> layers_at_end(const TracePath& path, bool at_start, std::size_t num_layers) {
  std::set<std::size_t> layers;
  const TraceAnchor& anchor = at_start ? path.anchors.front() : path.anchors.back();
  if (path.segments.empty()) {
    layers.insert(anchor.start_layer);
    layers.insert(anchor.end_layer);
  } else {
    layers.insert(at_start ? path.segments.front().layer : path.segments.back().layer);
  }
  for (const TraceVia& via : path.vias) {
    if (via.position != anchor.position) continue;
    for (std::size_t l = via.min_layer; l <= via.max_layer && l < num_layers; ++l) layers.insert(l);
  }
  return layers;
}

std::string layer_list(const std::set<std::size_t>& layers) {
  std::string out;
  for (std::size_t l : layers) out += (out.empty() ? "" : ", ") + std::to_string(l);
  return out;
}

bool via_spans(const TracePath& path, FixedVec2 at, std::size_t a, std::size_t b) {
  const std::size_t lo = std::min(a, b), hi = std::max(a, b);
  return std::any_of(path.vias.begin(), path.vias.end(), [&](const TraceVia& v) {
    return v.position == at && v.min_layer <= lo && v.max_layer >= hi;
  });
}

// The pad of `net` whose centre `p` lies on: `named` when it does, else the first other pad of the
// net in its order, else null.
const Pad* pad_at(FixedVec2 p, const Pad* named, const NetInfo& net) {
  if (named != nullptr && near(p, named->position)) return named;
  for (const auto& [name, pad] : net.pads) {
    if (near(p, pad.position)) return &pad;
  }
  return nullptr;
}

// Whether `p` lies exactly on the segment (the raw coordinates, no tolerance).
bool on_segment(FixedVec2 p, const TraceSegment& s) {
  const std::int64_t ax = s.start.x.raw(), ay = s.start.y.raw();
  const std::int64_t dx = static_cast<std::int64_t>(s.end.x.raw()) - ax, dy = static_cast<std::int64_t>(s.end.y.raw()) - ay;
  const std::int64_t px = static_cast<std::int64_t>(p.x.raw()) - ax, py = static_cast<std::int64_t>(p.y.raw()) - ay;
  if (dx * py - dy * px != 0) return false;
  const std::int64_t along = dx * px + dy * py;
  return along >= 0 && along <= dx * dx + dy * dy;
}

// The first other trace of `net_name` in `traces` whose copper the end `p` of a trace meets: a
// segment on one of `layers` that `p` lies exactly on, or a via at `p` (a through via: every layer).
const FixedTrace* trace_at(FixedVec2 p, const std::set<std::size_t>& layers, ConnectionID self, const NetName& net_name,
                           const FixedTraces& traces) {
  for (const auto& [id, other] : traces) {
    if (id == self || other.net_name != net_name) continue;
    const TracePath& path = other.trace_path;
    if (std::any_of(path.vias.begin(), path.vias.end(), [&](const TraceVia& v) { return v.position == p; })) return &other;
    if (std::any_of(path.segments.begin(), path.segments.end(),
                    [&](const TraceSegment& s) { return layers.contains(s.layer) && on_segment(p, s); })) {
      return &other;
    }
  }
  return nullptr;
}

// What one end of a trace reaches: a pad of its net, or another trace of its net (a T-junction the
// polish stage made).
struct EndReach {
  const Pad* pad = nullptr;
  const FixedTrace* trace = nullptr;
  bool reached() const { return pad != nullptr || trace != nullptr; }
};

// The structure of one trace: its ends on pads of its net (its connection's own, or others of the
// net the polish stage joined it to) or on the copper of another trace of its net, and its pieces
// joined up. Returns what its ends reach (nothing where an end reaches neither).
std::pair<EndReach, EndReach> check_structure(const FixedTrace& trace, const Connection& connection, const NetInfo& net,
                                              const FixedTraces& traces, std::size_t num_layers,
                                              std::vector<std::string>& out) {
  const std::string who = prefix(trace.connection_id, trace.net_name);
  const TracePath& path = trace.trace_path;
  std::pair<EndReach, EndReach> reached;
  if (path.anchors.empty()) {
    out.push_back(who + ": the trace has no anchors");
    return reached;
  }
  const Pad* start = net.pads.find(connection.start_pad);
  const Pad* end = net.pads.find(connection.end_pad);
  const std::pair<const Pad*, bool> ends[] = {{start, true}, {end, false}};
  for (auto [pad, at_start] : ends) {
    const char* which = at_start ? "start" : "end";
    const std::string& pad_name = at_start ? connection.start_pad : connection.end_pad;
    if (pad == nullptr) {
      out.push_back(fmt::format("{}: its {} pad {} is not a pad of the net", who, which, pad_name));
      continue;
    }
    const FixedVec2 p = at_start ? path.anchors.front().position : path.anchors.back().position;
    const std::set<std::size_t> end_layers = layers_at_end(path, at_start, num_layers);
    if (const Pad* on = pad_at(p, pad, net); on != nullptr) {
      pad = on;
      (at_start ? reached.first : reached.second).pad = on;
    } else if (const FixedTrace* joined = trace_at(p, end_layers, trace.connection_id, trace.net_name, traces);
               joined != nullptr) {
      (at_start ? reached.first : reached.second).trace = joined;
      continue;  // the layers matched the joined copper's
    } else {
      out.push_back(fmt::format("{}: the trace {} at {}, not at the centre of its {} pad {} ({})", who,
                                at_start ? "starts" : "ends", p, which, pad->name, pad->position));
    }
    const std::set<std::size_t>& layers = end_layers;
    if (std::none_of(layers.begin(), layers.end(),
                     [&](std::size_t l) { return pad_on_layer(pad->layer, l, num_layers); })) {
      out.push_back(fmt::format("{}: the trace reaches its {} pad {} on layer {}, which the pad does not occupy",
                                who, which, pad->name, layer_list(layers)));
    }
  }

  const auto& segments = path.segments;
  if (segments.empty()) {
    if (path.anchors.front().position != path.anchors.back().position) {
      out.push_back(fmt::format("{}: the trace has no segment between {} and {}", who,
                                path.anchors.front().position, path.anchors.back().position));
    }
  } else {
    if (segments.front().start != path.anchors.front().position) {
      out.push_back(fmt::format("{}: segment 0 starts at {}, not at the first anchor {}", who, segments.front().start,
                                path.anchors.front().position));
    }
    if (segments.back().end != path.anchors.back().position) {
      out.push_back(fmt::format("{}: segment {} ends at {}, not at the last anchor {}", who, segments.size() - 1,
                                segments.back().end, path.anchors.back().position));
    }
  }
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    const TraceSegment& a = segments[i];
    const TraceSegment& b = segments[i + 1];
    if (a.end != b.start) {
      out.push_back(fmt::format("{}: segment {} starts at {}, not where segment {} ends ({})", who, i + 1, b.start, i,
                                a.end));
    } else if (a.layer != b.layer && !via_spans(path, a.end, a.layer, b.layer)) {
      out.push_back(fmt::format("{}: the trace changes from layer {} to layer {} at {} without a via", who, a.layer,
                                b.layer, a.end));
    }
  }
  return reached;
}

// The check's state: the problem's nets and connections by index and id, every piece of copper
// with its layers, an index of the copper per layer and net, and the faults found per
// connection. Each phase is a member, run in order by `run`.
class SessionCheck {
 public:
  SessionCheck(const PcbProblem& problem, const PcbSolution& solution)
      : problem_(problem),
        solution_(solution),
        num_layers_(problem.num_layers),
        borders_(board_border_colliders(problem.center, problem.size)) {}

  std::vector<std::string> run() {
    index_nets();
    add_pads();
    for (const auto& [key, trace] : solution_.traces) add_trace(key, trace);
    build_index();
    for (std::size_t k = 0; k < copper_.size(); ++k) {
      const Copper& c = *copper_[k];
      if (c.trace != nullptr) check_clearance(c, copper_layers_[k], piece_faults_[c.key]);
    }
    return report();
  }

 private:
  // Net indices (problem order) and the problem's connections by id.
  void index_nets() {
    std::size_t i = 0;
    for (const auto& [name, net] : problem_.nets) {
      net_index_.emplace(name, i++);
      net_names_.push_back(&name);
      for (const auto& [id, connection] : net.connections) connections_.emplace(id, std::pair{connection.get(), &net});
    }
  }

  // Every net's pads, then the pads on no net (mounting holes and the like) under one more index,
  // after the nets': no trace belongs to it, so every trace is judged against them.
  void add_pads() {
    std::size_t n = 0;
    for (const auto& [name, net] : problem_.nets) {
      for (const auto& [pad_name, pad] : net.pads) add_pad(pad, n);
      ++n;
    }
    for (const Pad& pad : problem_.obstacle_pads) add_pad(pad, n);
  }

  void add_pad(const Pad& pad, std::size_t net) {
    auto c = std::make_unique<Copper>();
    c->net = net;
    c->pad = &pad;
    for (const PrimShape& s : pad.shapes()) c->bare.push_back(Collider::from(s));
    for (const PrimShape& s : pad.shapes_with_clearance()) c->wide.push_back(Collider::from(s));
    for (const PrimShape& s : pad.shapes_with_exact_clearance()) c->exact_wide.push_back(Collider::from(s));
    std::vector<std::size_t> layers;
    for (std::size_t l = 0; l < num_layers_; ++l) {
      if (pad_on_layer(pad.layer, l, num_layers_)) layers.push_back(l);
    }
    add(std::move(c), std::move(layers));
  }

  // The pieces of a trace whose net is known and whose piece lies on the board's layers in one of
  // the eight directions; the others are reported.
  void add_trace(ConnectionID key, const FixedTrace& trace) {
    auto net = net_index_.find(trace.net_name);
    if (net == net_index_.end()) return;
    std::vector<std::string>& faults = piece_faults_[key];
    const std::string who = prefix(trace.connection_id, trace.net_name);
    const TracePath& path = trace.trace_path;
    for (std::size_t i = 0; i < path.segments.size(); ++i) {
      const TraceSegment& s = path.segments[i];
      if (s.layer >= num_layers_) {
        faults.push_back(
            fmt::format("{}: segment {} is on layer {}, but the board has {} layers", who, i, s.layer, num_layers_));
        continue;
      }
      if (!Direction::is_two_points_valid_direction(s.start, s.end)) {
        faults.push_back(
            fmt::format("{}: segment {} from {} to {} is not one of the eight directions", who, i, s.start, s.end));
        continue;
      }
      auto c = trace_piece(key, trace, net->second, i, false);
      for (const Collider& x : s.colliders()) c->bare.push_back(x);
      for (const Collider& x : s.clearance_colliders()) c->wide.push_back(x);
      add(std::move(c), {s.layer});
    }
    for (std::size_t i = 0; i < path.vias.size(); ++i) {
      const TraceVia& v = path.vias[i];
      if (v.min_layer > v.max_layer || v.max_layer >= num_layers_) {
        faults.push_back(fmt::format("{}: via {} spans layers {} to {}, but the board has {} layers", who, i,
                                     v.min_layer, v.max_layer, num_layers_));
        continue;
      }
      auto c = trace_piece(key, trace, net->second, i, true);
      const FloatVec2 at = v.position.to_float_vec2();
      c->bare.push_back(CircleCollider{at, v.diameter});
      c->wide.push_back(CircleCollider{at, v.diameter + 2.0f * v.clearance});
      std::vector<std::size_t> layers;
      for (std::size_t l = v.min_layer; l <= v.max_layer; ++l) layers.push_back(l);
      add(std::move(c), std::move(layers));
    }
  }

  static std::unique_ptr<Copper> trace_piece(ConnectionID key, const FixedTrace& trace, std::size_t net,
                                             std::size_t index, bool is_via) {
    auto c = std::make_unique<Copper>();
    c->net = net;
    c->trace = &trace;
    c->key = key;
    c->is_via = is_via;
    c->index = index;
    return c;
  }

  void add(std::unique_ptr<Copper> c, std::vector<std::size_t> layers) {
    copper_.push_back(std::move(c));
    copper_layers_.push_back(std::move(layers));
  }

  // Quad trees per layer and net, rooted on a square holding the board and all copper, so that
  // nothing falls outside a tree.
  void build_index() {
    Box all;
    all.add(problem_.center.x - problem_.size.x * 0.5f, problem_.center.y - problem_.size.y * 0.5f);
    all.add(problem_.center.x + problem_.size.x * 0.5f, problem_.center.y + problem_.size.y * 0.5f);
    for (auto& c : copper_) {
      for (const Collider& x : c->wide) c->box.add(x);
      for (const Collider& x : c->bare) c->box.add(x);
      all.add(c->box);
    }
    const float cx = (all.x_min + all.x_max) * 0.5f;
    const float cy = (all.y_min + all.y_max) * 0.5f;
    const float half = std::max(all.x_max - all.x_min, all.y_max - all.y_min) * 0.5f * 1.01f + 1.0f;
    index_.resize(num_layers_);
    for (auto& layer : index_) layer.resize(problem_.nets.size() + 1);  // the pads on no net last
    for (std::size_t k = 0; k < copper_.size(); ++k) {
      const Copper& c = *copper_[k];
      for (std::size_t l : copper_layers_[k]) {
        auto& slot = index_[l][c.net];
        if (!slot) slot = std::make_unique<NetLayer>(cx - half, cx + half, cy - half, cy + half);
        slot->bare.insert_all(c.bare);
        slot->wide.insert_all(c.wide);
        slot->box.add(c.box);
        slot->items.push_back(&c);
      }
    }
  }

  // A piece of one trace against the board's edges and every other net's copper on its layers:
  // pads always, traces only of later nets (the pair rule is symmetric, so each trace pair is
  // judged once).
  void check_clearance(const Copper& piece, const std::vector<std::size_t>& layers, std::vector<std::string>& faults) {
    const std::string who = prefix(piece.trace->connection_id, piece.trace->net_name);
    for (std::size_t b = 0; b < 4; ++b) {
      if (std::any_of(piece.bare.begin(), piece.bare.end(), [&](const Collider& x) { return collides(x, borders_[b]); })) {
        faults.push_back(fmt::format("{}: {} crosses the {} board edge", who, piece_name(piece), kBorderNames[b]));
        break;
      }
    }
    std::set<const Copper*> reported;
    for (std::size_t l : layers) {
      for (std::size_t n = 0; n < index_[l].size(); ++n) {
        const NetLayer* other = index_[l][n].get();
        if (n == piece.net || other == nullptr || !other->box.meets(piece.box)) continue;
        const bool hit =
            std::any_of(piece.bare.begin(), piece.bare.end(), [&](const Collider& x) { return other->wide.collides(x); }) ||
            std::any_of(piece.wide.begin(), piece.wide.end(), [&](const Collider& x) { return other->bare.collides(x); });
        if (!hit) continue;
        for (const Copper* item : other->items) {
          if (item->pad == nullptr && n < piece.net) continue;
          if (reported.contains(item) || !pair_collides(piece, *item)) continue;
          reported.insert(item);
          faults.push_back(fmt::format("{}: {} on layer {} is too close to {}", who, piece_name(piece), l,
                                       copper_name(*item, net_names_)));
        }
      }
    }
  }

  // Per connection id: the connection's presence and structure, then its pieces' faults.
  std::vector<std::string> report() const {
    std::vector<std::string> out;
    std::map<NetName, std::vector<std::pair<std::string, std::string>>> joins;  // pads each trace joins, by net
    std::set<ConnectionID> ids;
    for (const auto& [id, entry] : connections_) ids.insert(id);
    for (const auto& [id, trace] : solution_.traces) ids.insert(id);
    for (ConnectionID id : ids) {
      auto known = connections_.find(id);
      auto routed = solution_.traces.find(id);
      if (routed == solution_.traces.end()) {
        out.push_back(fmt::format("{}: the connection has no trace", prefix(id, known->second.first->net_name)));
        continue;
      }
      const FixedTrace& trace = routed->second;
      const std::string who = prefix(trace.connection_id, trace.net_name);
      if (trace.connection_id != id) {
        out.push_back(fmt::format("{}: the trace is stored under {}", who, id));
      }
      if (known == connections_.end()) {
        out.push_back(fmt::format("{}: the problem has no connection {}", who, id));
      } else if (known->second.first->net_name != trace.net_name) {
        out.push_back(fmt::format("{}: the connection belongs to {}", who, known->second.first->net_name));
      } else {
        const auto [from, to] =
            check_structure(trace, *known->second.first, *known->second.second, solution_.traces, num_layers_, out);
        if (from.reached() && to.reached()) {
          // A trace is a node of its own too, for the traces that end on it.
          const std::string self = trace_node(trace.connection_id);
          joins[trace.net_name].emplace_back(node_of(from), self);
          joins[trace.net_name].emplace_back(node_of(to), self);
        }
      }
      auto faults = piece_faults_.find(id);
      if (faults != piece_faults_.end()) out.insert(out.end(), faults->second.begin(), faults->second.end());
    }
    check_nets_joined(joins, out);
    return out;
  }

  // The name of a trace in the union of a net's pads and traces: no pad name starts with a tab.
  static std::string trace_node(ConnectionID id) { return fmt::format("\t{}", id); }
  static std::string node_of(const EndReach& end) {
    return end.pad != nullptr ? end.pad->name : trace_node(end.trace->connection_id);
  }

  // A trace may join other pads of its net than its connection names; the net's traces together
  // must still join every connection's two pads.
  void check_nets_joined(const std::map<NetName, std::vector<std::pair<std::string, std::string>>>& joins,
                         std::vector<std::string>& out) const {
    std::map<NetName, std::map<std::string, std::string>> parents;  // a union-find of pad names per net
    const auto root = [](std::map<std::string, std::string>& parent, const std::string& pad) {
      std::string r = pad;
      for (auto it = parent.find(r); it != parent.end() && it->second != r; it = parent.find(r)) r = it->second;
      return r;
    };
    for (const auto& [net, pairs] : joins) {
      auto& parent = parents[net];
      for (const auto& [a, b] : pairs) {
        const std::string ra = root(parent, a), rb = root(parent, b);
        parent.emplace(ra, ra);
        parent.emplace(rb, rb);
        if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
      }
    }
    for (const auto& [id, entry] : connections_) {
      const Connection& connection = *entry.first;
      const auto net = parents.find(connection.net_name);
      if (net == parents.end() || !solution_.traces.contains(id)) continue;
      if (root(net->second, connection.start_pad) != root(net->second, connection.end_pad)) {
        out.push_back(fmt::format("{}: the net's traces do not join its pads {} and {}",
                                  prefix(id, connection.net_name), connection.start_pad, connection.end_pad));
      }
    }
  }

  const PcbProblem& problem_;
  const PcbSolution& solution_;
  const std::size_t num_layers_;
  const std::array<Collider, 4> borders_;  // the board's four edges
  std::map<NetName, std::size_t> net_index_;
  std::vector<const NetName*> net_names_;
  std::map<ConnectionID, std::pair<const Connection*, const NetInfo*>> connections_;
  std::vector<std::unique_ptr<Copper>> copper_;
  std::vector<std::vector<std::size_t>> copper_layers_;  // parallel: the layers of each piece
  std::map<ConnectionID, std::vector<std::string>> piece_faults_;
  std::vector<std::vector<std::unique_ptr<NetLayer>>> index_;  // by layer, then net
};

}  // namespace

std::vector<std::string> check_session(const PcbProblem& problem, const PcbSolution& solution) {
  return SessionCheck(problem, solution).run();
}

}  // namespace corvane::test
