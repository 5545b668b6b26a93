#include "router/wiring_check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <numeric>
#include <set>
#include <tuple>
#include <array>
#include <unordered_map>
#include <variant>

#include <fmt/format.h>

#include "util/disjoint_sets.h"

namespace corvane {
namespace {

struct P {
  double x = 0.0;
  double y = 0.0;
};

P operator-(P a, P b) { return {a.x - b.x, a.y - b.y}; }
double dot(P a, P b) { return a.x * b.x + a.y * b.y; }
double cross(P a, P b) { return a.x * b.y - a.y * b.x; }

enum class Kind : std::uint8_t { Pad, Wire, Via, Keepout };

// A piece of copper: a core (a point, a segment, or a convex polygon of three or more corners)
// swept by a disc of `radius`, on the layers of `layers` (bit i: layer i).
struct Item {
  std::vector<P> core;
  double radius = 0.0;
  std::uint64_t layers = 0;
  std::int64_t net = 0;  // index of the net; a pad on no net has a negative net of its own
  double clearance = 0.0;
  Kind kind = Kind::Pad;
  bool users = false;  // copper the design already had: joins and is kept clear of, not judged
  std::string label;
  double min_x = 0, max_x = 0, min_y = 0, max_y = 0;
};

double point_segment(P p, P a, P b) {
  const P ab = b - a;
  const double len2 = dot(ab, ab);
  double t = len2 > 0.0 ? dot(p - a, ab) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const P q{a.x + ab.x * t, a.y + ab.y * t};
  return std::hypot(p.x - q.x, p.y - q.y);
}

bool segments_cross(P a, P b, P c, P d) {
  const double d1 = cross(b - a, c - a);
  const double d2 = cross(b - a, d - a);
  const double d3 = cross(d - c, a - c);
  const double d4 = cross(d - c, b - c);
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

double segment_segment(P a, P b, P c, P d) {
  if (segments_cross(a, b, c, d)) return 0.0;
  return std::min({point_segment(a, c, d), point_segment(b, c, d), point_segment(c, a, b), point_segment(d, a, b)});
}

// Inside (or on) a convex polygon of either orientation; false for a degenerate one.
bool inside_convex(const std::vector<P>& poly, P p) {
  bool pos = false, neg = false;
  double area = 0.0;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const P a = poly[i];
    const P b = poly[(i + 1) % poly.size()];
    area += cross(a, b);
    const double c = cross(b - a, p - a);
    pos = pos || c > 0;
    neg = neg || c < 0;
  }
  if (std::fabs(area) < 1e-12) return false;
  return !(pos && neg);
}

template <typename F>
void for_each_edge(const std::vector<P>& core, F f) {
  if (core.size() == 1) {
    f(core[0], core[0]);
  } else if (core.size() == 2) {
    f(core[0], core[1]);
  } else {
    for (std::size_t i = 0; i < core.size(); ++i) f(core[i], core[(i + 1) % core.size()]);
  }
}

// The distance between two cores (0 when they overlap).
double core_distance(const std::vector<P>& a, const std::vector<P>& b) {
  if (a.size() >= 3 && inside_convex(a, b[0])) return 0.0;
  if (b.size() >= 3 && inside_convex(b, a[0])) return 0.0;
  double best = std::numeric_limits<double>::infinity();
  for_each_edge(a, [&](P p, P q) {
    for_each_edge(b, [&](P r, P s) { best = std::min(best, segment_segment(p, q, r, s)); });
  });
  return best;
}

// The copper distance between two items (negative when they overlap).
double distance(const Item& a, const Item& b) { return core_distance(a.core, b.core) - a.radius - b.radius; }

void set_bounds(Item& item) {
  item.min_x = item.max_x = item.core[0].x;
  item.min_y = item.max_y = item.core[0].y;
  for (P p : item.core) {
    item.min_x = std::min(item.min_x, p.x);
    item.max_x = std::max(item.max_x, p.x);
    item.min_y = std::min(item.min_y, p.y);
    item.max_y = std::max(item.max_y, p.y);
  }
  item.min_x -= item.radius;
  item.max_x += item.radius;
  item.min_y -= item.radius;
  item.max_y += item.radius;
}

P rotated(double x, double y, double degrees) {
  const double t = degrees * std::numbers::pi / 180.0;
  return {x * std::cos(t) - y * std::sin(t), x * std::sin(t) + y * std::cos(t)};
}

// A pad's copper: circle → point + radius; rectangle → its corners; rounded rectangle → the inner
// rectangle's corners + the corner radius.
void set_pad_core(Item& item, const Pad& pad) {
  const P c{pad.position.x, pad.position.y};
  const auto corners = [&](double w, double h) {
    w = std::max(w, 0.0) / 2.0;
    h = std::max(h, 0.0) / 2.0;
    for (const auto& [sx, sy] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
      const P r = rotated(sx * w, sy * h, pad.rotation);
      item.core.push_back({c.x + r.x, c.y + r.y});
    }
  };
  if (const auto* circle = std::get_if<PadCircle>(&pad.shape)) {
    item.core.push_back(c);
    item.radius = circle->diameter / 2.0;
  } else if (const auto* rect = std::get_if<PadRectangle>(&pad.shape)) {
    corners(rect->width, rect->height);
  } else {
    const auto& rr = std::get<PadRoundRect>(pad.shape);
    const double r = std::clamp<double>(rr.radius, 0.0, std::min(rr.width, rr.height) / 2.0);
    corners(rr.width - 2.0 * r, rr.height - 2.0 * r);
    item.radius = r;
  }
}

std::uint64_t pad_layers(PadLayer layer, std::size_t num_layers) {
  const std::uint64_t all = num_layers >= 64 ? ~0ull : (1ull << num_layers) - 1;
  switch (layer) {
    case PadLayer::Front:
      return 1;
    case PadLayer::Back:
      return num_layers == 0 ? 0 : 1ull << std::min<std::size_t>(num_layers - 1, 63);
    case PadLayer::Both:
      return all;
  }
  return all;
}

// Point in a simple polygon (even-odd rule).
bool inside_polygon(const std::vector<P>& poly, P p) {
  bool in = false;
  for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    if ((poly[i].y > p.y) != (poly[j].y > p.y) &&
        p.x < (poly[j].x - poly[i].x) * (p.y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x) {
      in = !in;
    }
  }
  return in;
}

// The check's state: the board's items (pads first, then the copper judged or joined), the nets
// they belong to and the report the phases fill in, each phase a member in the order the faults
// are listed.
class WiringChecker {
 public:
  WiringChecker(const PcbProblem& problem, double tolerance, std::size_t max_listed)
      : problem_(problem), tolerance_(tolerance), max_listed_(max_listed) {
    for (const auto& [name, info] : problem.nets) {
      net_index_.emplace(name.str(), static_cast<std::int64_t>(nets_.size()));
      nets_.push_back(&info);
    }
  }

