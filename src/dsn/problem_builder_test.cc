/*
 * Checks the colours, the spanning tree and the whole builder. The fast tree search is compared
 * with a slow, literal one on random pads full of ties, and hand-worked cases fix the tie rules.
 * The builder tests feed it small layouts made by layout_of, or a generated design taken through
 * parse_to_display, and look at connection ids, pre-routed copper and repeatability. Input order
 * matters throughout: it decides where a tree starts, which tie wins and which ids a net gets.
 */
#include "dsn/problem_builder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Keeps the order of the list, which the tree tests depend on: the first pad is the start and
// earlier pads win ties. A repeated name would replace the position instead of adding a pad.
OrderedMap<std::string, FloatVec2> points(std::initializer_list<std::pair<std::string, FloatVec2>> list) {
  OrderedMap<std::string, FloatVec2> out;
  for (const auto& [name, p] : list) out.insert_or_assign(name, p);
  return out;
}

// Prim's algorithm exactly as the plain search over every (visited, unvisited) pair: O(n³). The
// unvisited set keeps input order as pads leave it.
std::vector<MstEdge> literal_prim_mst(const OrderedMap<std::string, FloatVec2>& positions) {
  std::vector<MstEdge> edges;
  std::vector<std::pair<std::string, FloatVec2>> unvisited(positions.begin(), positions.end());
  if (unvisited.empty()) return edges;
  std::vector<std::pair<std::string, FloatVec2>> visited{unvisited.front()};
  unvisited.erase(unvisited.begin());
  while (!unvisited.empty()) {
    // Starting at infinity with a strict comparison below means NaN and infinite distances are
    // never taken, and the first pair met keeps a tie.
    float best = std::numeric_limits<float>::infinity();
    std::size_t best_v = 0, best_u = 0;
    bool found = false;
    for (std::size_t v = 0; v < visited.size(); ++v) {
      for (std::size_t u = 0; u < unvisited.size(); ++u) {
        const float d = octile_distance(visited[v].second, unvisited[u].second);
        if (d < best) {
          best = d;
          best_v = v;
          best_u = u;
          found = true;
        }
      }
    }
    if (!found) break;
    edges.emplace_back(visited[best_v].first, unvisited[best_u].first);
    // Copy the pad before erasing it; after the erase, best_u would refer to the next pad or to
    // the end.
    visited.push_back(unvisited[best_u]);
    unvisited.erase(unvisited.begin() + static_cast<std::ptrdiff_t>(best_u));
  }
  return edges;
}

// Worked example for the second colour: the hue is 0.618034, times 6 is 3.708, so sector 3 with
// fraction 0.708. That gives p = 0.15, q = 0.75 · (1 − 0.8 · 0.708) ≈ 0.3251 and v = 0.75, in the
// order (p, q, v).
TEST(NetColorGenerator, GoldenRatioHues) {
  const NetColor expected[] = {{0.75f, 0.15f, 0.15f},   {0.15f, 0.3251f, 0.75f}, {0.5002f, 0.75f, 0.15f},
                               {0.75f, 0.15f, 0.6752f}, {0.15f, 0.75f, 0.6497f}, {0.75f, 0.4746f, 0.15f}};
  NetColorGenerator colors;
  for (const NetColor& e : expected) {
    const NetColor c = colors.next();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(c[i], e[i], 1e-4f) << "channel " << i;
  }
  // Carries on with the same generator, so this covers counter values 6 to 999, where only the
  // channel range is checked.
  for (int k = 6; k < 1000; ++k) {
    for (const float channel : colors.next()) {
      EXPECT_GE(channel, 0.0f);
      EXPECT_LE(channel, 1.0f);
    }
  }
}

// Covers no pads, a single pad, a diagonal short cut, ties and a NaN position. In the diagonal
// case A–B is about 2.83 and B–C about 2.41. In the tie case C joins before D: both are 1 away
// from the tree, but C's link comes from A, which joined before B.
TEST(PrimMst, SmallTrees) {
  EXPECT_TRUE(prim_mst({}).empty());
  EXPECT_TRUE(prim_mst(points({{"A", {1, 1}}})).empty());
  // The diagonal (0,0)–(2,2) and (2,2)–(3,0) beat the straight (0,0)–(3,0) of length 3.
  EXPECT_EQ(prim_mst(points({{"A", {0, 0}}, {"B", {2, 2}}, {"C", {3, 0}}})),
            (std::vector<MstEdge>{{"A", "B"}, {"B", "C"}}));
  // Among equal distances the earliest tree pad, then the earliest remaining pad, wins.
  EXPECT_EQ(prim_mst(points({{"A", {0, 0}}, {"B", {1, 0}}, {"C", {-1, 0}}, {"D", {2, 0}}})),
            (std::vector<MstEdge>{{"A", "B"}, {"A", "C"}, {"B", "D"}}));
  // A pad with no finite distance to the tree ends it.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // N comes before B in the input, yet B is still reached: N never gets a link and is passed over.
  // The search stops only when N alone is left.
  EXPECT_EQ(prim_mst(points({{"A", {0, 0}}, {"N", {nan, nan}}, {"B", {5, 0}}})),
            (std::vector<MstEdge>{{"A", "B"}}));
}

