/*
 * Builds small designs and routing solutions, writes them with write_ses and checks the session
 * text. The first group of tests compares the text itself, in full or by fragment, so spacing and
 * order count. The last test parses the text back with parse_sexpr and compares names and numbers,
 * so there only the structure counts. Trace coordinates are given in millimetres and come out
 * multiplied by the solution's scale, while placement, padstack and pre-routed values are already
 * in design units and come out as given.
 */
#include "dsn/session_writer.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsn/sexpr.h"
#include "util/decimal_text.h"

namespace corvane {
namespace {

// Two copper layers, one resistor footprint placed twice, four padstacks of which only the two
// circular "Via…" ones belong in the library block, and one class that lists GND.
DsnDesign two_layer_design() {
  DsnDesign design;
  // Only the unit reaches the session; the writer states a resolution value of 1 whatever the
  // design's value is.
  design.resolution = {"um", 10.0};
  design.structure.layers = {"F.Cu", "B.Cu"};
  // The second component has no places, which shows that its scope is still written, with nothing
  // inside.
  design.placement = {
      {"R_0805", {{"R1", 132461.0f, -142875.0f, PlacementLayer::Front, 0.0f},
                  {"R2", 128407.5f, -1.0f, PlacementLayer::Back, 90.0f}}},
      {"Empty", {}},
  };
  auto add_padstack = [&](const std::string& name, DsnShape shape, bool multi_layer) {
    design.library.padstacks.insert_or_assign(name, DsnPadstack{name, shape, multi_layer});
  };
  // Of these four, "via_1" is left out because the "Via" prefix test is case-sensitive, and "Via"
  // because a rectangle has no round diameter. "Via_front" is not multi-layer, so it gets a single
  // shape on the first layer, where the first padstack gets one for each layer.
  add_padstack("Via[0-1]_600:300_um", DsnCircle{600.0f}, true);
  add_padstack("via_1", DsnCircle{500.0f}, true);
  add_padstack("Via", DsnRect{-300, -300, 300, 300}, true);
  add_padstack("Via_front", DsnCircle{599.5f}, false);
  // The via name matters for GND: routed vias take the name from the class that lists their net,
  // and fall back to "default_via" if no class does.
  DsnNetClass power{"Power", {"VCC", "GND"}, "Via[0-1]_600:300_um", 400.0f, 250.0f};
  design.network.classes.insert_or_assign("Power", power);
  return design;
}

// An anchor whose two layers differ stands for a layer change, which becomes a via at that point.
// Taking doubles lets the tests write plain literals such as 10.5.
TraceAnchor anchor(double x, double y, LayerIndex start_layer, LayerIndex end_layer) {
  return {FixedVec2::from_float_vec2({static_cast<float>(x), static_cast<float>(y)}), start_layer, end_layer};
}

FixedTrace fixed(const std::string& net, std::vector<TraceAnchor> anchors, std::size_t id, float width = 0.2f) {
  return {NetName(net), TracePath::from_anchors(std::move(anchors), width, 0.1f, 0.6f), ConnectionID(id)};
}

// getline drops the line end and yields no extra empty line after a final "\n", so the last
// element is the last written line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(WriteSes, WholeSessionText) {
  PcbSolution solution;
  // GND: from the front layer through a via at (10.5, -20) to the back layer.
  solution.traces[ConnectionID(0)] =
      fixed("GND", {anchor(10, -20, 0, 0), anchor(10.5, -20, 0, 1), anchor(10.5, -20.25, 1, 1)}, 0);
  // SIG: listed by no class, no via.
  solution.traces[ConnectionID(1)] = fixed("SIG", {anchor(1, 1, 0, 0), anchor(2, 2, 0, 0)}, 1, 0.25f);
  // A second GND trace comes after SIG in the map but is written inside the GND block.
  solution.traces[ConnectionID(2)] = fixed("GND", {anchor(-1, 0, 1, 1), anchor(-1, 3, 1, 1)}, 2);

