#include "dsn/dsn_reader.h"

#include <iostream>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/float_text.h"

namespace corvane {
namespace {

using Items = SExpr::List;
template <typename T>
using Result = std::expected<T, std::string>;

// Evaluates `expr` (a Result); on failure returns its error from the enclosing function,
// otherwise moves the value into a new variable `var`.
#define DSN_TRY(var, expr)                                                  \
  auto var##_result = (expr);                                               \
  if (!var##_result) return std::unexpected(std::move(var##_result.error())); \
  auto var = std::move(*var##_result)

std::unexpected<std::string> fail(std::string message) { return std::unexpected(std::move(message)); }

// A scope's sub-item: a non-empty list with an atom head.
struct ScopeItem {
  const Items* items;
  std::string_view head;
};

// The messages a scope uses for a sub-item that is not a non-empty list with an atom head.
struct ItemMessages {
  std::string_view atom_found;  // followed by the item's debug rendering
  std::string_view empty;
  std::string_view head_is_list;
};

Result<ScopeItem> scope_item(const SExpr& e, const ItemMessages& m) {
  const Items* items = e.as_list();
  if (items == nullptr) {
    std::string message(m.atom_found);
    append_debug_string(message, e);
    return fail(std::move(message));
  }
  if (items->empty()) return fail(std::string(m.empty));
  const std::string* head = (*items)[0].as_atom();
  if (head == nullptr) return fail(std::string(m.head_is_list));
  return ScopeItem{items, *head};
}

// The atom at `index`, with the messages for a missing item and for a list.
Result<std::string_view> atom_at(const Items& items, std::size_t index, std::string_view missing,
                                 std::string_view not_atom) {
  if (index >= items.size()) return fail(std::string(missing));
  const std::string* text = items[index].as_atom();
  if (text == nullptr) return fail(std::string(not_atom));
  return std::string_view(*text);
}

// The number at `index`, with the messages for a missing item, a list, and a text that is not a
// number (`invalid` is followed by the reason).
Result<float> number_at(const Items& items, std::size_t index, std::string_view missing,
                        std::string_view not_atom, std::string_view invalid) {
  DSN_TRY(text, atom_at(items, index, missing, not_atom));
  Result<float> value = parse_float32(text);
  if (!value) return fail(std::string(invalid) + value.error());
  return *value;
}

// ---------------------------------------------------------------------------------------------
// resolution

Result<DsnResolution> parse_resolution(const Items& scope) {
  DSN_TRY(unit, atom_at(scope, 1, "Expected a second item in the resolution scope",
                        "Expected an atom as the second item in the resolution scope"));
  DSN_TRY(text, atom_at(scope, 2, "Expected a third item in the resolution scope",
                        "Expected an atom as the third item in the resolution scope"));
  Result<double> value = parse_float64(text);
  if (!value) return fail("Failed to parse resolution value: " + value.error());
  return DsnResolution{std::string(unit), *value};
}

// ---------------------------------------------------------------------------------------------
// keepouts

Result<DsnShape> parse_shape_body(const Items* shape);

bool is_keepout_head(std::string_view head) {
  return head == "keepout" || head == "via_keepout" || head == "wire_keepout";
}

// `(keepout NAME SHAPE ...)` (or via_keepout, wire_keepout): every shape of the scope is an area
// of its own. The name and other items (a clearance class, a window) are not examined.
Result<bool> append_keepouts(const ScopeItem& item, std::vector<DsnKeepout>& out) {
  const KeepoutKind kind = item.head == "via_keepout"    ? KeepoutKind::Via
                           : item.head == "wire_keepout" ? KeepoutKind::Wire
                                                         : KeepoutKind::All;
  for (std::size_t i = 1; i < item.items->size(); ++i) {
    const Items* shape = (*item.items)[i].as_list();
    if (shape == nullptr || shape->empty() || (*shape)[0].as_atom() == nullptr) continue;
    const std::string& keyword = *(*shape)[0].as_atom();
    if (keyword != "circle" && keyword != "rect" && keyword != "polygon" && keyword != "path") continue;
    DSN_TRY(parsed, parse_shape_body(shape));
    std::string layer;
    if (shape->size() > 1 && (*shape)[1].as_atom() != nullptr) layer = *(*shape)[1].as_atom();
    out.push_back(DsnKeepout{kind, std::move(layer), std::move(parsed)});
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// structure

Result<std::vector<DsnPoint>> parse_boundary(const Items& boundary) {
  if (boundary.size() < 2) return fail("Expected a second item in the boundary scope");
  const Items* path = boundary[1].as_list();
  if (path == nullptr) return fail("Expected a list as the second item in the boundary scope");
  if (path->size() < 3) return fail("Expected at least three items in the boundary list");
  // The shape keyword, the layer and the aperture width are not examined: a rectangle boundary
  // is read like a path.
  std::vector<float> coordinates;
  coordinates.reserve(path->size() - 3);
  for (std::size_t i = 3; i < path->size(); ++i) {
    const std::string* text = (*path)[i].as_atom();
    if (text == nullptr) return fail("Expected an atom in the boundary list");
    Result<float> value = parse_float32(*text);
    if (!value) return fail("Failed to parse boundary number: " + value.error());
    coordinates.push_back(*value);
  }
  if (coordinates.size() % 2 != 0) return fail("Expected an even number of items in the boundary list");
  std::vector<DsnPoint> points;
  points.reserve(coordinates.size() / 2);
  for (std::size_t i = 0; i < coordinates.size(); i += 2) points.push_back({coordinates[i], coordinates[i + 1]});
  return points;
}

Result<DsnStructure> parse_structure(const Items& scope) {
  static constexpr ItemMessages kMessages{"Expected a list in the structure scope, found: ",
                                          "Expected at least one item in the structure item",
                                          "Expected an atom as the first item in the structure item"};
  DsnStructure structure;
  bool has_boundary = false;
  for (std::size_t i = 1; i < scope.size(); ++i) {
    DSN_TRY(item, scope_item(scope[i], kMessages));
    if (item.head == "layer") {
      DSN_TRY(name, atom_at(*item.items, 1, "Expected a second item in the layer scope",
                            "Expected an atom as the second item in the layer scope"));
      structure.layers.emplace_back(name);
    } else if (item.head == "boundary") {
      DSN_TRY(points, parse_boundary(*item.items));
      structure.boundary = std::move(points);
      has_boundary = true;
    } else if (item.head == "rule") {
      // The board's default clearance: the clearance of items on no net (unused pins).
      for (std::size_t k = 1; k < item.items->size(); ++k) {
        const Items* rule = (*item.items)[k].as_list();
        if (rule == nullptr || rule->size() != 2 || (*rule)[0].as_atom() == nullptr ||
            *(*rule)[0].as_atom() != "clearance") {
          continue;
        }
        DSN_TRY(clearance, number_at(*rule, 1, "", "Clearance must be a number", "Invalid clearance: "));
        structure.default_clearance = clearance;
      }
    } else if (is_keepout_head(item.head)) {
      DSN_TRY(appended, append_keepouts(item, structure.keepouts));
      (void)appended;
    } else if (item.head == "via" || item.head == "plane") {
      // Vias come from the net classes, widths and clearances from their rules.
    } else {
      return fail("Unknown structure item: " + std::string(item.head));
    }
  }
  if (!has_boundary) return fail("Expected a boundary in the structure scope");
  return structure;
}

// ---------------------------------------------------------------------------------------------
// placement

Result<DsnPlace> parse_place(const SExpr& e) {
  const Items* place = e.as_list();
  if (place == nullptr) return fail("Expected place list, found: " + debug_string(e));
  if (place->empty()) return fail("Expected at least one item in place list");
  const std::string* head = (*place)[0].as_atom();
  if (head == nullptr) return fail("Expected 'place' as first item in place list");
  if (*head != "place") return fail("Expected 'place' as first item in place list, found: " + *head);

  DsnPlace p;
  DSN_TRY(reference, atom_at(*place, 1, "Expected reference in place list", "Expected reference to be an atom"));
  p.reference = std::string(reference);
  DSN_TRY(x, number_at(*place, 2, "Expected x position in place list", "Expected x position to be an atom",
                       "Failed to parse x position: "));
  DSN_TRY(y, number_at(*place, 3, "Expected y position in place list", "Expected y position to be an atom",
                       "Failed to parse y position: "));
  p.x = x;
  p.y = y;
  DSN_TRY(side, atom_at(*place, 4, "Expected placement layer in place list",
                        "Expected placement layer to be an atom"));
  if (side == "front") {
    p.side = PlacementLayer::Front;
  } else if (side == "back") {
    p.side = PlacementLayer::Back;
  } else {
    return fail("Unknown placement layer: " + std::string(side));
  }
  DSN_TRY(rotation, number_at(*place, 5, "Expected rotation in place list", "Expected rotation to be an atom",
                              "Failed to parse rotation: "));
  p.rotation = rotation;
  return p;
}

Result<std::vector<DsnComponent>> parse_placement(const Items& scope) {
  static constexpr ItemMessages kMessages{"Expected a list in the placement scope, found: ",
                                          "Expected at least one item in the placement item",
                                          "Expected an atom as the first item in the placement item"};
  std::vector<DsnComponent> components;
  components.reserve(scope.size() - 1);
  for (std::size_t i = 1; i < scope.size(); ++i) {
    DSN_TRY(item, scope_item(scope[i], kMessages));
    if (item.head != "component") {
      return fail("Expected 'component' as the first item in the placement item, found: " + std::string(item.head));
    }
    const Items& component = *item.items;
    DSN_TRY(name, atom_at(component, 1, "Expected component name", "Expected component name to be an atom"));
    DsnComponent c;
    c.name = std::string(name);
    c.places.reserve(component.size() - 2);
    for (std::size_t k = 2; k < component.size(); ++k) {
      DSN_TRY(place, parse_place(component[k]));
      c.places.push_back(std::move(place));
    }
    components.push_back(std::move(c));
  }
  return components;
}

// ---------------------------------------------------------------------------------------------
// library

// The shape inside `(shape SHAPE)`.
Result<DsnShape> parse_shape(const Items& shape_item) {
  if (shape_item.size() < 2) return fail("Missing shape type");
  const Items* shape = shape_item[1].as_list();
  if (shape == nullptr) return fail("Shape type must be a list");
  return parse_shape_body(shape);
}

// A shape list: `(circle LAYER ...)`, `(path ...)`, `(rect ...)` or `(polygon ...)`.
Result<DsnShape> parse_shape_body(const Items* shape) {
  if (shape->empty()) return fail("Empty shape definition");
  const std::string* keyword = (*shape)[0].as_atom();
  if (keyword == nullptr) return fail("Shape type must be an atom");

  // Item 1 of every shape is its layer, which is never read.
  if (*keyword == "circle") {
    DSN_TRY(diameter, number_at(*shape, 2, "Missing circle diameter", "Circle diameter must be a number",
                                "Invalid circle diameter: "));
    DsnCircle circle{diameter};
    // An optional centre follows the diameter (KiCad writes pad offsets so).
    if (shape->size() >= 5) {
      DSN_TRY(x, number_at(*shape, 3, "", "Circle x must be a number", "Invalid circle x: "));
      DSN_TRY(y, number_at(*shape, 4, "", "Circle y must be a number", "Invalid circle y: "));
      circle.x = x;
      circle.y = y;
    }
    return DsnShape(circle);
  }
  if (*keyword == "path") {
    DSN_TRY(width, number_at(*shape, 2, "Missing aperture width", "Aperture width must be a number",
                             "Invalid aperture width: "));
    DsnPath path{width, {}};
    // An odd last coordinate has no partner and is ignored.
    for (std::size_t k = 3; k + 1 < shape->size(); k += 2) {
      DSN_TRY(x, number_at(*shape, k, "", "Path x must be a number", "Invalid path x: "));
      DSN_TRY(y, number_at(*shape, k + 1, "", "Path y must be a number", "Invalid path y: "));
      path.points.push_back({x, y});
    }
    return DsnShape(std::move(path));
  }
  if (*keyword == "rect") {
    if (shape->size() < 6) return fail("Rect requires 4 coordinates");
    static constexpr std::string_view kNotNumber[] = {"Rect x_min must be a number", "Rect y_min must be a number",
                                                      "Rect x_max must be a number", "Rect y_max must be a number"};
    static constexpr std::string_view kInvalid[] = {"Invalid x_min: ", "Invalid y_min: ", "Invalid x_max: ",
                                                    "Invalid y_max: "};
    float v[4];
    for (std::size_t k = 0; k < 4; ++k) {
      DSN_TRY(value, number_at(*shape, 2 + k, "", kNotNumber[k], kInvalid[k]));
      v[k] = value;
    }
    return DsnShape(DsnRect{v[0], v[1], v[2], v[3]});
  }
  if (*keyword == "polygon") {
    if (shape->size() < 4) return fail("Polygon requires aperture width and vertices");
    DSN_TRY(width, number_at(*shape, 2, "", "Aperture width must be a number", "Invalid aperture width: "));
    DsnPolygon polygon;
    polygon.aperture_width = width;
    polygon.vertices.reserve((shape->size() - 3) / 2);
    // An odd last coordinate has no partner and is ignored.
    for (std::size_t k = 3; k + 1 < shape->size(); k += 2) {
      DSN_TRY(x, number_at(*shape, k, "", "Vertex x must be a number", "Invalid vertex x: "));
      DSN_TRY(y, number_at(*shape, k + 1, "", "Vertex y must be a number", "Invalid vertex y: "));
      polygon.vertices.push_back({x, y});
    }
    return DsnShape(std::move(polygon));
  }
  return fail("Unknown shape type: " + *keyword);
}

Result<DsnPadstack> parse_padstack(const Items& padstack) {
  static constexpr ItemMessages kMessages{"Expected a list in the padstack scope, found: ",
                                          "Expected at least one item in the padstack item",
                                          "Expected an atom as the first item in the padstack item"};
  DSN_TRY(name, atom_at(padstack, 1, "Expected padstack name as the second item",
                        "Expected padstack name to be an atom"));
  std::optional<DsnShape> first_shape;
  std::string layer;
  std::size_t shape_count = 0;
  for (std::size_t i = 2; i < padstack.size(); ++i) {
    DSN_TRY(item, scope_item(padstack[i], kMessages));
    if (item.head == "shape") {
      // Only the first shape is read; the others only count towards multi_layer.
      if (shape_count == 0) {
        DSN_TRY(shape, parse_shape(*item.items));
        first_shape = std::move(shape);
        const Items* inner = item.items->size() > 1 ? (*item.items)[1].as_list() : nullptr;
        if (inner != nullptr && inner->size() > 1 && (*inner)[1].as_atom() != nullptr) layer = *(*inner)[1].as_atom();
      }
      ++shape_count;
    } else if (item.head == "attach") {
    } else {
      return fail("Unknown padstack item: " + std::string(item.head));
    }
  }
  if (!first_shape) return fail("Padstack must have at least one shape");
  return DsnPadstack{std::string(name), std::move(*first_shape), shape_count > 1, std::move(layer)};
}

Result<DsnPin> parse_pin(const Items& pin) {
  DsnPin p;
  DSN_TRY(padstack, atom_at(pin, 1, "Expected pad stack name", "Pad stack name must be an atom"));
  p.padstack = std::string(padstack);
  if (pin.size() < 3) return fail("Expected pin definition");
  std::size_t index = 2;
  if (const Items* rotate = pin[2].as_list()) {
    if (rotate->empty()) return fail("Expected 'rotate' and its value in rotation definition");
    const std::string* word = (*rotate)[0].as_atom();
    if (word == nullptr) return fail("Expected rotation as the first item in rotation definition");
    if (*word != "rotate") return fail("Expected 'rotate', found: " + *word);
    DSN_TRY(rotation, number_at(*rotate, 1, "Missing rotation value in rotation definition",
                                "Rotation must be an atom", "Invalid rotation: "));
    p.rotation = rotation;
    index = 3;
  }
  DSN_TRY(number, atom_at(pin, index, "Expect pin number, but out of bound", "Pin number must be an atom"));
  p.number = std::string(number);
  DSN_TRY(x, number_at(pin, index + 1, "Expect x coordinate, but out of bound", "X coordinate must be a number",
                       "Invalid x coordinate: "));
  DSN_TRY(y, number_at(pin, index + 2, "Expect y coordinate, but out of bound", "Y coordinate must be a number",
                       "Invalid y coordinate: "));
  p.x = x;
  p.y = y;
  return p;
}

Result<DsnImage> parse_image(const Items& image) {
  static constexpr ItemMessages kMessages{"Expected a list in the image scope, found: ",
                                          "Expected at least one item in the image item",
                                          "Expected an atom as the first item in the image item"};
  DSN_TRY(name, atom_at(image, 1, "Expected image name as the second item", "Expected image name to be an atom"));
  DsnImage result;
  result.name = std::string(name);
  for (std::size_t i = 2; i < image.size(); ++i) {
    DSN_TRY(item, scope_item(image[i], kMessages));
    if (item.head == "pin") {
      DSN_TRY(pin, parse_pin(*item.items));
      std::string number = pin.number;
      result.pins.insert_or_assign(number, std::move(pin));
    } else if (is_keepout_head(item.head)) {
      DSN_TRY(appended, append_keepouts(item, result.keepouts));
      (void)appended;
    } else if (item.head == "outline") {
    } else {
      return fail("Unknown image item: " + std::string(item.head));
    }
  }
  return result;
}

Result<DsnLibrary> parse_library(const Items& scope) {
  static constexpr ItemMessages kMessages{"Expected a list in the library scope, found: ",
                                          "Expected at least one item in the library item",
                                          "Expected an atom as the first item in the library item"};
  DsnLibrary library;
  for (std::size_t i = 1; i < scope.size(); ++i) {
    DSN_TRY(item, scope_item(scope[i], kMessages));
    if (item.head == "padstack") {
      DSN_TRY(padstack, parse_padstack(*item.items));
      std::string name = padstack.name;
      library.padstacks.insert_or_assign(name, std::move(padstack));
    } else if (item.head == "image") {
      DSN_TRY(image, parse_image(*item.items));
      std::string name = image.name;
      library.images.insert_or_assign(name, std::move(image));
    } else {
      return fail("Unknown library item: " + std::string(item.head));
    }
  }
  return library;
}

// ---------------------------------------------------------------------------------------------
// network
//
// KiCad quotes a name that holds special characters and may glue the quoted part to the rest of
// the word: "Adafruit Feather"-5, U12-"D-", "/Gate Array/"A"". The S-expression reader splits such
// a word into atoms marked as glued to the one before; where a single name is expected (a net's
// name, the net names of a class, a pin reference of a net) the run of glued atoms is joined back
// into one token.

// The token that starts with the atom at `index`: its text and the index after its last atom.
// REQUIRES: items[index] is an atom.
struct Token {
  std::string text;
  std::size_t end;
};

// A name: the glued atoms joined (sexpr.h).
Token joined_name(const Items& items, std::size_t index) {
  GluedWord word = glued_word(items, index);
  return {std::move(word.text), word.end};
}

// A pin reference: like a name, but the double quotes inside bare atoms are dropped. Those are
// KiCad's quotes around a pin name with special characters (U12-"D-" reads as one bare atom).
Token joined_pin_reference(const Items& items, std::size_t index) {
  Token token{"", index};
  do {
    const SExpr& atom = items[token.end];
    const std::string& text = *atom.as_atom();
    if (atom.quoted() || text.find('"') == std::string::npos) {
      token.text += text;
    } else {
      for (const char c : text) {
        if (c != '"') token.text += c;
      }
    }
    ++token.end;
  } while (token.end < items.size() && items[token.end].is_atom() && items[token.end].glued());
  return token;
}

std::string invalid_pin_format(std::string_view text) {
  return "Invalid pin format: expected 'COMPONENT-PINNUM', got '" + std::string(text) + "'";
}

// A pin reference with more than one hyphen, to be split once the placement and the library are
// known. Its DsnPinRef holds the whole text as the component until then.
struct PendingPin {
  std::size_t net;
  std::size_t pin;
};

// `pending` receives the pins whose split must wait; their `net` is left 0 for the caller to set.
Result<DsnNet> parse_net(const Items& net, std::vector<PendingPin>& pending) {
  if (net.size() < 2) return fail("Expected net name as the second item");
  if (net[1].is_list()) return fail("Expected net name to be an atom");
  Token name = joined_name(net, 1);
  DsnNet result;
  result.name = std::move(name.text);
  if (net.size() <= name.end) return fail("Expected a pins list as the third item of net " + result.name);
  const Items* pins = net[name.end].as_list();
  if (pins == nullptr) return fail("Pins must be a list");
  if (pins->empty()) return fail("Empty pins list");
  const std::string* head = (*pins)[0].as_atom();
  if (head == nullptr) return fail("Pins list must start with 'pins'");
  if (*head != "pins") return fail("Expected 'pins', got '" + *head + "'");
  result.pins.reserve(pins->size() - 1);
  for (std::size_t i = 1; i < pins->size();) {
    if ((*pins)[i].is_list()) {
      return fail("Expected pin as atom (e.g. 'U1-5'), found: " + debug_string((*pins)[i]));
    }
    Token reference = joined_pin_reference(*pins, i);
    i = reference.end;
    const std::size_t dash = reference.text.find('-');
    if (dash == std::string::npos) return fail(invalid_pin_format(reference.text));
    if (reference.text.find('-', dash + 1) == std::string::npos) {
      result.pins.push_back({reference.text.substr(0, dash), reference.text.substr(dash + 1)});
    } else {
      pending.push_back({0, result.pins.size()});
      result.pins.push_back({std::move(reference.text), ""});
    }
  }
  return result;
}

// Splits every pending pin reference COMPONENT-PIN at one of its hyphens, so that COMPONENT "-" PIN
// is the text as written. The split taken is, in this order of preference:
//   1. one whose COMPONENT is a placed reference whose image has the pin PIN;
//   2. else one whose COMPONENT is a placed reference;
// and among several, the one with the longest COMPONENT. When no split qualifies the reference is
// rejected as malformed. Runs in time linear in the placement plus, per pending reference, its
// length times the number of its splits that name a placed reference.
std::optional<std::string> resolve_pending_pins(DsnDesign& design, const std::vector<PendingPin>& pending) {
  if (pending.empty()) return std::nullopt;
  std::unordered_multimap<std::string_view, const DsnImage*> placed;
  std::vector<bool> placed_length;  // whether some placed reference has this length
  for (const DsnComponent& component : design.placement) {
    const DsnImage* image = design.library.images.find(component.name);
    for (const DsnPlace& place : component.places) {
      placed.emplace(place.reference, image);
      if (placed_length.size() <= place.reference.size()) placed_length.resize(place.reference.size() + 1);
      placed_length[place.reference.size()] = true;
    }
  }
  for (const PendingPin& p : pending) {
    DsnPinRef& ref = design.network.nets[p.net].pins[p.pin];
    const std::string_view text = ref.component;
    std::optional<std::size_t> with_pin;
    std::optional<std::size_t> placed_only;
    for (std::size_t dash = text.rfind('-'); dash != std::string_view::npos && !with_pin;
         dash = dash == 0 ? std::string_view::npos : text.rfind('-', dash - 1)) {
      if (dash >= placed_length.size() || !placed_length[dash]) continue;
      const auto [first, last] = placed.equal_range(text.substr(0, dash));
      if (first == last) continue;
      if (!placed_only) placed_only = dash;
      const std::string pin(text.substr(dash + 1));
      for (auto it = first; it != last; ++it) {
        if (it->second != nullptr && it->second->pins.contains(pin)) with_pin = dash;
      }
    }
    const std::optional<std::size_t> dash = with_pin ? with_pin : placed_only;
    if (!dash) return invalid_pin_format(text);
    std::string pin(text.substr(*dash + 1));
    ref.component.resize(*dash);
    ref.pin = std::move(pin);
  }
  return std::nullopt;
}

// A non-empty list with an atom head, or null.
const Items* headed_list(const SExpr& e, std::string_view& head) {
  const Items* items = e.as_list();
  if (items == nullptr || items->empty()) return nullptr;
  const std::string* text = (*items)[0].as_atom();
  if (text == nullptr) return nullptr;
  head = *text;
  return items;
}

Result<DsnNetClass> parse_class(const Items& net_class) {
  DSN_TRY(name, atom_at(net_class, 1, "Expected net class name as the second item",
                        "Expected net class name to be an atom"));
  DsnNetClass result;
  result.name = std::string(name);
  std::size_t i = 2;
  while (i < net_class.size() && net_class[i].is_atom()) {
    Token net_name = joined_name(net_class, i);
    result.net_names.push_back(std::move(net_name.text));
    i = net_name.end;
  }

  std::optional<float> width;
  std::optional<float> clearance;
  for (; i < net_class.size(); ++i) {
    std::string_view head;
    const Items* item = headed_list(net_class[i], head);
    if (item == nullptr) continue;
    if (head == "rule") {
      for (std::size_t k = 1; k < item->size(); ++k) {
        std::string_view rule_head;
        const Items* rule = headed_list((*item)[k], rule_head);
        if (rule == nullptr) continue;
        if (rule_head == "width") {
          DSN_TRY(w, number_at(*rule, 1, "Missing width value", "Width must be a number", "Invalid width: "));
          width = w;
        } else if (rule_head == "clearance") {
          DSN_TRY(c, number_at(*rule, 1, "Missing clearance value", "Clearance must be a number",
                               "Invalid clearance: "));
          clearance = c;
        }
      }
    } else if (head == "circuit" && item->size() >= 2) {
      // Only the first element after the keyword is examined.
      std::string_view circuit_head;
      const Items* use_via = headed_list((*item)[1], circuit_head);
      if (use_via != nullptr && circuit_head == "use_via") {
        DSN_TRY(via, atom_at(*use_via, 1, "Missing via name in use_via", "Via name must be an atom"));
        result.via_name = std::string(via);
      }
    }
  }
  if (!width) return fail("Missing required field: width");
  if (!clearance) return fail("Missing required field: clearance");
  result.width = *width;
  result.clearance = *clearance;
  return result;
}

// The network as read, with the pin references whose split waits for the whole design.
struct NetworkRead {
  DsnNetwork network;
  std::vector<PendingPin> pending;
};

Result<NetworkRead> parse_network(const Items& scope) {
  static constexpr ItemMessages kMessages{"Expected a list in the network scope, found: ",
                                          "Expected at least one item in the network item",
                                          "Expected an atom as the first item in the network item"};
  NetworkRead read;
  DsnNetwork& network = read.network;
  for (std::size_t i = 1; i < scope.size(); ++i) {
    DSN_TRY(item, scope_item(scope[i], kMessages));
    if (item.head == "net") {
      const std::size_t first_pending = read.pending.size();
      DSN_TRY(net, parse_net(*item.items, read.pending));
      for (std::size_t k = first_pending; k < read.pending.size(); ++k) read.pending[k].net = network.nets.size();
      network.nets.push_back(std::move(net));
    } else if (item.head == "class") {
      DSN_TRY(net_class, parse_class(*item.items));
      std::string name = net_class.name;
      network.classes.insert_or_assign(name, std::move(net_class));
    } else {
      return fail("Unknown network item: " + std::string(item.head));
    }
  }
  return read;
}

#undef DSN_TRY

// ---------------------------------------------------------------------------------------------
// wiring

// `(net NAME)` and `(type WORD)` inside a wire or a via: the name (glued atoms joined) or word, or
// empty.
std::string sub_word(const Items& items, std::size_t from, std::string_view key) {
  for (std::size_t i = from; i < items.size(); ++i) {
    const Items* sub = items[i].as_list();
    if (sub == nullptr || sub->size() < 2 || (*sub)[0].as_atom() == nullptr || *(*sub)[0].as_atom() != key) continue;
    if ((*sub)[1].as_atom() == nullptr) return {};
    return joined_name(*sub, 1).text;
  }
  return {};
}

// `(wiring (wire (path LAYER WIDTH X Y ...) (net N) (type T)) (via PADSTACK X Y (net N) (type T)))`.
// A wire of another shape, or one whose path is malformed, is skipped with a warning that names it;
// so is a via without a position.
DsnWiring parse_wiring(const Items& scope, std::ostream& warnings) {
  DsnWiring wiring;
  for (std::size_t i = 1; i < scope.size(); ++i) {
    const Items* item = scope[i].as_list();
    if (item == nullptr || item->empty() || (*item)[0].as_atom() == nullptr) continue;
    const std::string& head = *(*item)[0].as_atom();
    if (head == "wire") {
      const Items* shape = item->size() > 1 ? (*item)[1].as_list() : nullptr;
      const std::string* keyword = shape != nullptr && !shape->empty() ? (*shape)[0].as_atom() : nullptr;
      DsnWire wire;
      wire.net = sub_word(*item, 2, "net");
      wire.type = sub_word(*item, 2, "type");
      bool ok = keyword != nullptr && *keyword == "path" && shape->size() >= 5 && (*shape)[1].as_atom() != nullptr;
      if (ok) {
        wire.layer = *(*shape)[1].as_atom();
        auto width = number_at(*shape, 2, "", "", "");
        ok = width.has_value();
        if (ok) wire.width = *width;
        for (std::size_t k = 3; ok && k + 1 < shape->size(); k += 2) {
          auto x = number_at(*shape, k, "", "", "");
          auto y = number_at(*shape, k + 1, "", "", "");
          ok = x && y;
          if (ok) wire.points.push_back({*x, *y});
        }
        ok = ok && !wire.points.empty();
      }
      if (!ok) {
        warnings << "Skipped a pre-routed wire that is not a path on a layer: " << debug_string(scope[i]) << "\n";
        continue;
      }
      wiring.wires.push_back(std::move(wire));
    } else if (head == "via") {
      auto padstack = atom_at(*item, 1, "", "");
      auto x = number_at(*item, 2, "", "", "");
      auto y = number_at(*item, 3, "", "", "");
      if (!padstack || !x || !y) {
        warnings << "Skipped a pre-routed via without a padstack and a position: " << debug_string(scope[i]) << "\n";
        continue;
      }
      wiring.vias.push_back(
          DsnWiringVia{std::string(*padstack), {*x, *y}, sub_word(*item, 4, "net"), sub_word(*item, 4, "type")});
    }
  }
  return wiring;
}

}  // namespace

std::expected<DsnDesign, std::string> parse_to_struct(const SExpr& tree, std::ostream& warnings) {
  const Items* root = tree.as_list();
  if (root == nullptr) return fail("Expected a list at the top level");

  std::optional<DsnResolution> resolution;
  std::optional<DsnStructure> structure;
  std::optional<std::vector<DsnComponent>> placement;
  std::optional<DsnLibrary> library;
  std::optional<NetworkRead> network;
  DsnWiring wiring;
  // Atoms of the root list (the `pcb` keyword, the file path) are never examined. A repeated
  // scope replaces the earlier one.
  for (const SExpr& e : *root) {
    const Items* scope = e.as_list();
    if (scope == nullptr) continue;
    if (scope->empty()) return fail("Expected at least one item in the outermost scope");
    const std::string* head = (*scope)[0].as_atom();
    if (head == nullptr) return fail("Expected an atom as the first item in the outermost scope");
    if (*head == "resolution") {
      auto r = parse_resolution(*scope);
      if (!r) return fail(std::move(r.error()));
      resolution = std::move(*r);
    } else if (*head == "structure") {
      auto r = parse_structure(*scope);
      if (!r) return fail(std::move(r.error()));
      structure = std::move(*r);
    } else if (*head == "placement") {
      auto r = parse_placement(*scope);
      if (!r) return fail(std::move(r.error()));
      placement = std::move(*r);
    } else if (*head == "library") {
      auto r = parse_library(*scope);
      if (!r) return fail(std::move(r.error()));
      library = std::move(*r);
    } else if (*head == "network") {
      auto r = parse_network(*scope);
      if (!r) return fail(std::move(r.error()));
      network = std::move(*r);
    } else if (*head == "wiring") {
      wiring = parse_wiring(*scope, warnings);
    } else if (*head == "unit" || *head == "parser") {
    } else {
      return fail("Unknown S-expression type: " + *head);
    }
  }
  if (!resolution) return fail("Missing required field: resolution");
  if (!structure) return fail("Missing required field: structure");
  if (!placement) return fail("Missing required field: placement");
  if (!library) return fail("Missing required field: library");
  if (!network) return fail("Missing required field: network");
  DsnDesign design{std::move(*resolution), std::move(*structure), std::move(*placement), std::move(*library),
                   std::move(network->network), std::move(wiring)};
  if (std::optional<std::string> error = resolve_pending_pins(design, network->pending)) return fail(std::move(*error));
  return design;
}

std::expected<DsnDesign, std::string> parse_dsn(std::string_view text, std::ostream& warnings) {
  std::expected<SExpr, std::string> tree = parse_sexpr(text, warnings);
  if (!tree) return std::unexpected(std::move(tree.error()));
  return parse_to_struct(*tree, warnings);
}

std::expected<DsnDesign, std::string> parse_to_struct(const SExpr& tree) { return parse_to_struct(tree, std::cerr); }

std::expected<DsnDesign, std::string> parse_dsn(std::string_view text) { return parse_dsn(text, std::cerr); }

}  // namespace corvane

namespace corvane {

std::optional<float> round_shape_diameter(const DsnShape& shape) {
  if (const auto* circle = std::get_if<DsnCircle>(&shape)) return circle->diameter;
  if (const auto* path = std::get_if<DsnPath>(&shape)) return path->aperture_width;
  return std::nullopt;
}

}  // namespace corvane
