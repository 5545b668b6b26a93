// A Specctra DSN design as read: the five scopes the router needs (resolution, structure,
// placement, library, network), in the file's own units and numbers. No geometry is resolved
// here; the board layout builder does that, and the session writer reads this record again.
//
// Name-keyed tables are OrderedMaps in file order; a repeated name replaces the earlier value in
// place ("last wins"). Lists keep file order. A plain value type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/keepout.h"
#include "util/ordered_map.h"

namespace corvane {

struct DsnResolution {
  std::string unit;  // e.g. "um"
  double value = 0.0;
};

struct DsnPoint {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const DsnPoint&, const DsnPoint&) = default;
};

struct DsnCircle {
  float diameter = 0.0f;
  float x = 0.0f;  // centre, in the padstack's own frame
  float y = 0.0f;
};
struct DsnRect {
  float x_min = 0.0f, y_min = 0.0f, x_max = 0.0f, y_max = 0.0f;  // as written
};
struct DsnPolygon {
  float aperture_width = 0.0f;
  std::vector<DsnPoint> vertices;
};
// A `path` shape: the polyline through its points swept by a disc of the aperture width
// (KiCad writes oval pads as a two-point path).
struct DsnPath {
  float aperture_width = 0.0f;
  std::vector<DsnPoint> points;
};
using DsnShape = std::variant<DsnCircle, DsnRect, DsnPolygon, DsnPath>;

// The diameter of a round via shape: a circle's diameter, or a path's aperture width (a path via
// is round); nothing for other shapes.
std::optional<float> round_shape_diameter(const DsnShape& shape);

// An area copper must stay out of (KiCad writes a footprint's non-plated holes as keepouts of its
// image, and the board's slots and keep-out zones as keepouts of the structure). One per shape of
// the scope; `layer` is the layer its shape names ("signal": every copper layer).
struct DsnKeepout {
  KeepoutKind kind = KeepoutKind::All;
  std::string layer;
  DsnShape shape;
};

struct DsnStructure {
  std::vector<std::string> layers;  // the index here is the layer index everywhere later
  std::vector<DsnPoint> boundary;   // board outline
  float default_clearance = 0.0f;   // the structure's (rule (clearance …)); 0 when absent
  std::vector<DsnKeepout> keepouts = {};
};

enum class PlacementLayer { Front, Back };

struct DsnPlace {
  std::string reference;  // e.g. "U1"
  float x = 0.0f;
  float y = 0.0f;
  PlacementLayer side = PlacementLayer::Front;
  float rotation = 0.0f;  // degrees, counter-clockwise
};

struct DsnComponent {
  std::string name;  // the image this component uses
  std::vector<DsnPlace> places;
};

struct DsnPin {
  std::string padstack;
  std::string number;  // e.g. "1" or "A3"
  float x = 0.0f;      // offset from the component origin
  float y = 0.0f;
  float rotation = 0.0f;
};

struct DsnImage {
  std::string name;
  OrderedMap<std::string, DsnPin> pins;  // by pin number
  std::vector<DsnKeepout> keepouts = {};  // in the image's own frame
};

struct DsnPadstack {
  std::string name;
  DsnShape shape;            // the first shape listed
  bool multi_layer = false;  // more than one shape listed: present on every layer
  std::string layer = {};    // the layer named by the first shape ("F.Cu")
};

struct DsnLibrary {
  OrderedMap<std::string, DsnImage> images;
  OrderedMap<std::string, DsnPadstack> padstacks;
};

struct DsnPinRef {
  std::string component;  // e.g. "U1"
  std::string pin;        // e.g. "5"
};

struct DsnNet {
  std::string name;
  std::vector<DsnPinRef> pins;
};

struct DsnNetClass {
  std::string name;
  std::vector<std::string> net_names;
  std::string via_name;  // empty when the class has no use_via
  float width = 0.0f;
  float clearance = 0.0f;
};

struct DsnNetwork {
  std::vector<DsnNet> nets;
  OrderedMap<std::string, DsnNetClass> classes;
};

// Copper already laid, from the design's `(wiring …)`. KiCad writes locked tracks and vias as
// `(type fix)` and keeps them when it imports a session; every other one it deletes, so a session
// must carry those back. Numbers stay as written (design units), so they can be written back
// unchanged.
struct DsnWire {
  std::string layer;
  float width = 0.0f;
  std::vector<DsnPoint> points;
  std::string net;   // empty when the wire names none
  std::string type;  // "fix", "route", "protect", ... (empty when absent)
  bool locked() const { return type == "fix"; }
};

struct DsnWiringVia {
  std::string padstack;
  DsnPoint position;
  std::string net;
  std::string type;
  bool locked() const { return type == "fix"; }
};

struct DsnWiring {
  std::vector<DsnWire> wires;
  std::vector<DsnWiringVia> vias;
};

struct DsnDesign {
  DsnResolution resolution;
  DsnStructure structure;
  std::vector<DsnComponent> placement;
  DsnLibrary library;
  DsnNetwork network;
  DsnWiring wiring = {};  // empty when the design has none
};

}  // namespace corvane