  const auto text = write_ses(two_layer_design(), solution);
  ASSERT_TRUE(text.has_value()) << text.error();
  // Within a net, each trace writes its vias before its wires, so the GND via comes ahead of the
  // front wire that leads to it. Each segment becomes a wire of its own with two points.
  EXPECT_EQ(*text,
            "(session corvane_output.ses\n"
            "  (base_design dont_know.dsn)\n"
            "  (placement\n"
            "    (resolution um 1)\n"
            "    (component \"R_0805\"\n"
            "      (place R1 132461 -142875 front 0)\n"
            "      (place R2 128407.5 -1 back 90)\n"
            "    )\n"
            "\n"
            "    (component \"Empty\"\n"
            "    )\n"
            "\n"
            "  )\n"
            "\n"
            "\n"
            "  (was_is\n"
            "  )\n"
            "  (routes\n"
            "    (resolution um 1)\n"
            "    (parser\n"
            "      (host_cad \"KiCad's Pcbnew\")\n"
            "      (host_version 9.0.2)\n"
            "    )\n"
            "    (library_out\n"
            "      (padstack \"Via[0-1]_600:300_um\"\n"
            "        (shape\n"
            "          (circle F.Cu 600 0 0)\n"
            "        )\n"
            "        (shape\n"
            "          (circle B.Cu 600 0 0)\n"
            "        )\n"
            "        (attach off)\n"
            "      )\n"
            "      (padstack \"Via_front\"\n"
            "        (shape\n"
            "          (circle F.Cu 599.5 0 0)\n"
            "        )\n"
            "        (attach off)\n"
            "      )\n"
            "    )\n"
            "    (network_out\n"
            "  (net \"GND\"\n"
            "    (via \"Via[0-1]_600:300_um\" 10500 -20000)\n"
            "        (wire\n"
            "          (path F.Cu 200\n"
            "            10000 -20000\n"
            "            10500 -20000))\n"
            "        (wire\n"
            "          (path B.Cu 200\n"
            "            10500 -20000\n"
            "            10500 -20250))\n"
            "        (wire\n"
            "          (path B.Cu 200\n"
            "            -1000 0\n"
            "            -1000 3000))\n"
            "    )\n"
            "  (net \"SIG\"\n"
            "        (wire\n"
            "          (path F.Cu 250\n"
            "            1000 1000\n"
            "            2000 2000))\n"
            "    )\n"
            "  )\n"
            "\n"
            "  )\n"
            ")\n");
}

TEST(WriteSes, EmptySolutionKeepsPlacementAndEndsWithTheFourClosingLines) {
  const auto text = write_ses(two_layer_design(), PcbSolution{});
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->find('\r'), std::string::npos);
  const std::vector<std::string> lines = lines_of(*text);
  for (const std::string& line : lines) EXPECT_FALSE(!line.empty() && line.back() == ' ') << '"' << line << '"';
  // Must stop the test if it fails, because `lines.end() - 5` below would otherwise reach before
  // the first line.
  ASSERT_GE(lines.size(), 5u);
  // The network_out header followed directly by the closing lines shows that no net was written
  // between them.
  EXPECT_EQ(std::vector<std::string>(lines.end() - 5, lines.end()),
            (std::vector<std::string>{"    (network_out", "  )", "", "  )", ")"}));
  EXPECT_NE(text->find("      (place R1 132461 -142875 front 0)\n"), std::string::npos);
  // The space after "net" keeps the search from matching the "(network_out" header.
  EXPECT_EQ(text->find("(net "), std::string::npos);
}

// The via's diameter is written as the design states it: rounded, a 609.6 µm via would read back
// 0.2 µm closer to its neighbours than the router kept it.
TEST(WriteSes, ViaDiameterAsDesigned) {
  struct Case {
    float diameter;
    const char* circle;
  };
  const Case cases[] = {
      {599.5f, "(circle F.Cu 599.5 0 0)"},
      {609.6f, "(circle F.Cu 609.6 0 0)"},
      {600.0f, "(circle F.Cu 600 0 0)"},
      {std::nanf(""), "(circle F.Cu 0 0 0)"},
      {std::numeric_limits<float>::infinity(), "(circle F.Cu 0 0 0)"},
  };
  for (const Case& c : cases) {
    DsnDesign design;
    design.resolution.unit = "um";
    design.structure.layers = {"F.Cu", "B.Cu"};
    // Not multi-layer, so exactly one circle is written, on F.Cu.
    design.library.padstacks.insert_or_assign("Via", DsnPadstack{"Via", DsnCircle{c.diameter}, false});
    const auto text = write_ses(design, PcbSolution{});
    ASSERT_TRUE(text.has_value());
    // The indentation and the line end are part of the search, so the whole line must match and
    // not just a piece of it.
    EXPECT_NE(text->find(std::string("          ") + c.circle + "\n"), std::string::npos)
        << c.diameter << "\n" << *text;
  }
}

