#include "dsn/board_layout.h"

#include "geometry/triangulate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>

namespace corvane {
namespace {

constexpr float kMicrometresPerMillimetre = 1000.0f;
constexpr float kRadiansPerDegree = static_cast<float>(std::numbers::pi / 180.0);

// The summed distance of the vertices to the w × h rounded rectangle with corner radius r centred
// on the origin. All in 32-bit floats.
float fit_error(const std::vector<DsnPoint>& vertices, float w, float h, float r) {
  const float hx = w / 2.0f - r;
  const float hy = h / 2.0f - r;
  float sum = 0.0f;
  for (const DsnPoint& v : vertices) {
    const float ax = std::fabs(v.x);
    const float ay = std::fabs(v.y);
    float e;
    if (ax > hx && ay > hy) {
      const float dx = ax - hx;
      const float dy = ay - hy;
      e = std::fabs(std::sqrt(dx * dx + dy * dy) - r);  // distance to the corner arc
    } else if (ax > hx) {
      e = std::fabs(ax - hx);
    } else if (ay > hy) {
      e = std::fabs(ay - hy);
    } else {
      e = std::fmin(std::fmin(std::fabs(v.x - hx), std::fabs(v.x + hx)),
                    std::fmin(std::fabs(v.y - hy), std::fabs(v.y + hy)));
    }
    sum += e;
  }
  return sum;
}

struct Box {
  float min_x, min_y, max_x, max_y;
};

// Bounding box of the points starting from `start` for the minima and −start for the maxima; NaN
// coordinates are skipped.
Box bounding_box(const std::vector<DsnPoint>& points, float start) {
  Box b{start, start, -start, -start};
  for (const DsnPoint& p : points) {
    b.min_x = std::fmin(b.min_x, p.x);
    b.min_y = std::fmin(b.min_y, p.y);
    b.max_x = std::fmax(b.max_x, p.x);
    b.max_y = std::fmax(b.max_y, p.y);
  }
  return b;
}

// A padstack shape in the pin's own frame: the pad outline, where its centre lies and at which
// angle its x axis runs (degrees), all in design units except the outline.
struct LocalShape {
  PadShape shape;
  DsnPoint centre;
  float angle = 0.0f;
};

// The largest corner radius (at most `radius`) that keeps every vertex inside the w × h rounded
// rectangle centred on the origin; a fitted radius must never cut a corner the pad has.
float containing_radius(const std::vector<DsnPoint>& vertices, float w, float h, float radius) {
  constexpr float kTolerance = 0.5f;  // half a micrometre: the polygon's own rounding
  const auto inside = [&](float r) {
    const float hx = w / 2.0f - r;
    const float hy = h / 2.0f - r;
    for (const DsnPoint& v : vertices) {
      const float dx = std::fabs(v.x) - hx;
      const float dy = std::fabs(v.y) - hy;
      if (dx > 0.0f && dy > 0.0f && std::sqrt(dx * dx + dy * dy) > r + kTolerance) return false;
    }
    return true;
  };
  if (inside(radius)) return radius;
  float lo = 0.0f;
  float hi = radius;
  for (int i = 0; i < 40; ++i) {
    const float mid = (lo + hi) / 2.0f;
    (inside(mid) ? lo : hi) = mid;
  }
  return lo;
}

std::expected<LocalShape, std::string> local_shape(const DsnShape& shape) {
  if (const auto* c = std::get_if<DsnCircle>(&shape)) {
    return LocalShape{PadCircle{c->diameter / kMicrometresPerMillimetre}, {c->x, c->y}};
  }
  if (const auto* r = std::get_if<DsnRect>(&shape)) {
    // The rect's own corners: KiCad writes offset pads as rects off the pin centre.
    return LocalShape{PadRectangle{std::fabs(r->x_max - r->x_min) / kMicrometresPerMillimetre,
                                   std::fabs(r->y_max - r->y_min) / kMicrometresPerMillimetre},
                      {(r->x_min + r->x_max) * 0.5f, (r->y_min + r->y_max) * 0.5f}};
  }
  if (const auto* path = std::get_if<DsnPath>(&shape)) {
    // An oval pad: the path's points swept by a disc of the aperture width. Two distinct points
    // give a stadium (a rounded rectangle of radius half the aperture) along their segment; a
    // longer polyline is covered by its bounding box grown by half the aperture.
    const float a = path->aperture_width;
    if (path->points.empty()) return LocalShape{PadCircle{a / kMicrometresPerMillimetre}, {0.0f, 0.0f}};
    const DsnPoint p0 = path->points.front();
    if (path->points.size() == 2 || std::all_of(path->points.begin(), path->points.end(),
                                                [&](const DsnPoint& p) { return p == p0; })) {
      const DsnPoint p1 = path->points.size() == 2 ? path->points[1] : p0;
      const float dx = p1.x - p0.x;
      const float dy = p1.y - p0.y;
      const float length = std::sqrt(dx * dx + dy * dy);
      const DsnPoint centre{(p0.x + p1.x) * 0.5f, (p0.y + p1.y) * 0.5f};
      if (length == 0.0f) return LocalShape{PadCircle{a / kMicrometresPerMillimetre}, centre};
      const float angle = std::atan2(dy, dx) / kRadiansPerDegree;
      return LocalShape{PadRoundRect{(length + a) / kMicrometresPerMillimetre, a / kMicrometresPerMillimetre,
                                     a * 0.5f / kMicrometresPerMillimetre},
                        centre, angle};
    }
    const Box b = bounding_box(path->points, std::numeric_limits<float>::infinity());
    return LocalShape{PadRoundRect{(b.max_x - b.min_x + a) / kMicrometresPerMillimetre,
                                   (b.max_y - b.min_y + a) / kMicrometresPerMillimetre, a * 0.5f / kMicrometresPerMillimetre},
                      {(b.min_x + b.max_x) * 0.5f, (b.min_y + b.max_y) * 0.5f}};
  }
  const auto& polygon = std::get<DsnPolygon>(shape);
  if (polygon.vertices.size() < 3) return std::unexpected("Polygon must have at least 3 vertices");
  const Box b = bounding_box(polygon.vertices, std::numeric_limits<float>::infinity());
  const DsnPoint centre{(b.min_x + b.max_x) * 0.5f, (b.min_y + b.max_y) * 0.5f};
  std::vector<DsnPoint> centred = polygon.vertices;
  for (DsnPoint& v : centred) v = {v.x - centre.x, v.y - centre.y};
  const float w = b.max_x - b.min_x;
  const float h = b.max_y - b.min_y;
  const float radius = containing_radius(centred, w, h, fit_corner_radius(centred));
  // The aperture sweeps the outline: every side grows by half of it.
  const float grow = polygon.aperture_width * 0.5f;
  return LocalShape{PadRoundRect{(w + 2.0f * grow) / kMicrometresPerMillimetre, (h + 2.0f * grow) / kMicrometresPerMillimetre,
                                 (radius + grow) / kMicrometresPerMillimetre},
                    centre};
}

// The copper side of a single-layer padstack: the layer its shape names (the first layer unless
// it names the last), mirrored for a part placed on the back.
PadLayer pad_layer(const DsnPadstack& padstack, const std::vector<std::string>& layers, PlacementLayer side) {
  if (padstack.multi_layer) return PadLayer::Both;
  const bool named_last = layers.size() > 1 && padstack.layer == layers.back();
  const bool on_back = named_last != (side == PlacementLayer::Back);
  return on_back ? PadLayer::Back : PadLayer::Front;
}

// Every pin of every placed component, by pad name ("U1-5"); a repeated name keeps the last pad.
// Clearances are left at 0: they depend on the net that lists the pad.
//
// Placed as KiCad reads the file: a pad-local point is turned by the pin's rotation, moved to the
// pin, mirrored (x → −x) when the part sits on the back (KiCad writes back-side images as seen
// from the front), turned by the placement rotation and moved to the placement. The pad's
// position is the centre of its copper, which need not be the pin.
std::expected<OrderedMap<std::string, Pad>, std::string> board_pads(const DsnDesign& design) {
  OrderedMap<std::string, Pad> pads;
  for (const DsnComponent& component : design.placement) {
    const DsnImage* image = design.library.images.find(component.name);
    if (image == nullptr) return std::unexpected("Image not found: " + component.name);
    for (const DsnPlace& place : component.places) {
      const float theta = place.rotation * kRadiansPerDegree;
      const float cos_t = std::cos(theta);
      const float sin_t = std::sin(theta);
      const bool back = place.side == PlacementLayer::Back;
      for (const auto& [number, pin] : image->pins) {
        const DsnPadstack* padstack = design.library.padstacks.find(pin.padstack);
        if (padstack == nullptr) return std::unexpected("Pad stack not found: " + pin.padstack);
        auto local = local_shape(padstack->shape);
        if (!local) return std::unexpected(std::move(local.error()));
        float x = pin.x;
        float y = pin.y;
        if (local->centre.x != 0.0f || local->centre.y != 0.0f) {
          const float pin_theta = pin.rotation * kRadiansPerDegree;
          const float c = std::cos(pin_theta);
          const float s = std::sin(pin_theta);
          x += local->centre.x * c - local->centre.y * s;
          y += local->centre.x * s + local->centre.y * c;
        }
        if (back) x = -x;
        const FloatVec2 position =
            FloatVec2{x * cos_t - y * sin_t + place.x, x * sin_t + y * cos_t + place.y} / kMicrometresPerMillimetre;
        // Every pad outline is symmetric under a half turn, so a mirrored angle is its negation.
        const float own_angle = pin.rotation + local->angle;
        const float rotation = back ? place.rotation - own_angle : own_angle + place.rotation;
        std::string name = place.reference + "-" + pin.number;
        pads.insert_or_assign(name, Pad{name, local->shape, position, rotation, 0.0f,
                                        pad_layer(*padstack, design.structure.layers, place.side)});
      }
    }
  }
  return pads;
}

std::string pad_name(const DsnPinRef& ref) { return ref.component + "-" + ref.pin; }

// A design-unit point of a keepout's own frame to board millimetres.
struct Placement {
  float cos_t = 1.0f;
  float sin_t = 0.0f;
  float x = 0.0f;
  float y = 0.0f;
  bool back = false;

