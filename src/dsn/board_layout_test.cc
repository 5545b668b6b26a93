#include "dsn/board_layout.h"

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

namespace corvane {
namespace {

DsnPadstack padstack(std::string name, DsnShape shape, bool multi_layer = false) {
  return DsnPadstack{std::move(name), std::move(shape), multi_layer};
}

DsnNetClass net_class(std::string name, std::vector<std::string> nets, std::string via, float width,
                      float clearance) {
  return DsnNetClass{std::move(name), std::move(nets), std::move(via), width, clearance};
}

// Two components of image "R" (pins 1 and 2) on a 150 × 100 µm board with two layers; nets GND
// (R1-1, R2-1) and VCC (R1-2, R2-2) in class "Default" with via "Via600".
DsnDesign two_resistors() {
  DsnDesign d;
  d.resolution = {"um", 10};
  d.structure.layers = {"F.Cu", "B.Cu"};
  d.structure.boundary = {{0, 0}, {150, 0}, {150, 100}, {0, 100}};
  DsnImage r{"R", {}};
  r.pins.insert_or_assign("1", DsnPin{"Round", "1", -1000, 0, 0});
  r.pins.insert_or_assign("2", DsnPin{"Square", "2", 1000, 0, 0});
  d.library.images.insert_or_assign("R", r);
  d.library.padstacks.insert_or_assign("Round", padstack("Round", DsnCircle{600}, true));
  d.library.padstacks.insert_or_assign("Square", padstack("Square", DsnRect{-525, -750, 525, 750}));
  d.library.padstacks.insert_or_assign("Via600", padstack("Via600", DsnCircle{600}, true));
  d.placement.push_back(DsnComponent{"R", {DsnPlace{"R1", 10000, 20000, PlacementLayer::Front, 0},
                                           DsnPlace{"R2", 30000, 20000, PlacementLayer::Back, 90}}});
  d.network.nets = {DsnNet{"GND", {{"R1", "1"}, {"R2", "1"}}}, DsnNet{"VCC", {{"R1", "2"}, {"R2", "2"}}}};
  d.network.classes.insert_or_assign("Default", net_class("Default", {"GND", "VCC"}, "Via600", 250, 200));
  return d;
}

BoardLayout build(const DsnDesign& d) {
  auto layout = parse_to_display(d);
  EXPECT_TRUE(layout.has_value()) << layout.error();
  return layout.value_or(BoardLayout{});
}

TEST(ParseToDisplay, ResolvesNetsPadsAndClassesInMillimetres) {
  const BoardLayout layout = build(two_resistors());
  EXPECT_EQ(layout.center, (FloatVec2{0.075f, 0.05f}));
  EXPECT_EQ(layout.size, (FloatVec2{0.15f, 0.1f}));
  EXPECT_EQ(layout.num_layers, 2u);
  EXPECT_EQ(layout.scale, 1000.0f);
  ASSERT_EQ(layout.nets.size(), 2u);

  const NetLayout& gnd = *layout.nets.find(NetName("GND"));
  EXPECT_EQ(gnd.net_name, NetName("GND"));
  EXPECT_EQ(gnd.class_name, "Default");
  EXPECT_EQ(gnd.trace_width, 0.25f);
  EXPECT_EQ(gnd.clearance, 0.2f);
  EXPECT_EQ(gnd.via_diameter, 0.6f);
  ASSERT_EQ(gnd.pads.size(), 2u);
  EXPECT_EQ(gnd.pads[0], (Pad{"R1-1", PadCircle{0.6f}, {9.0f, 20.0f}, 0, 0.2f, PadLayer::Both}));
  // R2 sits on the back, turned by 90°: the pin offset (−1000, 0) is mirrored to (1000, 0), then
  // turned to (0, 1000); the multi-layer padstack stays on both sides.
  EXPECT_EQ(gnd.pads[1].name, "R2-1");
  EXPECT_NEAR(gnd.pads[1].position.x, 30.0f, 1e-5f);
  EXPECT_NEAR(gnd.pads[1].position.y, 21.0f, 1e-5f);
  EXPECT_EQ(gnd.pads[1].rotation, 90.0f);
  EXPECT_EQ(gnd.pads[1].layer, PadLayer::Both);

  const NetLayout& vcc = *layout.nets.find(NetName("VCC"));
  ASSERT_EQ(vcc.pads.size(), 2u);
  // A rect is centred on the pin whatever its own centre.
  EXPECT_EQ(vcc.pads[0].shape, PadShape(PadRectangle{1.05f, 1.5f}));
  EXPECT_EQ(vcc.pads[0].position, (FloatVec2{11.0f, 20.0f}));
  EXPECT_EQ(vcc.pads[0].layer, PadLayer::Front);
  EXPECT_EQ(vcc.pads[1].layer, PadLayer::Back);
}

TEST(ParseToDisplay, KiCadPlacementRotatesThePinOffset) {
  DsnDesign d = two_resistors();
  d.library.images.find("R")->pins.insert_or_assign("1", DsnPin{"Round", "1", -1650, 0, 0});
  d.placement = {DsnComponent{"R", {DsnPlace{"R1", 128407, -145287, PlacementLayer::Front, -90},
                                    DsnPlace{"R2", 0, 0, PlacementLayer::Front, 0}}}};
  const Pad pad = build(d).nets.find(NetName("GND"))->pads[0];
  EXPECT_NEAR(pad.position.x, 128.407f, 1e-4f);
  EXPECT_NEAR(pad.position.y, -143.637f, 1e-4f);
  EXPECT_EQ(pad.rotation, -90.0f);
}

// Pad outlines as KiCad draws them, centred on their copper: R1 sits at (10, 20) mm and the pad's
// pin at (+1, 0) mm from it.
TEST(ParseToDisplay, PadShapesFromPadstacks) {
  struct Case {
    DsnShape shape;
    PadShape expected;
    FloatVec2 position;
    float rotation;
  };
  const Case cases[] = {
      {DsnCircle{1050}, PadCircle{1.05f}, {11.0f, 20.0f}, 0.0f},
      {DsnCircle{1050, 100, -200}, PadCircle{1.05f}, {11.1f, 19.8f}, 0.0f},
      {DsnRect{-525, -750, 525, 750}, PadRectangle{1.05f, 1.5f}, {11.0f, 20.0f}, 0.0f},
      // A rect off the pin (a KiCad pad offset) stays where the file puts it.
      {DsnRect{0, 0, 100, 50}, PadRectangle{0.1f, 0.05f}, {11.05f, 20.025f}, 0.0f},
      // A plain rectangle outline fits a zero radius; the aperture sweeps it by half its width.
      {DsnPolygon{50, {{0, 0}, {2000, 0}, {2000, 1000}, {0, 1000}}}, PadRoundRect{2.05f, 1.05f, 0.025f},
       {12.0f, 20.5f}, 0.0f},
      // An oval pad: the segment swept by the aperture, a stadium along it.
      {DsnPath{1727.2f, {{-152.4f, 0}, {152.4f, 0}}}, PadRoundRect{2.032f, 1.7272f, 0.8636f}, {11.0f, 20.0f}, 0.0f},
      {DsnPath{1000, {{0, -500}, {0, 500}}}, PadRoundRect{2.0f, 1.0f, 0.5f}, {11.0f, 20.0f}, 90.0f},
      {DsnPath{600, {{0, 0}, {0, 0}}}, PadCircle{0.6f}, {11.0f, 20.0f}, 0.0f},
  };
  for (const Case& c : cases) {
    DsnDesign d = two_resistors();
    d.library.padstacks.insert_or_assign("Square", padstack("Square", c.shape));
    const Pad pad = build(d).nets.find(NetName("VCC"))->pads[0];
    if (const auto* rr = std::get_if<PadRoundRect>(&c.expected)) {
      const auto* got = std::get_if<PadRoundRect>(&pad.shape);
      ASSERT_NE(got, nullptr);
      EXPECT_NEAR(got->width, rr->width, 1e-5f);
      EXPECT_NEAR(got->height, rr->height, 1e-5f);
      EXPECT_NEAR(got->radius, rr->radius, 1e-5f);
    } else {
      EXPECT_EQ(pad.shape, c.expected);
    }
    EXPECT_NEAR(pad.position.x, c.position.x, 1e-5f);
    EXPECT_NEAR(pad.position.y, c.position.y, 1e-5f);
    EXPECT_NEAR(pad.rotation, c.rotation, 1e-4f);
  }
}

// A back-side part is its front-side image mirrored (x → −x after the pin's own rotation and
// offset, before the placement's rotation), its single-layer pads on the back copper.
TEST(ParseToDisplay, BackSidePartsAreMirroredOntoTheBackLayer) {
  struct Case {
    PlacementLayer side;
    float place_rotation;
    FloatVec2 pin1;
    FloatVec2 pin2;
    float rotation2;
    PadLayer layer2;
  };
  // Pin 1: a through pad at (−1, 0.5) mm. Pin 2: an SMD pad at (2, 0) mm, turned by 30°, whose
  // rect sits 0.1 mm to the +x of the pin.
  const Case cases[] = {
      {PlacementLayer::Front, 0, {9.0f, 20.5f}, {12.0f + 0.1f * 0.8660254f, 20.05f}, 30.0f, PadLayer::Front},
      {PlacementLayer::Back, 0, {11.0f, 20.5f}, {8.0f - 0.1f * 0.8660254f, 20.05f}, -30.0f, PadLayer::Back},
      {PlacementLayer::Back, 90, {9.5f, 21.0f}, {9.95f, 18.0f - 0.1f * 0.8660254f}, 60.0f, PadLayer::Back},
  };
  for (const Case& c : cases) {
    DsnDesign d = two_resistors();
    DsnImage r{"R", {}};
    r.pins.insert_or_assign("1", DsnPin{"Round", "1", -1000, 500, 0});
    r.pins.insert_or_assign("2", DsnPin{"Square", "2", 2000, 0, 30});
    d.library.images.insert_or_assign("R", r);
    d.library.padstacks.insert_or_assign("Square", padstack("Square", DsnRect{0, -50, 200, 50}));
    d.library.padstacks.find("Square")->layer = "F.Cu";
    d.placement = {DsnComponent{"R", {DsnPlace{"R1", 10000, 20000, c.side, c.place_rotation},
                                      DsnPlace{"R2", 50000, 50000, PlacementLayer::Front, 0}}}};
    const BoardLayout layout = build(d);
    const Pad& p1 = layout.nets.find(NetName("GND"))->pads[0];
    const Pad& p2 = layout.nets.find(NetName("VCC"))->pads[0];
    EXPECT_NEAR(p1.position.x, c.pin1.x, 1e-5f);
    EXPECT_NEAR(p1.position.y, c.pin1.y, 1e-5f);
    EXPECT_EQ(p1.layer, PadLayer::Both);
    EXPECT_NEAR(p2.position.x, c.pin2.x, 1e-5f);
    EXPECT_NEAR(p2.position.y, c.pin2.y, 1e-5f);
    EXPECT_NEAR(p2.rotation, c.rotation2, 1e-4f);
    EXPECT_EQ(p2.layer, c.layer2);
  }
}

// Pins no net lists are obstacles all the same, at the board's default clearance; the outline is
// kept as drawn.
TEST(ParseToDisplay, KeepsUnconnectedPadsAndTheOutline) {
  DsnDesign d = two_resistors();
  d.structure.default_clearance = 150;
  d.network.nets = {DsnNet{"GND", {{"R1", "1"}, {"R2", "1"}}}};
  d.network.classes.insert_or_assign("Default", net_class("Default", {"GND"}, "Via600", 250, 200));
  const BoardLayout layout = build(d);
  ASSERT_EQ(layout.unconnected_pads.size(), 2u);
  EXPECT_EQ(layout.unconnected_pads[0].name, "R1-2");
  EXPECT_EQ(layout.unconnected_pads[1].name, "R2-2");
  EXPECT_EQ(layout.unconnected_pads[0].clearance, 0.15f);
  EXPECT_EQ(layout.outline, (std::vector<FloatVec2>{{0, 0}, {0.15f, 0}, {0.15f, 0.1f}, {0, 0.1f}}));
}

// Keepouts are placed like the image's pads: mirrored on a back-side part, whose outer layers
// swap; the structure's stay where they are drawn; `signal` means every copper layer.
TEST(ParseToDisplay, KeepoutsArePlacedLikeTheirImagesPads) {
  DsnDesign d = two_resistors();
  d.structure.layers = {"F.Cu", "In1.Cu", "In2.Cu", "B.Cu"};
  DsnImage r = *d.library.images.find("R");
  r.keepouts = {DsnKeepout{KeepoutKind::All, "F.Cu", DsnCircle{3000, 1000, 500}},
                DsnKeepout{KeepoutKind::Via, "In1.Cu", DsnRect{0, 0, 1000, 2000}}};
  d.library.images.insert_or_assign("R", r);
  d.structure.keepouts = {DsnKeepout{KeepoutKind::Wire, "signal", DsnPolygon{0, {{0, 0}, {4000, 0}, {4000, 1000}, {1000, 1000}, {1000, 3000}, {0, 3000}}}}};
  const BoardLayout layout = build(d);
  // The structure's first, then R1 (front, at 10, 20 mm) and R2 (back, turned 90°, at 30, 20 mm).
  ASSERT_EQ(layout.keepouts.size(), 5u);
  const Keepout& slot = layout.keepouts[0];
  EXPECT_EQ(slot.kind, KeepoutKind::Wire);
  EXPECT_FALSE(slot.layer.has_value());
  EXPECT_EQ(slot.pieces.size(), 4u);  // an L in four triangles
  EXPECT_EQ(slot.outline.size(), 6u);

  const Keepout& front_hole = layout.keepouts[1];
  EXPECT_EQ(front_hole.layer, std::optional<std::size_t>(0));
  ASSERT_EQ(front_hole.pieces.size(), 1u);
  EXPECT_NEAR(front_hole.pieces[0].core[0].x, 11.0f, 1e-5f);
  EXPECT_NEAR(front_hole.pieces[0].core[0].y, 20.5f, 1e-5f);
  EXPECT_EQ(front_hole.pieces[0].radius, 1.5f);

  const Keepout& back_hole = layout.keepouts[3];
  EXPECT_EQ(back_hole.layer, std::optional<std::size_t>(3));  // F.Cu of a back part is B.Cu
  // (1, 0.5) mirrored to (−1, 0.5), turned 90° to (−0.5, −1), moved to (30, 20).
  EXPECT_NEAR(back_hole.pieces[0].core[0].x, 29.5f, 1e-5f);
  EXPECT_NEAR(back_hole.pieces[0].core[0].y, 19.0f, 1e-5f);
  const Keepout& back_rect = layout.keepouts[4];
  EXPECT_EQ(back_rect.kind, KeepoutKind::Via);
  EXPECT_EQ(back_rect.layer, std::optional<std::size_t>(1));  // inner layers stay
  ASSERT_EQ(back_rect.pieces.size(), 1u);
  // Corner (1, 2) mm: mirrored (−1, 2), turned (−2, −1), at (28, 19).
  EXPECT_NEAR(back_rect.pieces[0].core[2].x, 28.0f, 1e-5f);
  EXPECT_NEAR(back_rect.pieces[0].core[2].y, 19.0f, 1e-5f);
}

// The design's own wiring in millimetres; copper on a layer or with a padstack the design lacks is
// left out.
TEST(ParseToDisplay, PreroutedCopperInMillimetres) {
  DsnDesign d = two_resistors();
  d.wiring.wires = {DsnWire{"B.Cu", 250, {{9000, 20000}, {11000, 20000}}, "GND", "fix"},
                    DsnWire{"In9.Cu", 250, {{0, 0}, {1, 1}}, "GND", "route"}};
  d.wiring.vias = {DsnWiringVia{"Via600", {20000, 20000}, "VCC", "route"}, DsnWiringVia{"Nope", {0, 0}, "VCC", ""}};
  const BoardLayout layout = build(d);
  ASSERT_EQ(layout.prerouted.wires.size(), 1u);
  EXPECT_EQ(layout.prerouted.wires[0].layer, 1u);
  EXPECT_EQ(layout.prerouted.wires[0].width, 0.25f);
  EXPECT_EQ(layout.prerouted.wires[0].points, (std::vector<FloatVec2>{{9, 20}, {11, 20}}));
  EXPECT_TRUE(layout.prerouted.wires[0].locked);
  ASSERT_EQ(layout.prerouted.vias.size(), 1u);
  EXPECT_EQ(layout.prerouted.vias[0].diameter, 0.6f);
  EXPECT_FALSE(layout.prerouted.vias[0].locked);
}

// Vertices of a rounded rectangle as KiCad exports it: each corner arc of radius r in `segments`
// straight pieces, the sides joining them.
std::vector<DsnPoint> kicad_round_rect(float w, float h, float r, int segments) {
  std::vector<DsnPoint> out;
  const float cx[4] = {w / 2 - r, -(w / 2 - r), -(w / 2 - r), w / 2 - r};
  const float cy[4] = {h / 2 - r, h / 2 - r, -(h / 2 - r), -(h / 2 - r)};
  for (int corner = 0; corner < 4; ++corner) {
    for (int i = 0; i <= segments; ++i) {
      const double a = (corner + static_cast<double>(i) / segments) * std::numbers::pi / 2;
      out.push_back({cx[corner] + r * static_cast<float>(std::cos(a)), cy[corner] + r * static_cast<float>(std::sin(a))});
    }
  }
  return out;
}

TEST(FitCornerRadius, RecoversTheRadiusOfAKiCadRoundedRectangle) {
  EXPECT_NEAR(fit_corner_radius(kicad_round_rect(6002.9f, 1502.9f, 376.4f, 8)), 376.4f, 0.5f);
  EXPECT_NEAR(fit_corner_radius(kicad_round_rect(1500, 1500, 375, 4)), 375.0f, 0.5f);
  EXPECT_NEAR(fit_corner_radius(kicad_round_rect(1000, 600, 50, 8)), 50.0f, 0.5f);

  DsnDesign d = two_resistors();
  d.library.padstacks.insert_or_assign("Square",
                                       padstack("Square", DsnPolygon{0, kicad_round_rect(6002.9f, 1502.9f, 376.4f, 8)}));
  const PadRoundRect rr = std::get<PadRoundRect>(build(d).nets.find(NetName("VCC"))->pads[0].shape);
  EXPECT_NEAR(rr.width, 6.0029f, 1e-5f);
  EXPECT_NEAR(rr.height, 1.5029f, 1e-5f);
  EXPECT_NEAR(rr.radius, 0.3764f, 5e-4f);
}

TEST(ParseToDisplay, BoardBoxSkipsNaNAndIsInfiniteWhenEmpty) {
  DsnDesign d = two_resistors();
  d.structure.boundary.push_back({std::numeric_limits<float>::quiet_NaN(), 500});
  EXPECT_EQ(build(d).center, (FloatVec2{0.075f, 0.25f}));

  d.structure.boundary.clear();
  const BoardLayout empty = build(d);
  EXPECT_EQ(empty.center, (FloatVec2{0, 0}));
  EXPECT_EQ(empty.size.x, -std::numeric_limits<float>::infinity());
  EXPECT_EQ(empty.size.y, -std::numeric_limits<float>::infinity());
}

TEST(ParseToDisplay, SharedPadTakesTheClearanceOfTheLastNetListingIt) {
  DsnDesign d = two_resistors();
  // R1-1 is also listed by the later net SIG of a class with a larger clearance.
  d.network.nets.push_back(DsnNet{"SIG", {{"R1", "1"}}});
  d.network.classes.insert_or_assign("Wide", net_class("Wide", {"SIG"}, "Via600", 500, 400));
  const BoardLayout layout = build(d);
  const NetLayout& gnd = *layout.nets.find(NetName("GND"));
  EXPECT_EQ(gnd.clearance, 0.2f);
  EXPECT_EQ(gnd.pads[0].clearance, 0.4f);  // R1-1
  EXPECT_EQ(gnd.pads[1].clearance, 0.2f);  // R2-1
  EXPECT_EQ(layout.nets.find(NetName("SIG"))->pads[0].clearance, 0.4f);
}

TEST(ParseToDisplay, NetOrderClassChoiceAndDuplicates) {
  DsnDesign d = two_resistors();
  // A net listed by two classes keeps the later class; a pin listed twice gives two pads; a later
  // net of the same name replaces the earlier one in place.
  d.network.classes.insert_or_assign("Power", net_class("Power", {"GND"}, "Via600", 800, 300));
  d.network.nets.insert(d.network.nets.begin(), DsnNet{"N0", {{"R1", "2"}}});
  d.network.classes.find("Default")->net_names.push_back("N0");
  d.network.nets.push_back(DsnNet{"GND", {{"R2", "1"}, {"R2", "1"}}});
  const BoardLayout layout = build(d);
  std::vector<std::string> order;
  for (const auto& [name, net] : layout.nets) order.push_back(name.str());
  EXPECT_EQ(order, (std::vector<std::string>{"N0", "GND", "VCC"}));
  const NetLayout& gnd = *layout.nets.find(NetName("GND"));
  EXPECT_EQ(gnd.class_name, "Power");
  EXPECT_EQ(gnd.trace_width, 0.8f);
  ASSERT_EQ(gnd.pads.size(), 2u);
  EXPECT_EQ(gnd.pads[0].name, "R2-1");
  EXPECT_EQ(gnd.pads[1].name, "R2-1");
}

TEST(ParseToDisplay, ErrorsInTheOrderTheyAreChecked) {
  using Edit = std::function<void(DsnDesign&)>;
  const Edit no_class_for_vcc = [](DsnDesign& d) { d.network.classes.find("Default")->net_names = {"GND"}; };
  const Edit missing_image = [](DsnDesign& d) { d.placement[0].name = "Q"; };
  struct Case {
    const char* what;
    std::vector<Edit> edits;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"unit before layers",
       {[](DsnDesign& d) { d.resolution.unit = "mil"; }, [](DsnDesign& d) { d.structure.layers.pop_back(); }},
       "Unsupported unit: mil"},
      {"odd layers", {[](DsnDesign& d) { d.structure.layers.push_back("In1.Cu"); }},
       "Invalid number of layers: 3, must be even and greater than 0"},
      {"no layers", {[](DsnDesign& d) { d.structure.layers.clear(); }},
       "Invalid number of layers: 0, must be even and greater than 0"},
      {"class without via, before nets",
       {[](DsnDesign& d) { d.network.classes.find("Default")->via_name.clear(); }, no_class_for_vcc},
       "Via '' not found for net 'GND'"},
      {"via not circular",
       {[](DsnDesign& d) { d.library.padstacks.insert_or_assign("Via600", padstack("Via600", DsnRect{0, 0, 1, 1})); }},
       "Invalid via 'Via600' for net 'GND': not circular"},
      {"net without class", {no_class_for_vcc}, "Net 'VCC' doesn't belong to any netclass"},
      {"first net's class before the pads",
       {missing_image, [](DsnDesign& d) { d.network.classes.find("Default")->net_names = {"VCC"}; }},
       "Net 'GND' doesn't belong to any netclass"},
      {"image", {missing_image, no_class_for_vcc}, "Image not found: Q"},
      {"padstack", {[](DsnDesign& d) { d.library.images.find("R")->pins.find("2")->padstack = "Gone"; }},
       "Pad stack not found: Gone"},
      {"polygon",
       {[](DsnDesign& d) {
         d.library.padstacks.insert_or_assign("Square", padstack("Square", DsnPolygon{0, {{0, 0}, {1, 1}}}));
       }},
       "Polygon must have at least 3 vertices"},
      {"pin reference before a later net's class",
       {[](DsnDesign& d) { d.network.nets[0].pins.push_back({"U9", "1"}); }, no_class_for_vcc},
       "Pad U9-1 not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DsnDesign d = two_resistors();
    for (const Edit& edit : c.edits) edit(d);
    const auto layout = parse_to_display(d);
    ASSERT_FALSE(layout.has_value());
    EXPECT_EQ(layout.error(), c.message);
  }
}

TEST(ParseToDisplay, WithoutNetsImagesAreNeverLookedUp) {
  DsnDesign d = two_resistors();
  d.network.nets.clear();
  d.placement[0].name = "Q";
  const BoardLayout layout = build(d);
  EXPECT_TRUE(layout.nets.empty());
}

}  // namespace
}  // namespace corvane