// The editor deletes every unlocked pre-routed wire and via at import and keeps the locked ones:
// the session carries the unlocked copper back as written, beside the net's routed traces (a net
// with nothing routed included), and leaves the locked copper out.
TEST(WriteSes, UnlockedPreroutedCopperGoesBackUnchanged) {
  DsnDesign design = two_layer_design();
  // Only "fix" counts as locked: the "route" and "protect" wires must come back, the "fix" wire
  // must not. The first wire has three points, to show that kept copper stays one path and is not
  // split into segments.
  design.wiring.wires = {DsnWire{"B.Cu", 254, {{133032, -115082}, {134854, -98742.5f}, {1, 2}}, "GND", "route"},
                         DsnWire{"F.Cu", 200, {{0, 0}, {5, 5}}, "GND", "fix"},
                         DsnWire{"F.Cu", 200, {{7, 7}, {9, 9}}, "Net (a)", "protect"}};
  // The locked via belongs to VCC, a net that does get written for its routed trace, so its
  // absence is due to the lock and not to a missing net.
  design.wiring.vias = {DsnWiringVia{"Via[0-1]_600:300_um", {134854, -98742.5f}, "GND", "route"},
                        DsnWiringVia{"Via[0-1]_600:300_um", {1, 1}, "VCC", "fix"}};
  PcbSolution solution;
  // Applies to the routed trace only: its x of 1 becomes 1000, while the kept wire's last point
  // stays `1 2`.
  solution.scale = 1000.0f;
  solution.traces.emplace(ConnectionID(0), fixed("VCC", {anchor(1, 2, 0, 0), anchor(3, 2, 0, 0)}, 0));
  const auto text = write_ses(design, solution);
  ASSERT_TRUE(text.has_value()) << text.error();
  // If the header were missing, find would return npos and substr would throw, which also fails
  // the test.
  const std::string network = text->substr(text->find("    (network_out\n"));
  // VCC leads because it has the routed trace. GND and "Net (a)" follow in the order in which
  // their kept wires appear in the design, and GND's kept via precedes its kept wire.
  EXPECT_EQ(network,
            "    (network_out\n"
            "  (net \"VCC\"\n"
            "        (wire\n"
            "          (path F.Cu 200\n"
            "            1000 2000\n"
            "            3000 2000))\n"
            "    )\n"
            "  (net \"GND\"\n"
            "    (via \"Via[0-1]_600:300_um\" 134854 -98742.5)\n"
            "        (wire\n"
            "          (path B.Cu 254\n"
            "            133032 -115082\n"
            "            134854 -98742.5\n"
            "            1 2))\n"
            "    )\n"
            "  (net \"Net (a)\"\n"
            "        (wire\n"
            "          (path F.Cu 200\n"
            "            7 7\n"
            "            9 9))\n"
            "    )\n"
            "  )\n\n"
            "  )\n"
            ")\n");
}

TEST(WriteSes, NumbersAreScaledFloatsInPlainDecimal) {
  PcbSolution solution;
  solution.scale = 1000.0f;
  // The segment is added by hand instead of through from_anchors, so that the raw fixed-point
  // coordinates are exactly the ones under test. Raw -65536 is -1 mm and comes out as -1000.
  TracePath path;
  // Raw 1 is 2^-16 mm: 0.0152587890625 µm after scaling, written without an exponent.
  path.segments.push_back({FixedVec2::from_raw(1, -65536), FixedVec2::from_raw(3, -65536), 0, 0.2f, 0.1f});
  solution.traces[ConnectionID(0)] = {NetName("N"), path, ConnectionID(0)};
  const auto text = write_ses(two_layer_design(), solution);
  ASSERT_TRUE(text.has_value());
  // Same steps as in the writer, a float first and then the product with the scale, so both sides
  // round alike.
  const float x1 = (1.0f / 65536.0f) * 1000.0f;
  const float x2 = (3.0f / 65536.0f) * 1000.0f;
  EXPECT_NE(text->find("  (net \"N\"\n        (wire\n          (path F.Cu 200\n            " + decimal_text(x1) +
                       " -1000\n            " + decimal_text(x2) + " -1000))\n    )\n"),
            std::string::npos)
      << *text;
  // The search above formats its numbers with decimal_text, as the writer does, so it can't notice
  // an exponent or extra digits. This literal pins the format itself.
  EXPECT_EQ(decimal_text(x1), "0.015258789");
}

TEST(WriteSes, SolutionFromAnotherDesignIsRefused) {
  PcbSolution solution;
  // Layer 2 is the first index past the design's two layers, 0 and 1.
  solution.traces[ConnectionID(0)] = fixed("GND", {anchor(0, 0, 2, 2), anchor(1, 0, 2, 2)}, 0);
  const auto text = write_ses(two_layer_design(), solution);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error(), "Segment layer 2 is outside the design's 2 layers");
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// The atoms of `list` (a parsed list), in order; lists inside show as "(…)".
std::vector<std::string> atoms_of(const SExpr& list) {
  // `list` must be a list, since the result of as_list() is dereferenced unchecked.
  std::vector<std::string> out;
  for (const SExpr& item : *list.as_list()) out.push_back(item.is_atom() ? *item.as_atom() : "(…)");
  return out;
}