  WiringReport run(const Wiring& wiring) {
    add_pads();
    first_copper_ = items_.size();
    add_copper(wiring);
    check_pairs();
    check_unconnected();
    check_outline();
    check_keepouts();
    return std::move(report_);
  }

 private:
  void note(std::string line) {
    if (report_.faults.size() < max_listed_) report_.faults.push_back(std::move(line));
  }

  // The pads of every net, then the pads on no net (each a net of its own).
  void add_pads() {
    const std::size_t num_layers = problem_.num_layers;
    for (std::size_t n = 0; n < nets_.size(); ++n) {
      for (const auto& [pad_name, pad] : nets_[n]->pads) {
        Item item;
        set_pad_core(item, pad);
        item.layers = pad_layers(pad.layer, num_layers);
        item.net = static_cast<std::int64_t>(n);
        item.clearance = nets_[n]->clearance;
        item.kind = Kind::Pad;
        item.label = fmt::format("pad {} of net {}", pad_name, nets_[n]->net_name.str());
        push(std::move(item));
      }
    }
    std::int64_t own_net = -1;
    for (const Pad& pad : problem_.obstacle_pads) {
      Item item;
      set_pad_core(item, pad);
      item.layers = pad_layers(pad.layer, num_layers);
      item.net = own_net--;
      item.clearance = pad.clearance;
      item.kind = Kind::Pad;
      item.label = fmt::format("pad {} on no net", pad.name);
      push(std::move(item));
    }
  }

