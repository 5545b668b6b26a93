// The copper of a routed board as a file states it: per net its wires (polylines of a width on
// one layer) and its vias (discs on every layer), in millimetres.
//
// The session reader produces it from a written session text, independently of the router's own
// records, so that the wiring check judges what a reader of the file (KiCad) will see. The board
// layout produces it from a design's own wiring: the copper a user laid before routing. A plain
// value type.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "geometry/prim_shape.h"
#include "geometry/vec2.h"

namespace corvane {

struct WiringWire {
  std::string net;
  std::size_t layer = 0;  // index into the design's layers
  float width = 0.0f;
  std::vector<FloatVec2> points;  // at least one
  bool locked = false;            // pre-routed copper the editor keeps (a design's `(type fix)`)
  friend bool operator==(const WiringWire&, const WiringWire&) = default;
};

struct WiringVia {
  std::string net;
  FloatVec2 position;
  float diameter = 0.0f;  // a through via: the same disc on every layer
  bool locked = false;
  friend bool operator==(const WiringVia&, const WiringVia&) = default;
};

struct Wiring {
  std::vector<WiringWire> wires;
  std::vector<WiringVia> vias;
  bool empty() const { return wires.empty() && vias.empty(); }
  friend bool operator==(const Wiring&, const Wiring&) = default;
};

// The copper of a wire as shapes, its segments at any angle: a disc at every point and, between
// consecutive points, the rectangle of the wire's width; every shape grown by `grow` on each side.
std::vector<PrimShape> wire_shapes(const WiringWire& wire, float grow = 0.0f);
// A via's disc grown by `grow` on each side.
PrimShape via_shape(const WiringVia& via, float grow = 0.0f);

}  // namespace corvane
