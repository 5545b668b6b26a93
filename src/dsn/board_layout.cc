#include "dsn/board_layout.h"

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

std::expected<PadShape, std::string> pad_shape(const DsnShape& shape) {
  if (const auto* c = std::get_if<DsnCircle>(&shape)) {
    return PadCircle{c->diameter / kMicrometresPerMillimetre};
  }
  if (const auto* r = std::get_if<DsnRect>(&shape)) {
    // Centred on the pad whatever the rect's own centre.
    return PadRectangle{(r->x_max - r->x_min) / kMicrometresPerMillimetre,
                        (r->y_max - r->y_min) / kMicrometresPerMillimetre};
  }
  const auto& polygon = std::get<DsnPolygon>(shape);
  if (polygon.vertices.size() < 3) return std::unexpected("Polygon must have at least 3 vertices");
  const Box b = bounding_box(polygon.vertices, std::numeric_limits<float>::infinity());
  return PadRoundRect{(b.max_x - b.min_x) / kMicrometresPerMillimetre, (b.max_y - b.min_y) / kMicrometresPerMillimetre,
                      fit_corner_radius(polygon.vertices) / kMicrometresPerMillimetre};
}

// Every pin of every placed component, by pad name ("U1-5"); a repeated name keeps the last pad.
// Clearances are left at 0: they depend on the net that lists the pad.
std::expected<OrderedMap<std::string, Pad>, std::string> board_pads(const DsnDesign& design) {
  OrderedMap<std::string, Pad> pads;
  for (const DsnComponent& component : design.placement) {
    const DsnImage* image = design.library.images.find(component.name);
    if (image == nullptr) return std::unexpected("Image not found: " + component.name);
    for (const DsnPlace& place : component.places) {
      const float theta = place.rotation * kRadiansPerDegree;
      const float cos_t = std::cos(theta);
      const float sin_t = std::sin(theta);
      for (const auto& [number, pin] : image->pins) {
        const DsnPadstack* padstack = design.library.padstacks.find(pin.padstack);
        if (padstack == nullptr) return std::unexpected("Pad stack not found: " + pin.padstack);
        auto shape = pad_shape(padstack->shape);
        if (!shape) return std::unexpected(std::move(shape.error()));
        // Components on the back side are not mirrored.
        const FloatVec2 position = FloatVec2{pin.x * cos_t - pin.y * sin_t + place.x,
                                             pin.x * sin_t + pin.y * cos_t + place.y} /
                                   kMicrometresPerMillimetre;
        const PadLayer layer = padstack->multi_layer                    ? PadLayer::Both
                               : place.side == PlacementLayer::Front ? PadLayer::Front
                                                                     : PadLayer::Back;
        std::string name = place.reference + "-" + pin.number;
        pads.insert_or_assign(name, Pad{name, *shape, position, pin.rotation + place.rotation, 0.0f, layer});
      }
    }
  }
  return pads;
}

std::string pad_name(const DsnPinRef& ref) { return ref.component + "-" + ref.pin; }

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
    const auto* circle = std::get_if<DsnCircle>(&via->shape);
    if (circle == nullptr) {
      return std::unexpected("Invalid via '" + cls->via_name + "' for net '" + net + "': not circular");
    }
    via_diameter.insert_or_assign(net, circle->diameter / kMicrometresPerMillimetre);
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
  return layout;
}

}  // namespace corvane