  // The session's copper, then the locked copper the design already has. Copper the design already
  // had, found by net, layer and ends (1e-4 mm), is the user's: the session carries the unlocked
  // part back unchanged, and like the locked part it joins and is kept clear of, not judged.
  void add_copper(const Wiring& wiring) {
    std::vector<WiringWire> wires = wiring.wires;
    std::vector<WiringVia> vias = wiring.vias;
    for (const WiringWire& wire : problem_.prerouted.wires) {
      if (wire.locked) wires.push_back(wire);
    }
    for (const WiringVia& via : problem_.prerouted.vias) {
      if (via.locked) vias.push_back(via);
    }
    std::set<std::tuple<std::string, std::size_t, std::array<long long, 4>>> users_segments;
    std::set<std::tuple<std::string, long long, long long>> users_vias;
    for (const WiringWire& wire : problem_.prerouted.wires) {
      for (std::size_t k = 0; k + 1 < wire.points.size(); ++k) {
        users_segments.emplace(wire.net, wire.layer, segment_key(wire.points[k], wire.points[k + 1]));
      }
    }
    for (const WiringVia& via : problem_.prerouted.vias) {
      users_vias.emplace(via.net, key(via.position.x), key(via.position.y));
    }
    for (const WiringWire& wire : wires) {
      const auto net = net_index_.find(wire.net);
      if (net == net_index_.end() || wire.layer >= problem_.num_layers || wire.points.empty()) {
        ++report_.unknown_nets;
        note(fmt::format("Wire of net {} on layer {} is not part of the board", wire.net, wire.layer));
        continue;
      }
      for (std::size_t k = 0; k + 1 < std::max<std::size_t>(wire.points.size(), 2); ++k) {
        const FloatVec2 a = wire.points[k];
        const FloatVec2 b = wire.points[std::min(k + 1, wire.points.size() - 1)];
        Item item;
        item.core = {{a.x, a.y}, {b.x, b.y}};
        item.radius = wire.width / 2.0;
        item.layers = 1ull << wire.layer;
        item.net = net->second;
        item.clearance = nets_[net->second]->clearance;
        item.kind = Kind::Wire;
        item.users = wire.locked || users_segments.contains({wire.net, wire.layer, segment_key(a, b)});
        item.label = fmt::format("{}wire of net {} on layer {} from ({}, {}) to ({}, {})", wire.locked ? "locked " : "",
                                 wire.net, wire.layer, a.x, a.y, b.x, b.y);
        push(std::move(item));
      }
    }
    const std::size_t num_layers = problem_.num_layers;
    const std::uint64_t all_layers = num_layers >= 64 ? ~0ull : (1ull << num_layers) - 1;
    for (const WiringVia& via : vias) {
      const auto net = net_index_.find(via.net);
      if (net == net_index_.end()) {
        ++report_.unknown_nets;
        note(fmt::format("Via of net {} is not part of the board", via.net));
        continue;
      }
      Item item;
      item.core = {{via.position.x, via.position.y}};
      item.radius = via.diameter / 2.0;
      item.layers = all_layers;
      item.net = net->second;
      item.clearance = nets_[net->second]->clearance;
      item.kind = Kind::Via;
      item.users = via.locked || users_vias.contains({via.net, key(via.position.x), key(via.position.y)});
      item.label = fmt::format("{}via of net {} at ({}, {})", via.locked ? "locked " : "", via.net, via.position.x,
                               via.position.y);
      push(std::move(item));
    }
  }

  // Pairs whose boxes come within the largest clearance, by a sweep along x: copper of one net
  // that touches is joined, copper of two nets is judged against the larger clearance.
  void check_pairs() {
    std::vector<std::size_t> order(items_.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return items_[a].min_x != items_[b].min_x ? items_[a].min_x < items_[b].min_x : a < b;
    });
    const double reach = max_clearance_ + tolerance_;
    for (std::size_t oi = 0; oi < order.size(); ++oi) {
      const Item& a = items_[order[oi]];
      for (std::size_t oj = oi + 1; oj < order.size(); ++oj) {
        const Item& b = items_[order[oj]];
        if (b.min_x > a.max_x + reach) break;
        if (b.min_y > a.max_y + reach || a.min_y > b.max_y + reach || (a.layers & b.layers) == 0) continue;
        const bool both_pads = a.kind == Kind::Pad && b.kind == Kind::Pad;
        if (a.net == b.net) {
          if (distance(a, b) <= tolerance_) sets_.join(order[oi], order[oj]);
          continue;
        }
        // Pads are placed by the design, pre-routed copper laid by the user: only what the router
        // adds is judged against them.
        if (both_pads || ((a.users || a.kind == Kind::Pad) && (b.users || b.kind == Kind::Pad))) continue;
        const double required = std::max(a.clearance, b.clearance);
        const double gap = distance(a, b);
        if (gap < required - tolerance_) {
          ++report_.clearance_faults;
          if (gap < -tolerance_) ++report_.shorts;
          note(fmt::format("Clearance: {} and {} are {:.4f} mm apart, {:.4f} mm required", a.label, b.label, gap,
                           required));
        }
      }
    }
  }

  // Unconnected: the pieces each net's pads are in.
  void check_unconnected() {
    std::vector<std::vector<std::size_t>> pads_of_net(nets_.size());
    for (std::size_t i = 0; i < first_copper_; ++i) {
      if (items_[i].net >= 0) pads_of_net[static_cast<std::size_t>(items_[i].net)].push_back(i);
    }
    for (std::size_t n = 0; n < nets_.size(); ++n) {
      std::vector<std::size_t> roots;
      for (std::size_t i : pads_of_net[n]) roots.push_back(sets_.find(i));
      std::sort(roots.begin(), roots.end());
      roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
      if (roots.size() > 1) {
        report_.unconnected += roots.size() - 1;
        note(fmt::format("Unconnected: net {} is in {} pieces", nets_[n]->net_name.str(), roots.size()));
      }
    }
  }

