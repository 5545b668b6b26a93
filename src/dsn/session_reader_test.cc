/*
 * Runs read_session_wiring on short session texts against one small design and checks the wiring
 * or the error that comes back. The session helper wraps net scopes in a complete session, so a
 * test spells out only the part it is about. Texts are typed by hand rather than produced by the
 * session writer, which keeps the two sides independent.
 */
#include "dsn/session_reader.h"

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace corvane {
namespace {

DsnDesign design() {
  DsnDesign d;
  // Differs on purpose from the helper's default `um 1`: the expected values hold only if the
  // session's own resolution sets the scale.
  d.resolution = {"um", 10};
  d.structure.layers = {"F.Cu", "In 1"};
  d.library.padstacks.insert_or_assign("Via600", DsnPadstack{"Via600", DsnCircle{600}, true, "F.Cu"});
  return d;
}

// `routes_body` lands inside network_out, so it must consist of whole net scopes. The library
// block holds one padstack, 800 across, that the design lacks.
std::string session(std::string_view routes_body, std::string_view resolution = "um 1") {
  return fmt::format(
      "(session corvane_output.ses\n  (routes\n    (resolution {})\n    (library_out\n"
      "      (padstack \"Via[0-1]_800:400_um\" (shape (circle F.Cu 800 0 0)) (attach off))\n    )\n"
      "    (network_out\n{}    )\n  )\n)\n",
      resolution, routes_body);
}

TEST(ReadSessionWiring, ReadsWiresAndViasInMillimetres) {
  const auto wiring = read_session_wiring(
      session("  (net \"Net (a)\"\n    (via \"Via[0-1]_800:400_um\" 1000 -2000)\n    (via Via600 0 0)\n"
              "    (wire (path \"In 1\" 250 1000 -2000 3000 -2000 3000 0))\n  )\n"),
      design());
  ASSERT_TRUE(wiring.has_value()) << wiring.error();
  ASSERT_EQ(wiring->vias.size(), 2u);
  EXPECT_EQ(wiring->vias[0].net, "Net (a)");
  EXPECT_FLOAT_EQ(wiring->vias[0].position.x, 1.0f);
  EXPECT_FLOAT_EQ(wiring->vias[0].position.y, -2.0f);
  EXPECT_FLOAT_EQ(wiring->vias[0].diameter, 0.8f);  // from the session's own padstack
  EXPECT_FLOAT_EQ(wiring->vias[1].diameter, 0.6f);  // from the design's
  ASSERT_EQ(wiring->wires.size(), 1u);
  // "In 1" is the second layer of the design, hence index 1.
  EXPECT_EQ(wiring->wires[0].layer, 1u);
  EXPECT_FLOAT_EQ(wiring->wires[0].width, 0.25f);
  EXPECT_EQ(wiring->wires[0].points, (std::vector<FloatVec2>{{1, -2}, {3, -2}, {3, 0}}));

  const auto tenths = read_session_wiring(session("  (net A (via Via600 10 20))\n", "um 10"), design());
  ASSERT_TRUE(tenths.has_value()) << tenths.error();
  // At ten units per µm, 10 units are 1 µm, or 0.001 mm.
  EXPECT_FLOAT_EQ(tenths->vias[0].position.x, 0.001f);

  // A net name holding quotes, written between quotes without escaping them, as KiCad does.
  const auto quoted = read_session_wiring(session("  (net \"/Gate Array/\"A\"\" (via Via600 0 0))\n"), design());
  ASSERT_TRUE(quoted.has_value()) << quoted.error();
  EXPECT_EQ(quoted->vias[0].net, "/Gate Array/\"A\"");
}

TEST(ReadSessionWiring, RefusesWhatAnEditorCouldNotImport) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      // The session closed right after its name: nothing that follows belongs to it.
      {"(session corvane_output.ses)\n  (routes (resolution um 1))\n)\n",
       "Session text is not one balanced expression: "},
      {"(session x (placement))", "Session is missing the routes section"},
      {"(design x)", "Session text does not start with (session"},
      {session("  (net A (wire (path B.Cu 200 0 0 1 1)))\n"), "Wire of net A is on unknown layer B.Cu"},
      {session("  (net A (via Via900 0 0))\n"), "Via of net A uses unknown padstack Via900"},
      {session("  (net A (via Via600 x 0))\n"), "Invalid via x: "},
      {session("", "furlong 1"), "Unknown session resolution unit: furlong"},
  };
  // Errors are matched by their start, since some end in text from the expression or number
  // parser.
  for (const Case& c : cases) {
    const auto wiring = read_session_wiring(c.text, design());
    ASSERT_FALSE(wiring.has_value()) << c.text;
    EXPECT_TRUE(wiring.error().starts_with(c.error)) << wiring.error();
  }
}

}  // namespace
}  // namespace corvane
