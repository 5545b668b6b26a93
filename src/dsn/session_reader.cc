/*
 * Parses session text into one expression tree, then walks from the session scope through routes
 * to its resolution, library_out and network_out scopes to fill a Wiring. The scale, the layer
 * indices and the via diameters must be ready before the nets are walked, because each wire and
 * via is resolved against them on the spot. The first problem found ends the read with an error,
 * and the wiring gathered so far is dropped.
 */
#include "dsn/session_reader.h"

#include <optional>
#include <sstream>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "dsn/sexpr.h"
#include "util/float_text.h"

namespace corvane {
namespace {

using Items = SExpr::List;

// Gives null for an atom, an empty list and a list that starts with another list, so callers can
// pass any item without checking its kind. A non-null result also proves that `e` is a list, which
// is why callers then dereference as_list() directly.
const std::string* head_of(const SExpr& e) {
  const Items* items = e.as_list();
  if (items == nullptr || items->empty()) return nullptr;
  return (*items)[0].as_atom();
}

// The first child list of `scope` whose head is `name`.
const Items* child(const Items& scope, std::string_view name) {
  for (const SExpr& e : scope) {
    const std::string* head = head_of(e);
    if (head != nullptr && *head == name) return e.as_list();
  }
  return nullptr;
}

std::expected<double, std::string> number(const Items& items, std::size_t index, std::string_view what) {
  // The bounds check must come first, as it keeps the index from being used past the end. A list
  // in this position counts as missing.
  if (index >= items.size() || items[index].as_atom() == nullptr) return std::unexpected(fmt::format("Missing {}", what));
  const auto value = parse_float32(*items[index].as_atom());
  if (!value) return std::unexpected(fmt::format("Invalid {}: {}", what, value.error()));
  return *value;
}

// Millimetres per unit of a resolution scope `(resolution UNIT VALUE)`.
std::expected<double, std::string> millimetres_per_unit(const Items* resolution) {
  if (resolution == nullptr) return std::unexpected("Session routes have no resolution");
  // Three items: the head, the unit and the value.
  if (resolution->size() < 3 || (*resolution)[1].as_atom() == nullptr) {
    return std::unexpected("Session resolution must name a unit and a value");
  }
  static constexpr std::pair<std::string_view, double> kUnits[] = {
      {"um", 0.001}, {"mm", 1.0}, {"cm", 10.0}, {"mil", 0.0254}, {"inch", 25.4}};
  const std::string& unit = *(*resolution)[1].as_atom();
  auto value = number(*resolution, 2, "resolution value");
  if (!value) return std::unexpected(value.error());
  // Written as a negated comparison so that NaN is refused too; `*value <= 0.0` would let it
  // through to the division.
  if (!(*value > 0.0)) return std::unexpected("Session resolution value must be positive");
  for (const auto& [name, mm] : kUnits) {
    // With `um 10` one unit is 0.001 / 10 = 0.0001 mm.
    if (unit == name) return mm / *value;
  }
  return std::unexpected("Unknown session resolution unit: " + unit);
}

}  // namespace

std::expected<Wiring, std::string> read_session_wiring(std::string_view session_text, const DsnDesign& design) {
  std::ostringstream warnings;
  auto tree = parse_sexpr(session_text, warnings);
  if (!tree) return std::unexpected("Session does not read: " + tree.error());
  // Parsing can succeed and still leave warnings, for example when the session closes right after
  // its name and more text follows. Any warning ends the read.
  if (!warnings.str().empty()) {
    return std::unexpected("Session text is not one balanced expression: " + warnings.str());
  }
  const std::string* top = head_of(*tree);
  if (top == nullptr || *top != "session") return std::unexpected("Session text does not start with (session");
  const Items* routes = child(*tree->as_list(), "routes");
  if (routes == nullptr) return std::unexpected("Session is missing the routes section");
  auto scale = millimetres_per_unit(child(*routes, "resolution"));
  if (!scale) return std::unexpected(scale.error());

  std::unordered_map<std::string, std::size_t> layer_index;
  // emplace keeps the first index if a layer name occurs twice.
  for (std::size_t i = 0; i < design.structure.layers.size(); ++i) layer_index.emplace(design.structure.layers[i], i);

  // Via sizes: the session's own padstacks first, then the design's.
  std::unordered_map<std::string, double> via_diameter;
  if (const Items* library = child(*routes, "library_out")) {
    for (const SExpr& e : *library) {
      const std::string* head = head_of(e);
      if (head == nullptr || *head != "padstack") continue;
      const Items& padstack = *e.as_list();
      if (padstack.size() < 2 || padstack[1].as_atom() == nullptr) return std::unexpected("Padstack without a name");
      // Only the first shape is looked at, so a padstack with one circle per layer takes its
      // diameter from the first one listed.
      const Items* shape = child(padstack, "shape");
      const Items* circle = shape != nullptr && shape->size() > 1 ? (*shape)[1].as_list() : nullptr;
      if (circle == nullptr || head_of((*shape)[1]) == nullptr || *head_of((*shape)[1]) != "circle") {
        return std::unexpected("Via padstack " + *padstack[1].as_atom() + " is not a circle");
      }
      // Item 2 follows the head and the layer: 800 at `um 1` is stored as 0.8 mm.
      auto d = number(*circle, 2, "via diameter");
      if (!d) return std::unexpected(d.error());
      via_diameter.emplace(*padstack[1].as_atom(), *d * *scale);
    }
  }

  Wiring wiring;
  const Items* network = child(*routes, "network_out");
  if (network == nullptr) return wiring;  // nothing routed
  for (const SExpr& net_expr : *network) {
    const std::string* net_head = head_of(net_expr);
    if (net_head == nullptr || *net_head != "net") continue;
    const Items& net = *net_expr.as_list();
    if (net.size() < 2 || net[1].as_atom() == nullptr) return std::unexpected("Net without a name in the session");
    const GluedWord name = glued_word(net, 1);
    const std::string& net_name = name.text;
    // The name can take up more than one item, as when it holds bare quotes, so the net's contents
    // start at name.end and not at a fixed 2.
    for (std::size_t i = name.end; i < net.size(); ++i) {
      const std::string* head = head_of(net[i]);
      if (head == nullptr) return std::unexpected(fmt::format("Unexpected item in net {} of the session", net_name));
      const Items& item = *net[i].as_list();
      if (*head == "via") {
        if (item.size() < 4 || item[1].as_atom() == nullptr) {
          return std::unexpected(fmt::format("Via of net {} needs a padstack and a position", net_name));
        }
        const std::string& padstack = *item[1].as_atom();
        double diameter = 0.0;
        if (const auto found = via_diameter.find(padstack); found != via_diameter.end()) {
          diameter = found->second;
        } else if (const DsnPadstack* design_padstack = design.library.padstacks.find(padstack);
                   design_padstack != nullptr && round_shape_diameter(design_padstack->shape)) {
          // The session scale plays no part here: a design diameter of 600 gives 0.6 whatever
          // resolution the session states.
          diameter = *round_shape_diameter(design_padstack->shape) / 1000.0;
        } else {
          return std::unexpected(fmt::format("Via of net {} uses unknown padstack {}", net_name, padstack));
        }
        auto x = number(item, 2, "via x");
        auto y = number(item, 3, "via y");
        if (!x || !y) return std::unexpected(!x ? x.error() : y.error());
        wiring.vias.push_back({net_name, FloatVec2{static_cast<float>(*x * *scale), static_cast<float>(*y * *scale)},
                               static_cast<float>(diameter)});
      } else if (*head == "wire") {
        const Items* path = child(item, "path");
        if (path == nullptr) return std::unexpected(fmt::format("Wire of net {} has no path", net_name));
        // The head, layer, width and one x y pair make five items.
        if (path->size() < 5 || (*path)[1].as_atom() == nullptr) {
          return std::unexpected(fmt::format("Wire path of net {} needs a layer, a width and a point", net_name));
        }
        const auto layer = layer_index.find(*(*path)[1].as_atom());
        if (layer == layer_index.end()) {
          return std::unexpected(fmt::format("Wire of net {} is on unknown layer {}", net_name, *(*path)[1].as_atom()));
        }
        auto width = number(*path, 2, "wire width");
        if (!width) return std::unexpected(width.error());
        WiringWire wire{net_name, layer->second, static_cast<float>(*width * *scale), {}};
        // Points start after the width: a path of 9 items gives k = 3, 5 and 7, so three points.
        for (std::size_t k = 3; k + 1 < path->size(); k += 2) {
          auto x = number(*path, k, "wire x");
          auto y = number(*path, k + 1, "wire y");
          if (!x || !y) return std::unexpected(!x ? x.error() : y.error());
          wire.points.push_back(FloatVec2{static_cast<float>(*x * *scale), static_cast<float>(*y * *scale)});
        }
        wiring.wires.push_back(std::move(wire));
      }
    }
  }
  return wiring;
}

}  // namespace corvane