// Runs each case in all six input orders, so every pad serves as the start. Edges and their
// direction may differ between orders, but the edge lengths may not. Lengths are compared exactly,
// so the diagonal ones are written as the float sums of the octile formula.
TEST(PrimMst, SameTreeWhateverTheStart) {
  struct Case {
    std::vector<FloatVec2> pads;
    std::multiset<float> lengths;
  };
  const Case cases[] = {
      {{{0, 0}, {3, 0}, {3, 1}}, {1.0f, 3.0f}},
      {{{0, 0}, {2, 2}, {3, 0}}, {2.0f + 0.41421354f, 2.0f + 2.0f * 0.41421354f}},
  };
  for (const Case& c : cases) {
    std::vector<int> order{0, 1, 2};
    do {
      OrderedMap<std::string, FloatVec2> map;
      for (const int i : order) map.insert_or_assign(std::to_string(i), c.pads[i]);
      std::multiset<float> lengths;
      // Edges carry only pad names, so the positions are looked up again to measure them.
      for (const auto& [a, b] : prim_mst(map)) lengths.insert(octile_distance(*map.find(a), *map.find(b)));
      EXPECT_EQ(lengths, c.lengths);
    } while (std::next_permutation(order.begin(), order.end()));
  }
}

// Small integer grids force ties: with grid 1 there are only nine positions for up to 30 pads, so
// many pads coincide and lie zero apart. The edge lists must agree in order and direction too, not
// just in total length.
TEST(PrimMst, MatchesThePlainSearchOnTiedGrids) {
  std::mt19937 rng(20240611);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int trial = 0; trial < 3000; ++trial) {
    // Zero and one are included, so empty and single-pad inputs are compared as well.
    const int n = std::uniform_int_distribution<int>(0, 30)(rng);
    const int grid = std::uniform_int_distribution<int>(1, 6)(rng);
    std::uniform_int_distribution<int> coord(-grid, grid);
    OrderedMap<std::string, FloatVec2> map;
    for (int i = 0; i < n; ++i) {
      FloatVec2 p{static_cast<float>(coord(rng)), static_cast<float>(coord(rng))};
      // About one pad in fifty has no usable position. If it is the first pad, both searches must
      // return no edges at all.
      if (rng() % 50 == 0) p = {nan, nan};
      map.insert_or_assign("P" + std::to_string(i), p);
    }
    const auto fast = prim_mst(map);
    ASSERT_EQ(fast, literal_prim_mst(map)) << "trial " << trial;
  }
}

// Every test pad is on both sides, which the builder treats as being on every layer, so copper on
// whichever layer can reach it.
Pad pad(std::string name, FloatVec2 position) {
  return Pad{std::move(name), PadCircle{0.5f}, position, 0, 0.1f, PadLayer::Both};
}

// Nets keep the order of the list, and ids and colours follow from it. Four layers make layer 3
// the back, which the pre-routing test relies on.
BoardLayout layout_of(std::vector<NetLayout> nets) {
  BoardLayout layout;
  for (NetLayout& net : nets) {
    // Taken as a copy first, because the next line moves the whole net, its name included.
    const NetName name = net.net_name;
    layout.nets.insert_or_assign(name, std::move(net));
  }
  layout.center = {1, 2};
  layout.size = {30, 40};
  layout.num_layers = 4;
  return layout;
}

