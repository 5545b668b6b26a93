// The copper of a routed board as a file states it: per net its wires (polylines of a width on
// one layer) and its vias (discs on every layer), in millimetres.
//
// The session reader produces it from a written session text, independently of the router's own
// records, so that the wiring check judges what a reader of the file (KiCad) will see. A plain
// value type.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "geometry/vec2.h"

namespace corvane {

struct WiringWire {
  std::string net;
  std::size_t layer = 0;  // index into the design's layers
  float width = 0.0f;
  std::vector<FloatVec2> points;  // at least one
};

struct WiringVia {
  std::string net;
  FloatVec2 position;
  float diameter = 0.0f;  // a through via: the same disc on every layer
};

struct Wiring {
  std::vector<WiringWire> wires;
  std::vector<WiringVia> vias;
};

}  // namespace corvane
