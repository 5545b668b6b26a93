// The problem builder: turns a board layout into the routing problem.
//
// Its real work is deciding what the router must connect: every net's pads are joined by a minimum
// spanning tree (Prim's algorithm over octile distances), and each tree edge becomes one two-pin
// Connection with its own ConnectionID. Pads that the design's own copper already joins need no
// connection between them. It also gives every net its display colour.
//
// Deterministic: nets are handled in the layout's order, so connection ids (dense, 0 .. number of
// connections − 1, the first net getting the smallest) and colours are the same on every run.
// Pure functions; safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dsn/board_layout.h"
#include "geometry/vec2.h"
#include "model/pcb_problem.h"
#include "util/ordered_map.h"

namespace corvane {

// Builds the problem. Cannot fail on a layout that parse_to_display produced.
PcbProblem parse_to_pcbproblem(const BoardLayout& layout);

// One spanning-tree edge: (pad already in the tree, pad this edge adds).
using MstEdge = std::pair<std::string, std::string>;

// Prim's spanning tree over `positions` (pad name → position), in the order the edges are added.
// The tree starts at the first pad. Each step adds the (visited v, unvisited u) pair of smallest
// octile distance; among equal distances the first pair met wins when visited pads are scanned in
// the order they joined the tree and, for each, unvisited pads in `positions` order. NaN distances
// never win; when every remaining distance is NaN (or infinite) the tree stops early.
// O(n²) distance evaluations.
//
// With `groups` (one entry per pad, in `positions` order), pads of the same group are already
// joined (by copper laid before routing): they are zero apart, and no edge between two of them is
// returned, so the edges join the groups.
std::vector<MstEdge> prim_mst(const OrderedMap<std::string, FloatVec2>& positions,
                              const std::vector<std::size_t>* groups = nullptr);

// For every pad of `net` (in its order), the group of pads its pre-routed copper in `wiring` joins:
// pads, wires and vias of the net that touch on a shared layer are one group. Without such copper
// every pad is a group of its own.
std::vector<std::size_t> prerouted_groups(const NetInfo& net, const Wiring& wiring, std::size_t num_layers);

// The net colours: golden-ratio steps of hue at saturation 0.8 and value 0.75, all in 32-bit
// floats. The first colour is (0.75, 0.15, 0.15).
class NetColorGenerator {
 public:
  NetColor next();

 private:
  std::uint32_t k_ = 0;
};

}  // namespace corvane