// Returns the expression itself and not its items, so calls can be nested to go down several
// scopes. The result is null if no child list has this head, so a nested call needs the outer
// scope to exist.
const SExpr* child(const SExpr& list, std::string_view head) {
  for (const SExpr& item : *list.as_list()) {
    // The order matters: front() may be called only once the item is known to be a non-empty list,
    // and as_atom() is dereferenced only after is_atom().
    if (item.is_list() && !item.as_list()->empty() && item.as_list()->front().is_atom() &&
        *item.as_list()->front().as_atom() == head) {
      return &item;
    }
  }
  return nullptr;
}

// A session is one balanced list whose names read back as the design's own, whatever they hold.
TEST(WriteSes, ReadsBackAsOneSessionWithTheDesignsNames) {
  DsnDesign design = two_layer_design();
  // The space and the parentheses would split a bare layer name, so it has to be written in
  // quotes.
  design.structure.layers = {"F.Cu", "In 1(Cu)"};
  // Each reference needs quotes for a different reason: a space, a hyphen after the first
  // character, and a leading '#' that would read as a comment.
  design.placement = {{"LED 0805", {{"LED 8", 1.0f, 2.0f, PlacementLayer::Front, 0.0f},
                                    {"R-1", 3.0f, 4.0f, PlacementLayer::Back, 0.0f},
                                    {"#C", 5.0f, 6.0f, PlacementLayer::Front, 0.0f}}}};
  // Without this the routed net would belong to no class, and its via would be named
  // "default_via".
  design.network.classes.begin()->second.net_names = {"Net (a)"};
  PcbSolution solution;
  solution.traces[ConnectionID(0)] =
      fixed("Net (a)", {anchor(1, 1, 0, 0), anchor(2, 1, 0, 1), anchor(2, 2, 1, 1)}, 0);

  const auto text = write_ses(design, solution);
  ASSERT_TRUE(text.has_value()) << text.error();
  std::ostringstream warnings;
  const auto tree = parse_sexpr(*text, warnings);
  ASSERT_TRUE(tree.has_value()) << tree.error();
  // A warning would mean the text isn't one balanced expression, even where parsing succeeded.
  EXPECT_EQ(warnings.str(), "");
  ASSERT_TRUE(tree->is_list());
  EXPECT_EQ(*tree->as_list()->front().as_atom(), "session");

  const SExpr* placement = child(*tree, "placement");
  ASSERT_NE(placement, nullptr);
  const SExpr* component = child(*placement, "component");
  ASSERT_NE(component, nullptr);
  EXPECT_EQ(atoms_of(*component), (std::vector<std::string>{"component", "LED 0805", "(…)", "(…)", "(…)"}));
  // Items 0 and 1 are the head and the component name, so the places start at index 2.
  const auto& places = *component->as_list();
  EXPECT_EQ(atoms_of(places[2]), (std::vector<std::string>{"place", "LED 8", "1", "2", "front", "0"}));
  EXPECT_EQ(atoms_of(places[3]), (std::vector<std::string>{"place", "R-1", "3", "4", "back", "0"}));
  EXPECT_EQ(atoms_of(places[4]), (std::vector<std::string>{"place", "#C", "5", "6", "front", "0"}));

  const SExpr* routes = child(*tree, "routes");
  ASSERT_NE(routes, nullptr);
  const SExpr* network = child(*routes, "network_out");
  ASSERT_NE(network, nullptr);
  const SExpr* net = child(*network, "net");
  ASSERT_NE(net, nullptr);
  // The three lists are one via and two wires, one wire on each side of the layer change at (2,
  // 1).
  EXPECT_EQ(atoms_of(*net), (std::vector<std::string>{"net", "Net (a)", "(…)", "(…)", "(…)"}));
  EXPECT_EQ(atoms_of(*child(*net, "via")), (std::vector<std::string>{"via", "Via[0-1]_600:300_um", "2000", "1000"}));
  // child stops at the first match, so this is the front-layer wire.
  EXPECT_EQ(atoms_of(*child(*child(*net, "wire"), "path"))[1], "F.Cu");
  EXPECT_EQ(atoms_of(*child(*child(*routes, "library_out"), "padstack"))[1], "Via[0-1]_600:300_um");
  const auto& wires = *net->as_list();
  // Index 4 is the second wire, after the head, the name, the via and the first wire.
  EXPECT_EQ(atoms_of(*child(wires[4], "path"))[1], "In 1(Cu)");
}

}  // namespace
}  // namespace corvane
