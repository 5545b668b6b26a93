#include "router/wiring_check.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane {
namespace {

Pad pad(std::string name, PadShape shape, FloatVec2 position, PadLayer layer, float rotation = 0.0f) {
  return Pad{std::move(name), shape, position, rotation, 0.2f, layer};
}

// A 20 × 10 mm two-layer board with a notch cut out of its upper-right corner. Net A joins two
// round through pads at (2, 5) and (10, 5); net B has an SMD pad at (6, 8) on the front and a
// rotated oval through pad at (6, 2); an unused pin sits at (14, 5).
PcbProblem board() {
  PcbProblem p;
  p.center = {10, 5};
  p.size = {20, 10};
  p.num_layers = 2;
  p.outline = {{0, 0}, {20, 0}, {20, 6}, {16, 6}, {16, 10}, {0, 10}};
  NetInfo a;
  a.net_name = NetName("A");
  a.clearance = 0.2f;
  a.pads.insert_or_assign("J1-1", pad("J1-1", PadCircle{1.0f}, {2, 5}, PadLayer::Both));
  a.pads.insert_or_assign("J2-1", pad("J2-1", PadCircle{1.0f}, {10, 5}, PadLayer::Both));
  NetInfo b;
  b.net_name = NetName("B");
  b.clearance = 0.3f;
  b.pads.insert_or_assign("U1-1", pad("U1-1", PadRectangle{1.0f, 0.6f}, {6, 8}, PadLayer::Front));
  b.pads.insert_or_assign("U1-2", pad("U1-2", PadRoundRect{2.0f, 1.0f, 0.5f}, {6, 2}, PadLayer::Both, 90.0f));
  p.nets.insert_or_assign(NetName("A"), a);
  p.nets.insert_or_assign(NetName("B"), b);
  p.obstacle_pads.push_back(pad("U1-3", PadCircle{1.0f}, {14, 5}, PadLayer::Both));
  return p;
}

// Net A joined along y = 5 on the front; net B from its SMD pad to a via at (7.5, 8), then on the
// back down x = 7.5 and into its oval pad: clean.
Wiring clean_wiring() {
  Wiring w;
  w.wires.push_back({"A", 0, 0.25f, {{2, 5}, {10, 5}}});
  w.wires.push_back({"B", 0, 0.25f, {{6, 8}, {7.5f, 8}}});
  w.vias.push_back({"B", {7.5f, 8}, 0.6f});
  w.wires.push_back({"B", 1, 0.25f, {{7.5f, 8}, {7.5f, 2}, {6, 2}}});
  return w;
}

TEST(CheckWiring, FindsEachKindOfFault) {
  struct Case {
    const char* what;
    std::function<void(Wiring&)> change;
    std::size_t unconnected, clearance, shorts, outline;
  };
  const Case cases[] = {
      {"clean", [](Wiring&) {}, 0, 0, 0, 0},
      {"a net left open", [](Wiring& w) { w.wires.erase(w.wires.begin()); }, 1, 0, 0, 0},
      // The oval pad, turned by 90°, reaches from y = 1 to y = 3 around x = 6.
      {"a wire over an oval end", [](Wiring& w) { w.wires.push_back({"A", 1, 0.2f, {{4, 2.9f}, {6.5f, 2.9f}}}); },
       0, 1, 1, 0},
      // 0.25 mm from B's pad: within B's 0.3 mm but not A's 0.2 mm; the larger clearance counts.
      {"within the larger clearance",
       [](Wiring& w) { w.wires[0].points = {{10, 5}, {2, 5}, {2, 7.325f}, {6, 7.325f}}; }, 0, 1, 0, 0},
      {"over an unused pin", [](Wiring& w) { w.wires.push_back({"A", 0, 0.2f, {{10, 5}, {14, 5}}}); }, 0, 1, 1, 0},
      {"a via near a wire of the other layer", [](Wiring& w) { w.vias.push_back({"A", {6.9f, 5}, 0.6f}); }, 0, 1, 0, 0},
      {"a via on the back of a front pad", [](Wiring& w) { w.vias.push_back({"A", {6.2f, 8}, 0.4f}); }, 0, 2, 2, 0},
      {"a wire behind an SMD pad", [](Wiring& w) { w.wires.push_back({"A", 1, 0.2f, {{4.5f, 8}, {6.5f, 8}}}); },
       0, 0, 0, 0},
      {"through the notch", [](Wiring& w) { w.wires.push_back({"A", 1, 0.2f, {{10, 5}, {18, 8}}}); }, 0, 0, 0, 1},
      {"a via over the board edge", [](Wiring& w) { w.vias.push_back({"A", {0.2f, 5}, 0.6f}); }, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    Wiring w = clean_wiring();
    c.change(w);
    const WiringReport r = check_wiring(board(), w);
    EXPECT_EQ(r.unconnected, c.unconnected) << c.what;
    EXPECT_EQ(r.clearance_faults, c.clearance) << c.what;
    EXPECT_EQ(r.shorts, c.shorts) << c.what;
    EXPECT_EQ(r.outline_faults, c.outline) << c.what;
    EXPECT_EQ(r.clean(), c.unconnected + c.clearance + c.outline == 0) << c.what;
    EXPECT_EQ(r.faults.size(), c.unconnected + c.clearance + c.outline) << c.what;
  }
}

// A hole at (4, 3) of 1 mm on every layer, a via keepout square around (12, 3) on the back, and a
// wire keepout disc at (12, 8).
PcbProblem board_with_keepouts() {
  PcbProblem p = board();
  p.keepouts.push_back(Keepout{KeepoutKind::All, std::nullopt, {KeepoutPiece{{{4, 3}}, 0.5f}}, {}});
  const std::vector<FloatVec2> square{{11, 2}, {13, 2}, {13, 4}, {11, 4}};
  p.keepouts.push_back(Keepout{KeepoutKind::Via, 1, {KeepoutPiece{square, 0.0f}}, square});
  p.keepouts.push_back(Keepout{KeepoutKind::Wire, std::nullopt, {KeepoutPiece{{{12, 8}}, 0.5f}}, {}});
  return p;
}

TEST(CheckWiring, KeepoutsAndLockedCopper) {
  struct Case {
    const char* what;
    std::function<void(PcbProblem&, Wiring&)> change;
    std::size_t unconnected, clearance, keepout;
  };
  const Case cases[] = {
      {"clean", [](PcbProblem&, Wiring&) {}, 0, 0, 0},
      {"a via in a hole", [](PcbProblem&, Wiring& w) { w.vias.push_back({"A", {4.2f, 3}, 0.4f}); }, 0, 0, 1},
      // 0.05 mm from the hole's edge, 0.2 mm required.
      {"a wire near a hole", [](PcbProblem&, Wiring& w) { w.wires.push_back({"A", 0, 0.2f, {{3, 3.65f}, {5, 3.65f}}}); },
       0, 0, 1},
      {"a wire across a via keepout", [](PcbProblem&, Wiring& w) { w.wires.push_back({"A", 1, 0.2f, {{10, 5}, {12, 3}}}); },
       0, 0, 0},
      // The square holds the via's centre: inside, though no edge is near.
      {"a via in a via keepout", [](PcbProblem&, Wiring& w) { w.vias.push_back({"A", {12, 3}, 0.3f}); }, 0, 0, 1},
      {"a via in a wire keepout", [](PcbProblem&, Wiring& w) { w.vias.push_back({"A", {12.5f, 8}, 0.3f}); }, 0, 0, 0},
      {"a wire in a wire keepout", [](PcbProblem&, Wiring& w) { w.wires.push_back({"A", 0, 0.2f, {{10, 5}, {12, 8}}}); },
       0, 0, 1},
      // The editor keeps locked copper: it joins A's pads without the session repeating it ...
      {"locked copper joins",
       [](PcbProblem& p, Wiring& w) {
         w.wires.erase(w.wires.begin());
         p.prerouted.wires.push_back({"A", 0, 0.25f, {{2, 5}, {10, 5}}, true});
       },
       0, 0, 0},
      // ... while unlocked copper the session left out joins nothing.
      {"unlocked copper left out",
       [](PcbProblem& p, Wiring& w) {
         w.wires.erase(w.wires.begin());
         p.prerouted.wires.push_back({"A", 0, 0.25f, {{2, 5}, {10, 5}}, false});
       },
       1, 0, 0},
      // ... the unlocked copper a session carries back is the user's too (here over an unused pin) ...
      {"the user's copper carried back",
       [](PcbProblem& p, Wiring& w) {
         p.prerouted.wires.push_back({"A", 0, 0.2f, {{10, 5}, {14, 5}}, false});
         w.wires.push_back({"A", 0, 0.2f, {{10, 5}, {14, 5}}});
       },
       0, 0, 0},
      // ... new copper keeps clear of it (B's back wire down x = 7.5 crosses it), and what the user
      // laid through a hole is the user's.
      {"a wire across locked copper",
       [](PcbProblem& p, Wiring&) { p.prerouted.wires.push_back({"A", 1, 0.25f, {{2, 5}, {4, 3}, {10, 5}}, true}); },
       0, 1, 0},
  };
  for (const Case& c : cases) {
    PcbProblem p = board_with_keepouts();
    Wiring w = clean_wiring();
    c.change(p, w);
    const WiringReport r = check_wiring(p, w);
    EXPECT_EQ(r.unconnected, c.unconnected) << c.what;
    EXPECT_EQ(r.clearance_faults, c.clearance) << c.what;
    EXPECT_EQ(r.keepout_faults, c.keepout) << c.what;
    EXPECT_EQ(r.faults.size(), c.unconnected + c.clearance + c.keepout) << c.what;
  }
}

TEST(CheckWiring, CopperOfAnUnknownNetIsAFault) {
  Wiring w = clean_wiring();
  w.wires.push_back({"Z", 0, 0.2f, {{1, 1}, {1, 2}}});
  const WiringReport r = check_wiring(board(), w);
  EXPECT_EQ(r.unknown_nets, 1u);
  EXPECT_FALSE(r.clean());
  ASSERT_FALSE(r.faults.empty());
  EXPECT_EQ(r.faults.front(), "Wire of net Z on layer 0 is not part of the board");
}

}  // namespace
}  // namespace corvane