  FloatVec2 operator()(DsnPoint p) const {
    const float px = back ? -p.x : p.x;
    return FloatVec2{px * cos_t - p.y * sin_t + x, px * sin_t + p.y * cos_t + y} / kMicrometresPerMillimetre;
  }
};

// The layer a keepout's shape names: its index, the outer layers swapped on a back-side part;
// none for `signal` or a name that is no copper layer (every copper layer, as a checker reads it).
std::optional<std::size_t> keepout_layer(const std::string& name, const std::vector<std::string>& layers, bool back) {
  const auto it = std::find(layers.begin(), layers.end(), name);
  if (it == layers.end()) return std::nullopt;
  const auto index = static_cast<std::size_t>(it - layers.begin());
  if (back && layers.size() > 1 && (index == 0 || index + 1 == layers.size())) return layers.size() - 1 - index;
  return index;
}

// The pieces of a path swept by `radius`: a segment per pair of points, or the single point.
void add_path_pieces(std::vector<KeepoutPiece>& pieces, const std::vector<FloatVec2>& points, float radius, bool closed) {
  if (points.size() == 1) pieces.push_back(KeepoutPiece{{points[0]}, radius});
  for (std::size_t i = 0; i + 1 < points.size(); ++i) pieces.push_back(KeepoutPiece{{points[i], points[i + 1]}, radius});
  if (closed && points.size() > 2) pieces.push_back(KeepoutPiece{{points.back(), points.front()}, radius});
}

Keepout place_keepout(const DsnKeepout& dsn, const Placement& at, const std::vector<std::string>& layers) {
  Keepout out;
  out.kind = dsn.kind;
  out.layer = keepout_layer(dsn.layer, layers, at.back);
  if (const auto* c = std::get_if<DsnCircle>(&dsn.shape)) {
    out.pieces.push_back(KeepoutPiece{{at({c->x, c->y})}, c->diameter * 0.5f / kMicrometresPerMillimetre});
  } else if (const auto* r = std::get_if<DsnRect>(&dsn.shape)) {
    out.outline = {at({r->x_min, r->y_min}), at({r->x_max, r->y_min}), at({r->x_max, r->y_max}), at({r->x_min, r->y_max})};
    out.pieces.push_back(KeepoutPiece{out.outline, 0.0f});
  } else if (const auto* path = std::get_if<DsnPath>(&dsn.shape)) {
    std::vector<FloatVec2> points;
    for (const DsnPoint& p : path->points) points.push_back(at(p));
    // A path of no width still bars copper from crossing it (a micrometre, as a checker draws it).
    const float radius = std::fmax(path->aperture_width, 1.0f) * 0.5f / kMicrometresPerMillimetre;
    add_path_pieces(out.pieces, points, radius, false);
  } else {
    const auto& polygon = std::get<DsnPolygon>(dsn.shape);
    for (const DsnPoint& p : polygon.vertices) out.outline.push_back(at(p));
    for (const Triangle& t : triangulate(out.outline)) out.pieces.push_back(KeepoutPiece{{t[0], t[1], t[2]}, 0.0f});
    if (polygon.aperture_width > 0.0f) {
      add_path_pieces(out.pieces, out.outline, polygon.aperture_width * 0.5f / kMicrometresPerMillimetre, true);
    }
  }
  return out;
}

// The structure's keepouts, then those of every placed image in placement order.
std::vector<Keepout> board_keepouts(const DsnDesign& design) {
  std::vector<Keepout> keepouts;
  const std::vector<std::string>& layers = design.structure.layers;
  for (const DsnKeepout& k : design.structure.keepouts) keepouts.push_back(place_keepout(k, Placement{}, layers));
  for (const DsnComponent& component : design.placement) {
    const DsnImage* image = design.library.images.find(component.name);
    if (image == nullptr || image->keepouts.empty()) continue;
    for (const DsnPlace& place : component.places) {
      const float theta = place.rotation * kRadiansPerDegree;
      const Placement at{std::cos(theta), std::sin(theta), place.x, place.y, place.side == PlacementLayer::Back};
      for (const DsnKeepout& k : image->keepouts) keepouts.push_back(place_keepout(k, at, layers));
    }
  }
  return keepouts;
}

// The design's own wiring in board millimetres.
Wiring board_prerouted(const DsnDesign& design) {
  Wiring out;
  const std::vector<std::string>& layers = design.structure.layers;
  for (const DsnWire& wire : design.wiring.wires) {
    const auto it = std::find(layers.begin(), layers.end(), wire.layer);
    if (it == layers.end()) continue;
    WiringWire w;
    w.net = wire.net;
    w.layer = static_cast<std::size_t>(it - layers.begin());
    w.width = wire.width / kMicrometresPerMillimetre;
    for (const DsnPoint& p : wire.points) w.points.push_back(FloatVec2{p.x, p.y} / kMicrometresPerMillimetre);
    w.locked = wire.locked();
    out.wires.push_back(std::move(w));
  }
  for (const DsnWiringVia& via : design.wiring.vias) {
    const DsnPadstack* padstack = design.library.padstacks.find(via.padstack);
    if (padstack == nullptr) continue;
    float diameter = 0.0f;
    if (const std::optional<float> round = round_shape_diameter(padstack->shape)) {
      diameter = *round;
    } else if (const auto* r = std::get_if<DsnRect>(&padstack->shape)) {
      diameter = std::fmax(std::fabs(r->x_max - r->x_min), std::fabs(r->y_max - r->y_min));
    } else if (const auto* p = std::get_if<DsnPolygon>(&padstack->shape)) {
      const Box b = bounding_box(p->vertices, std::numeric_limits<float>::infinity());
      diameter = std::fmax(b.max_x - b.min_x, b.max_y - b.min_y) + p->aperture_width;
    }
    out.vias.push_back(WiringVia{via.net, FloatVec2{via.position.x, via.position.y} / kMicrometresPerMillimetre,
                                 diameter / kMicrometresPerMillimetre, via.locked()});
  }
  return out;
}


}  // namespace

float fit_corner_radius(const std::vector<DsnPoint>& vertices) {
  const Box b = bounding_box(vertices, std::numeric_limits<float>::infinity());
  const float w = b.max_x - b.min_x;
  const float h = b.max_y - b.min_y;
  constexpr float k = 0.381966f;
  float lo = 0.0f;
  float hi = std::fmin(w, h) / 2.0f;  // fmin: when one side is NaN, the other
  float c = lo + k * (hi - lo);
  float d = hi - k * (hi - lo);
  float error_c = fit_error(vertices, w, h, c);
  float error_d = fit_error(vertices, w, h, d);
  for (int i = 0; i < 100; ++i) {
    if (error_c < error_d) {
      hi = d;
      d = c;
      error_d = error_c;
      c = lo + k * (hi - lo);
      error_c = fit_error(vertices, w, h, c);
    } else {
      lo = c;
      c = d;
      error_c = error_d;
      d = hi - k * (hi - lo);
      error_d = fit_error(vertices, w, h, d);
    }
  }
  return (lo + hi) / 2.0f;
}

std::expected<BoardLayout, std::string> parse_to_display(const DsnDesign& design) {
  if (design.resolution.unit != "um") return std::unexpected("Unsupported unit: " + design.resolution.unit);

  BoardLayout layout;
  const Box box = bounding_box(design.structure.boundary, std::numeric_limits<float>::max());
  layout.center = FloatVec2{(box.min_x + box.max_x) * 0.5f, (box.min_y + box.max_y) * 0.5f} / kMicrometresPerMillimetre;
  layout.size = FloatVec2{(box.max_x - box.min_x) / kMicrometresPerMillimetre,
                          (box.max_y - box.min_y) / kMicrometresPerMillimetre};

  const std::size_t num_layers = design.structure.layers.size();
  if (num_layers == 0 || num_layers % 2 != 0) {
    return std::unexpected(fmt::format("Invalid number of layers: {}, must be even and greater than 0", num_layers));
  }
  layout.num_layers = num_layers;

  // Net → class; a net listed by two classes keeps the later class (file order of classes).
  OrderedMap<std::string, const DsnNetClass*> net_class;
  for (const auto& [class_name, net_class_def] : design.network.classes) {
    for (const std::string& net : net_class_def.net_names) net_class.insert_or_assign(net, &net_class_def);
  }

  OrderedMap<std::string, float> via_diameter;
  for (const auto& [net, cls] : net_class) {
    const DsnPadstack* via = design.library.padstacks.find(cls->via_name);
    if (via == nullptr) return std::unexpected("Via '" + cls->via_name + "' not found for net '" + net + "'");
    const std::optional<float> diameter = round_shape_diameter(via->shape);
    if (!diameter) return std::unexpected("Invalid via '" + cls->via_name + "' for net '" + net + "': not circular");
    via_diameter.insert_or_assign(net, *diameter / kMicrometresPerMillimetre);
  }

  // A pad shared by several nets carries the clearance of the last of them in file order. The
  // last net listing each pad name is found in one pass, instead of scanning the later nets again
  // for every net.
  const std::vector<DsnNet>& nets = design.network.nets;
  OrderedMap<std::string, std::size_t> last_listing_net;
  for (std::size_t i = 0; i < nets.size(); ++i) {
    for (const DsnPinRef& ref : nets[i].pins) last_listing_net.insert_or_assign(pad_name(ref), i);
  }

  // Built when the first net is reached, so a design without nets never looks at images.
  std::optional<OrderedMap<std::string, Pad>> pads;
  for (const DsnNet& net : nets) {
    const DsnNetClass* const* cls = net_class.find(net.name);
    if (cls == nullptr) return std::unexpected("Net '" + net.name + "' doesn't belong to any netclass");
    if (!pads) {
      auto built = board_pads(design);
      if (!built) return std::unexpected(std::move(built.error()));
      pads = std::move(*built);
    }

    NetLayout net_layout;
    net_layout.net_name = NetName(net.name);
    net_layout.pads.reserve(net.pins.size());
    for (const DsnPinRef& ref : net.pins) {
      const std::string name = pad_name(ref);
      const Pad* pad = pads->find(name);
      if (pad == nullptr) return std::unexpected("Pad " + name + " not found");
      const DsnNet& last = nets[*last_listing_net.find(name)];
      const DsnNetClass* const* last_class = net_class.find(last.name);
      Pad placed = *pad;
      placed.clearance = last_class == nullptr ? 0.0f : (*last_class)->clearance / kMicrometresPerMillimetre;
      net_layout.pads.push_back(std::move(placed));
    }
    net_layout.class_name = (*cls)->name;
    net_layout.trace_width = (*cls)->width / kMicrometresPerMillimetre;
    net_layout.clearance = (*cls)->clearance / kMicrometresPerMillimetre;
    net_layout.via_diameter = *via_diameter.find(net.name);
    const NetName key = net_layout.net_name;  // the value is moved before the key is read
    layout.nets.insert_or_assign(key, std::move(net_layout));
  }

  // Pins that no net lists are copper all the same: obstacles to every net, at the board's
  // default clearance.
  if (pads) {
    for (const auto& [name, pad] : *pads) {
      if (last_listing_net.find(name) != nullptr) continue;
      Pad unconnected = pad;
      unconnected.clearance = design.structure.default_clearance / kMicrometresPerMillimetre;
      layout.unconnected_pads.push_back(std::move(unconnected));
    }
  }
  layout.keepouts = board_keepouts(design);
  layout.prerouted = board_prerouted(design);
  layout.outline.reserve(design.structure.boundary.size());
  for (const DsnPoint& p : design.structure.boundary) {
    layout.outline.push_back(FloatVec2{p.x, p.y} / kMicrometresPerMillimetre);
  }
  return layout;
}

}  // namespace corvane
