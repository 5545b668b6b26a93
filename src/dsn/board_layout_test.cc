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
  // R2 turned by 90°: the pin offset (−1000, 0) becomes (0, −1000); the back side is not mirrored,
  // and the multi-layer padstack stays on both sides.
  EXPECT_EQ(gnd.pads[1].name, "R2-1");
  EXPECT_NEAR(gnd.pads[1].position.x, 30.0f, 1e-5f);
  EXPECT_NEAR(gnd.pads[1].position.y, 19.0f, 1e-5f);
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

TEST(ParseToDisplay, PadShapesFromPadstacks) {
  struct Case {
    DsnShape shape;
    PadShape expected;
  };
  const Case cases[] = {
      {DsnCircle{1050}, PadCircle{1.05f}},
      {DsnRect{-525, -750, 525, 750}, PadRectangle{1.05f, 1.5f}},
      {DsnRect{0, 0, 100, 50}, PadRectangle{0.1f, 0.05f}},
      // A plain rectangle outline fits a zero radius; offset of the box and aperture are unused.
      {DsnPolygon{50, {{0, 0}, {2000, 0}, {2000, 1000}, {0, 1000}}}, PadRoundRect{2.0f, 1.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    DsnDesign d = two_resistors();
    d.library.padstacks.insert_or_assign("Square", padstack("Square", c.shape));
    const Pad pad = build(d).nets.find(NetName("VCC"))->pads[0];
    if (const auto* rr = std::get_if<PadRoundRect>(&c.expected)) {
      const auto& got = std::get<PadRoundRect>(pad.shape);
      EXPECT_EQ(got.width, rr->width);
      EXPECT_EQ(got.height, rr->height);
      EXPECT_NEAR(got.radius, rr->radius, 1e-6f);
    } else {
      EXPECT_EQ(pad.shape, c.expected);
    }
    EXPECT_EQ(pad.position, (FloatVec2{11.0f, 20.0f}));
  }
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
