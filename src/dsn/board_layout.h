// The board layout: a design record resolved into board geometry.
//
// parse_to_display instantiates every image at its component placements, turns padstack shapes
// into pad shapes and file units (micrometres) into millimetres, and gives every net its pads in
// board coordinates together with the trace width, clearance and via diameter of its net class.
// The problem builder (problem_builder.h) turns the result into the routing problem.
//
// Pads are placed the way KiCad reads the file (back-side parts mirrored, pads centred on their
// copper, oval pads as stadiums); pads of pins on no net are kept as obstacles.
//
// Deterministic: nets keep the design's file order (a later net of the same name replaces the
// earlier one in place); net classes are visited in file order. A plain value; no shared state.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "dsn/dsn_design.h"
#include "geometry/vec2.h"
#include "model/pcb_problem.h"
#include "util/ordered_map.h"

namespace corvane {

struct NetLayout {
  NetName net_name;
  std::vector<Pad> pads;     // one per pin reference of the net, in its pins order (duplicates kept)
  std::string class_name;
  float trace_width = 0.0f;  // millimetres
  float clearance = 0.0f;
  float via_diameter = 0.0f;

  friend bool operator==(const NetLayout&, const NetLayout&) = default;
};

struct BoardLayout {
  OrderedMap<NetName, NetLayout> nets;  // in the design's net order
  FloatVec2 center;                     // centre of the boundary's bounding box
  FloatVec2 size;                       // (width, height) of that box; −∞ for an empty boundary
  std::size_t num_layers = 0;
  float scale = 1000.0f;                // design units per millimetre
  std::vector<Pad> unconnected_pads;    // pads of pins that no net lists, in placement order
  std::vector<FloatVec2> outline;       // the boundary as drawn (a closed polygon), millimetres
  std::vector<Keepout> keepouts;        // the structure's, then every placed image's, in file order
  Wiring prerouted;                     // the design's own wiring, in file order

  friend bool operator==(const BoardLayout&, const BoardLayout&) = default;
};

// Resolves `design` into board geometry. On failure returns the message of the first problem met,
// checked in this order: the unit ("Unsupported unit: um"), the number of layers, every net
// class's via, then per net in file order its class, the board's pads (images, padstacks,
// polygon shapes; built once, when the first net is reached) and its pin references.
std::expected<BoardLayout, std::string> parse_to_display(const DsnDesign& design);

// The corner radius of the rounded rectangle that best fits a polygon pad outline (vertices in the
// padstack's own frame, same unit as the result): golden-section search, in 32-bit floats, of the
// summed distance of the vertices to the outline.
float fit_corner_radius(const std::vector<DsnPoint>& vertices);

}  // namespace corvane
