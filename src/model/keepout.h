// A keepout: an area of the board that copper must stay out of — a footprint's non-plated hole, a
// slot, a keep-out zone. Copper keeps its net's clearance from it.
//
// The area is the union of its pieces, each a convex core (one point, a segment, or a convex
// polygon of three or four corners) swept by a disc of `radius`: a circle is a point swept by its
// radius, a path a chain of swept segments, a polygon its triangles (and, when it has an aperture,
// its edges swept by half of it). `outline` keeps a polygon's or rectangle's own outline for
// pictures. Lengths in millimetres, board coordinates. Plain values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "geometry/vec2.h"

namespace corvane {

// What a keepout keeps out: `keepout` all copper, `via_keepout` vias only, `wire_keepout` wires
// only.
enum class KeepoutKind : std::uint8_t { All, Via, Wire };

struct KeepoutPiece {
  std::vector<FloatVec2> core;  // 1 to 4 points, a convex outline in order when 3 or 4
  float radius = 0.0f;
  friend bool operator==(const KeepoutPiece&, const KeepoutPiece&) = default;
};

struct Keepout {
  KeepoutKind kind = KeepoutKind::All;
  std::optional<std::size_t> layer;  // its copper layer; none: every copper layer
  std::vector<KeepoutPiece> pieces;
  std::vector<FloatVec2> outline;  // closed outline of a polygon or rectangle area, else empty

  bool binds_wires() const { return kind != KeepoutKind::Via; }
  bool binds_vias() const { return kind != KeepoutKind::Wire; }
  bool on_layer(std::size_t l) const { return !layer || *layer == l; }
  friend bool operator==(const Keepout&, const Keepout&) = default;
};

}  // namespace corvane