// The nets are listed B, A, C so that sorting by name would show up. Ids run on across nets: B
// takes 0 and 1, A takes 2, and C, with a single pad, takes none.
TEST(ParseToPcbProblem, ConnectionsAreTreeEdgesWithDenseIdsInNetOrder) {
  const BoardLayout layout = layout_of({
      NetLayout{NetName("B"), {pad("U1-1", {0, 0}), pad("U2-1", {5, 0}), pad("U3-1", {5, 5})}, "Default", 0.25f, 0.2f, 0.6f},
      NetLayout{NetName("A"), {pad("U1-2", {0, 1}), pad("U2-2", {5, 1}), pad("U1-2", {0, 1})}, "Power", 0.5f, 0.3f, 0.8f},
      NetLayout{NetName("C"), {pad("U4-1", {9, 9})}, "Default", 0.25f, 0.2f, 0.6f},
  });
  const PcbProblem problem = parse_to_pcbproblem(layout);
  EXPECT_EQ(problem.center, (FloatVec2{1, 2}));
  EXPECT_EQ(problem.size, (FloatVec2{30, 40}));
  EXPECT_EQ(problem.num_layers, 4u);
  // layout_of never sets the scale, so this is the layout's default passed through.
  EXPECT_EQ(problem.scale, 1000.0f);

  std::vector<std::string> order;
  for (const auto& [name, net] : problem.nets) order.push_back(name.str());
  EXPECT_EQ(order, (std::vector<std::string>{"B", "A", "C"}));

  const NetInfo& b = *problem.nets.find(NetName("B"));
  ASSERT_EQ(b.connections.size(), 2u);
  EXPECT_EQ(*b.connections.at(ConnectionID(0)), (Connection{NetName("B"), "U1-1", "U2-1", ConnectionID(0)}));
  // U3-1 hangs on U2-1, 5 away, and not on the start pad, from which the diagonal is about 7.07.
  EXPECT_EQ(*b.connections.at(ConnectionID(1)), (Connection{NetName("B"), "U2-1", "U3-1", ConnectionID(1)}));
  EXPECT_EQ(b.trace_width, 0.25f);
  EXPECT_EQ(b.clearance, 0.2f);
  EXPECT_EQ(b.via_diameter, 0.6f);

  // The pad listed twice is one pad and adds no connection.
  const NetInfo& a = *problem.nets.find(NetName("A"));
  EXPECT_EQ(a.pads.size(), 2u);
  ASSERT_EQ(a.connections.size(), 1u);
  EXPECT_EQ(*a.connections.at(ConnectionID(2)), (Connection{NetName("A"), "U1-2", "U2-2", ConnectionID(2)}));
  EXPECT_EQ(a.via_diameter, 0.8f);

  const NetInfo& c = *problem.nets.find(NetName("C"));
  EXPECT_EQ(c.pads.size(), 1u);
  EXPECT_TRUE(c.connections.empty());
  EXPECT_EQ(c.pads.find("U4-1")->position, (FloatVec2{9, 9}));

  // Colours follow net order.
  NetColorGenerator colors;
  // A fresh generator gives the same sequence, since the builder takes one colour per net, C
  // included although it has no connections.
  EXPECT_EQ(b.color, colors.next());
  EXPECT_EQ(a.color, colors.next());
  EXPECT_EQ(c.color, colors.next());
}

// Copper the design already has joins pads: the tree joins only what it leaves apart, and a net it
// completes needs no connection. Copper that only touches two pads of another net, or a pad on
// another layer, joins nothing.
TEST(ParseToPcbProblem, PreroutedCopperJoinsPadsBeforeTheTree) {
  // For net A the via at (2, 2) carries the copper from layer 0 to layer 3, so P1, P2 and P4 form
  // one group and lie zero apart. Those links yield no edge. P3 is nearest to P2, at distance 1,
  // which leaves the single edge P2–P3.
  BoardLayout layout = layout_of({
      NetLayout{NetName("A"), {pad("P1", {0, 0}), pad("P2", {4, 0}), pad("P3", {4, 1}), pad("P4", {0, 5})}, "D", 0.25f, 0.2f, 0.6f},
      NetLayout{NetName("B"), {pad("Q1", {10, 0}), pad("Q2", {14, 0})}, "D", 0.25f, 0.2f, 0.6f},
      NetLayout{NetName("C"), {pad("R1", {20, 0}), pad("R2", {24, 0})}, "D", 0.25f, 0.2f, 0.6f},
  });
  // A: P1 to P4 by a wire on layer 0, then a via and a wire on the back to P2 (the pads are on
  // every layer). B: complete. C: a wire of net A between its pads joins nothing. P3 is 1 mm from
  // the end of A's back wire: still apart.
  layout.prerouted.wires = {
      WiringWire{"A", 0, 0.25f, {{0, 0}, {0, 5}}, true},
      WiringWire{"A", 3, 0.25f, {{2, 2}, {4, 0}}, false},
      WiringWire{"B", 0, 0.25f, {{10, 0}, {12, 0}, {14, 0}}, false},
      WiringWire{"A", 0, 0.25f, {{20, 0}, {24, 0}}, false},
  };
  layout.prerouted.vias = {WiringVia{"A", {2, 2}, 0.6f, false}, WiringVia{"A", {0, 2}, 0.6f, false}};
  layout.prerouted.wires.push_back(WiringWire{"A", 0, 0.25f, {{0, 2}, {2, 2}}, false});
  const PcbProblem problem = parse_to_pcbproblem(layout);
  const auto edges = [&](const char* net) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [id, c] : problem.nets.find(NetName(net))->connections) out.emplace_back(c->start_pad, c->end_pad);
    return out;
  };
  EXPECT_EQ(edges("A"), (std::vector<std::pair<std::string, std::string>>{{"P2", "P3"}}));
  EXPECT_TRUE(edges("B").empty());
  // The wire between R1 and R2 is skipped for net C because copper is matched by net name, not
  // only by touching.
  EXPECT_EQ(edges("C"), (std::vector<std::pair<std::string, std::string>>{{"R1", "R2"}}));
  EXPECT_EQ(problem.prerouted, layout.prerouted);
}