  // The outline (the board's rectangle when it has none): every wire and via wholly inside it.
  void check_outline() {
    std::vector<P> outline;
    for (const FloatVec2& p : problem_.outline) outline.push_back({p.x, p.y});
    if (outline.size() < 3) {
      const double hx = problem_.size.x / 2.0, hy = problem_.size.y / 2.0;
      const double cx = problem_.center.x, cy = problem_.center.y;
      outline = {{cx - hx, cy - hy}, {cx + hx, cy - hy}, {cx + hx, cy + hy}, {cx - hx, cy + hy}};
    }
    for (std::size_t i = first_copper_; i < items_.size(); ++i) {
      const Item& item = items_[i];
      if (item.users) continue;
      bool inside = std::all_of(item.core.begin(), item.core.end(), [&](P p) { return inside_polygon(outline, p); });
      for (std::size_t k = 0; k < outline.size() && inside; ++k) {
        const P a = outline[k];
        const P b = outline[(k + 1) % outline.size()];
        double d = std::numeric_limits<double>::infinity();
        for_each_edge(item.core, [&](P p, P q) { d = std::min(d, segment_segment(p, q, a, b)); });
        inside = d >= item.radius - tolerance_;
      }
      if (!inside) {
        ++report_.outline_faults;
        note(fmt::format("Outside the board: {}", item.label));
      }
    }
  }

  // Every wire and via the router added against the keepouts that bind it: its copper must keep
  // its net's clearance from them.
  void check_keepouts() {
    struct Area {
      const Keepout* keepout;
      Item piece;
    };
    std::vector<Area> areas;
    for (const Keepout& keepout : problem_.keepouts) {
      for (const KeepoutPiece& piece : keepout.pieces) {
        Item item;
        for (const FloatVec2& p : piece.core) item.core.push_back({p.x, p.y});
        if (item.core.empty()) continue;
        item.radius = piece.radius;
        item.kind = Kind::Keepout;
        set_bounds(item);
        areas.push_back(Area{&keepout, std::move(item)});
      }
    }
    if (areas.empty()) return;
    for (std::size_t i = first_copper_; i < items_.size(); ++i) {
      const Item& item = items_[i];
      if (item.users) continue;
      double worst = std::numeric_limits<double>::infinity();
      for (const Area& area : areas) {
        const Keepout& keepout = *area.keepout;
        if (item.kind == Kind::Via ? !keepout.binds_vias() : !keepout.binds_wires()) continue;
        if (item.kind == Kind::Wire && keepout.layer &&
            (item.layers & (1ull << std::min<std::size_t>(*keepout.layer, 63))) == 0) {
          continue;
        }
        const Item& k = area.piece;
        const double reach = item.clearance + tolerance_;
        if (k.min_x > item.max_x + reach || item.min_x > k.max_x + reach || k.min_y > item.max_y + reach ||
            item.min_y > k.max_y + reach) {
          continue;
        }
        worst = std::min(worst, distance(item, k));
      }
      if (worst < item.clearance - tolerance_) {
        ++report_.keepout_faults;
        note(fmt::format("Keepout: {} is {:.4f} mm from a keepout, {:.4f} mm required", item.label, worst,
                         item.clearance));
      }
    }
  }

  void push(Item item) {
    set_bounds(item);
    max_clearance_ = std::max(max_clearance_, item.clearance);
    items_.push_back(std::move(item));
    sets_.add();
  }

  static long long key(double v) { return std::llround(v * 1e4); }
  static std::array<long long, 4> segment_key(FloatVec2 a, FloatVec2 b) {
    std::array<long long, 4> k{key(a.x), key(a.y), key(b.x), key(b.y)};
    if (std::make_pair(k[2], k[3]) < std::make_pair(k[0], k[1])) k = {k[2], k[3], k[0], k[1]};
    return k;
  }

  const PcbProblem& problem_;
  double tolerance_;
  std::size_t max_listed_;
  std::unordered_map<std::string, std::int64_t> net_index_;
  std::vector<const NetInfo*> nets_;
  std::vector<Item> items_;
  std::size_t first_copper_ = 0;
  double max_clearance_ = 0.0;
  DisjointSets sets_{0};
  WiringReport report_;
};

}  // namespace

WiringReport check_wiring(const PcbProblem& problem, const Wiring& wiring, double tolerance, std::size_t max_listed) {
  return WiringChecker(problem, tolerance, max_listed).run(wiring);
}

}  // namespace corvane