// A design with enough nets and shared, tied pad positions that any run-to-run order would show.
DsnDesign grid_design() {
  DsnDesign d;
  d.resolution = {"um", 10};
  d.structure.layers = {"F.Cu", "In1.Cu", "In2.Cu", "B.Cu"};
  d.structure.boundary = {{0, 0}, {100000, 0}, {100000, 100000}, {0, 100000}};
  d.library.padstacks.insert_or_assign("P", DsnPadstack{"P", DsnCircle{500}, false});
  d.library.padstacks.insert_or_assign("V", DsnPadstack{"V", DsnCircle{600}, true});
  DsnImage image{"IC", {}};
  // Sixteen pins in a 4 × 4 grid, 1000 apart: equal spacing gives many equal distances, where an
  // unstable order would change the tree.
  for (int i = 0; i < 16; ++i) {
    image.pins.insert_or_assign(std::to_string(i), DsnPin{"P", std::to_string(i), float(i % 4) * 1000, float(i / 4) * 1000, 0});
  }
  d.library.images.insert_or_assign("IC", image);
  DsnComponent component{"IC", {}};
  // Twelve components in rows of four, alternating between front and back. The value c * 90 runs
  // past 360, up to 990 for the last one.
  for (int c = 0; c < 12; ++c) {
    component.places.push_back(DsnPlace{"U" + std::to_string(c), float(c % 4) * 5000, float(c / 4) * 5000,
                                        c % 2 ? PlacementLayer::Back : PlacementLayer::Front, float(c * 90)});
  }
  d.placement.push_back(component);
  DsnNetClass cls{"Default", {}, "V", 200, 150};
  std::mt19937 rng(7);
  for (int n = 0; n < 40; ++n) {
    DsnNet net{"N" + std::to_string(n), {}};
    const int count = 1 + static_cast<int>(rng() % 9);
    // The braces fix the order of the two draws, component first, so the fixed seed gives the same
    // pins everywhere. One pin may be drawn twice for a net, or for several nets.
    for (int k = 0; k < count; ++k) net.pins.push_back({"U" + std::to_string(rng() % 12), std::to_string(rng() % 16)});
    // Each net must be in a class, or the layout step would refuse the design.
    cls.net_names.push_back(net.name);
    d.network.nets.push_back(net);
  }
  d.network.classes.insert_or_assign("Default", cls);
  return d;
}

// The design is laid out twice, not just built twice, so an unstable order in the layout step
// would show here too.
TEST(ParseToPcbProblem, SameDesignGivesTheSameProblem) {
  const DsnDesign design = grid_design();
  const auto first = parse_to_display(design);
  const auto second = parse_to_display(design);
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(second.has_value()) << second.error();
  const PcbProblem a = parse_to_pcbproblem(*first);
  const PcbProblem b = parse_to_pcbproblem(*second);
  EXPECT_EQ(a, b);  // nets in the same order, same pads, colours and connections with the same ids

  std::size_t connections = 0;
  std::set<std::size_t> ids;
  for (const auto& [name, net] : a.nets) {
    connections += net.connections.size();
    for (const auto& [id, connection] : net.connections) {
      ids.insert(id.value());
      EXPECT_EQ(connection->connection_id, id);
      EXPECT_EQ(connection->net_name, name);
      EXPECT_TRUE(net.pads.contains(connection->start_pad));
      EXPECT_TRUE(net.pads.contains(connection->end_pad));
    }
    // Holds because this design has no pre-routed copper, finite positions and at least one pin in
    // each net.
    EXPECT_EQ(net.connections.size() + 1, net.pads.size());  // one tree per net
  }
  // Must stop the test when there are none: the last check reads the largest id and subtracts one
  // from the count.
  ASSERT_GT(connections, 0u);
  EXPECT_EQ(ids.size(), connections);
  // As many distinct ids as connections, with the largest one below that count, means the ids are
  // exactly 0 to count − 1.
  EXPECT_EQ(*ids.rbegin(), connections - 1);
}

}  // namespace
}  // namespace corvane
