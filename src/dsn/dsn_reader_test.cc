/*
 * Feeds DSN text to parse_dsn and checks the DsnDesign that comes back, or the exact message when
 * the reading fails. The larger tests parse one whole design and compare its fields, while the
 * failure tests run tables of short texts through read_error, which turns either outcome into one
 * string. design_with builds those texts: it swaps one scope into a design that is otherwise
 * valid, so the reported failure comes from that scope. The tests share only constant text and
 * these two helpers, so they can run in any order.
 */
#include "dsn/dsn_reader.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// A small KiCad export with every item the reader keeps or skips.
constexpr std::string_view kKicadDesign = R"~((pcb "C:\boards\demo.dsn"
  (parser
    (string_quote ")
    (space_in_quoted_tokens on)
    (host_cad "KiCad's Pcbnew")
    (host_version "9.0.2")
  )
  (resolution um 10)
  (unit um)
  (structure
    (layer F.Cu (type signal) (property (index 0)))
    (layer B.Cu (type signal) (property (index 1)))
    (boundary (path pcb 0  100000 -60000  130000 -60000  130000 -80000  100000 -60000))
    (via "Via[0-1]_600:300_um")
    (rule (width 250) (clearance 200))
    (keepout "" (polygon F.Cu 0 1 1 2 2 3 3))
  )
  (placement
    (component Resistor_SMD:R_0805
      (place R1 110000 -65000 front 0 (PN "330"))
      (place R2 110000.5 -75000 back -90 (PN "330"))
    )
    (component Unused:Empty)
  )
  (library
    (image Resistor_SMD:R_0805
      (outline (path signal 120  -1330 1330  1330 1330))
      (pin Rect[A]Pad_1700.000000x1700.000000_um 1 0 0)
      (pin "Oval pad" (rotate 90) 2 1270 -2.5e1)
      (keepout "" (circle F.Cu 100))
    )
    (padstack RoundRect
      (shape (polygon F.Cu 0  -512.5 454  512.5 454  512.5 -454  -512.5))
      (attach off)
    )
    (padstack Rect[A]Pad_1700.000000x1700.000000_um
      (shape (rect F.Cu -850 -850 850 860))
      (shape (rect B.Cu -850 -850 850 860))
      (attach off)
    )
    (padstack "Oval pad"
      (shape (path F.Cu 1050  0 -225  0 225))
    )
    (padstack "Via[0-1]_600:300_um"
      (shape (circle F.Cu 600))
      (shape (circle B.Cu 600))
      (attach off)
    )
  )
  (network
    (net VCC (pins R1-1 R2-1))
    (net "Net-(R1-Pad2)" (pins R1-2 U1- -5))
    (net Lonely (pins))
    (class kicad_default "Net-(R1-Pad2)" Lonely
      (circuit (use_via "Via[0-1]_600:300_um"))
      (rule (width 250) (clearance 200) (clearance 50 (type smd_smd)))
    )
    (class Power VCC (circuit (length 5) (use_via V)) stray (rule (width 400)) (rule (clearance 250)))
  )
  (wiring
  )
)
)~";

// Reads the sample export once and walks the result scope by scope, in the order of the text. The
// keepout test reads the same text for its image keepout, so an edit to kKicadDesign has to suit
// both tests.
TEST(ParseDsn, ReadsAKicadExport) {
  std::ostringstream warnings;
  auto design = parse_dsn(kKicadDesign, warnings);
  // Has to be an ASSERT, because the lines below dereference the design. The streamed
  // design.error() is evaluated only when the assertion fails, which matters because error() may
  // not be called on a result that holds a value.
  ASSERT_TRUE(design.has_value()) << design.error();
  // The sample ends with a newline after its last parenthesis and has a wiring scope with nothing
  // in it. Neither may cause a warning: white space alone after the root list does not count as
  // leftover input.
  EXPECT_EQ(warnings.str(), "");

  EXPECT_EQ(design->resolution.unit, "um");
  EXPECT_EQ(design->resolution.value, 10.0);

  // Only the names are kept, in file order; the type and property lists inside each layer leave no
  // trace in the record.
  EXPECT_EQ(design->structure.layers, (std::vector<std::string>{"F.Cu", "B.Cu"}));
  // The path's first three items (path, pcb, 0) are not coordinates. The eight numbers after them
  // make four points, and the last one repeats the first because the outline is kept as written,
  // with its closing point.
  EXPECT_EQ(design->structure.boundary, (std::vector<DsnPoint>{{100000, -60000}, {130000, -60000},
                                                                 {130000, -80000}, {100000, -60000}}));

  // The component without any place still counts, so the size is 2 and index 1 is valid below. The
  // assertion stops the test before an index could run past the end.
  ASSERT_EQ(design->placement.size(), 2u);
  const DsnComponent& resistors = design->placement[0];
  EXPECT_EQ(resistors.name, "Resistor_SMD:R_0805");
  ASSERT_EQ(resistors.places.size(), 2u);
  EXPECT_EQ(resistors.places[0].reference, "R1");
  EXPECT_EQ(resistors.places[0].side, PlacementLayer::Front);
  const DsnPlace& r2 = resistors.places[1];
  EXPECT_EQ(r2.reference, "R2");
  // Exact comparison works here because 110000.5 has an exact float value: between 65536 and
  // 131072 floats lie 1/128 apart. A coordinate such as 110000.3 would have to be compared with a
  // float literal that rounds the same way.
  EXPECT_EQ(r2.x, 110000.5f);
  EXPECT_EQ(r2.y, -75000.0f);
  EXPECT_EQ(r2.side, PlacementLayer::Back);
  // The angle stays as the file has it; -90 is not turned into 270.
  EXPECT_EQ(r2.rotation, -90.0f);
  EXPECT_EQ(design->placement[1].name, "Unused:Empty");
  EXPECT_TRUE(design->placement[1].places.empty());

  // The lookup gives a pointer, so the assertion below ends the test before a missing image could
  // be dereferenced.
  const DsnImage* image = design->library.images.find("Resistor_SMD:R_0805");
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->pins.size(), 2u);
  // Pins are looked up by pin number, not by padstack. In the text the padstack comes first, then
  // an optional rotate list, then number, x and y. This pin has no rotate list, which is why its
  // rotation is expected to be 0.
  const DsnPin& pin1 = *image->pins.find("1");
  EXPECT_EQ(pin1.padstack, "Rect[A]Pad_1700.000000x1700.000000_um");
  EXPECT_EQ(pin1.rotation, 0.0f);
  const DsnPin& pin2 = *image->pins.find("2");
  EXPECT_EQ(pin2.padstack, "Oval pad");
  EXPECT_EQ(pin2.number, "2");
  EXPECT_EQ(pin2.x, 1270.0f);
  // Written as -2.5e1 in the text, so this also checks that exponent notation is accepted: -2.5
  // times 10 is -25.
  EXPECT_EQ(pin2.y, -25.0f);
  EXPECT_EQ(pin2.rotation, 90.0f);

  const auto& padstacks = design->library.padstacks;
  ASSERT_EQ(padstacks.size(), 4u);
  const DsnPadstack& round_rect = *padstacks.find("RoundRect");
  // Checks the kind of shape as well, since std::get throws std::bad_variant_access when the
  // variant holds another alternative. The other std::get calls on shapes rely on the same
  // behaviour.
  const auto& polygon = std::get<DsnPolygon>(round_rect.shape);
  EXPECT_EQ(polygon.aperture_width, 0.0f);
  // Seven coordinates after the width: the odd last one is dropped.
  EXPECT_EQ(polygon.vertices, (std::vector<DsnPoint>{{-512.5f, 454}, {512.5f, 454}, {512.5f, -454}}));
  // One shape makes a single-layer padstack. The flag follows the number of shape items, so the
  // Rect and Via padstacks, with two each, are expected to be multi-layer, and the attach item has
  // no say in it.
  EXPECT_FALSE(round_rect.multi_layer);
  const DsnPadstack& rect = *padstacks.find("Rect[A]Pad_1700.000000x1700.000000_um");
  const auto& r = std::get<DsnRect>(rect.shape);
  // The upper y is 860 where the other numbers are 850 in size, so a reader that swapped x_max and
  // y_max would fail here. std::tie compares the four fields in one go without needing an equality
  // operator on DsnRect.
  EXPECT_EQ(std::tie(r.x_min, r.y_min, r.x_max, r.y_max), std::make_tuple(-850.0f, -850.0f, 850.0f, 860.0f));
  EXPECT_TRUE(rect.multi_layer);
  const auto& oval = std::get<DsnPath>(padstacks.find("Oval pad")->shape);
  EXPECT_EQ(oval.aperture_width, 1050.0f);
  EXPECT_EQ(oval.points, (std::vector<DsnPoint>{{0, -225}, {0, 225}}));
  EXPECT_FALSE(padstacks.find("Oval pad")->multi_layer);
  // The layer comes from inside the shape, where it is the second item of (path F.Cu 1050 ...).
  EXPECT_EQ(padstacks.find("Oval pad")->layer, "F.Cu");
  // Comes from the rule of the structure scope. The two classes end up with clearances of 50 and
  // 250, so 200 shows that their rules did not overwrite it.
  EXPECT_EQ(design->structure.default_clearance, 200.0f);
  EXPECT_EQ(std::get<DsnCircle>(padstacks.find("Via[0-1]_600:300_um")->shape).diameter, 600.0f);
  EXPECT_TRUE(padstacks.find("Via[0-1]_600:300_um")->multi_layer);

  const auto& nets = design->network.nets;
  ASSERT_EQ(nets.size(), 3u);
  EXPECT_EQ(nets[1].name, "Net-(R1-Pad2)");
  // The pins list holds R1-2, U1- and -5. U1 is not placed anywhere in the sample, yet the
  // reference is accepted: with exactly one hyphen the split needs no placed component, and either
  // side may be empty.
  ASSERT_EQ(nets[1].pins.size(), 3u);
  EXPECT_EQ(nets[1].pins[0].component, "R1");
  EXPECT_EQ(nets[1].pins[0].pin, "2");
  EXPECT_EQ(nets[1].pins[1].component, "U1");  // "U1-": empty pin number
  EXPECT_EQ(nets[1].pins[1].pin, "");
  EXPECT_EQ(nets[1].pins[2].component, "");  // "-5": empty component
  EXPECT_EQ(nets[1].pins[2].pin, "5");
  EXPECT_TRUE(nets[2].pins.empty());

  const auto& classes = design->network.classes;
  ASSERT_EQ(classes.size(), 2u);
  const DsnNetClass& standard = *classes.find("kicad_default");
  // The net names are the atoms that follow the class name, in file order. The circuit and rule
  // lists after them are read for their own values.
  EXPECT_EQ(standard.net_names, (std::vector<std::string>{"Net-(R1-Pad2)", "Lonely"}));
  EXPECT_EQ(standard.via_name, "Via[0-1]_600:300_um");
  EXPECT_EQ(standard.width, 250.0f);
  // The class rule first gives 200, then 50 with a (type smd_smd) list behind the number. That
  // list is not taken into account, so the second value simply replaces the first.
  EXPECT_EQ(standard.clearance, 50.0f);  // the later clearance wins
  // use_via as the second sub-list of circuit is not examined; rules may be split.
  const DsnNetClass& power = *classes.find("Power");
  // The atom stray stands after the circuit list and is not taken as a net name; only the atoms in
  // front of the first list count.
  EXPECT_EQ(power.net_names, (std::vector<std::string>{"VCC"}));
  EXPECT_EQ(power.via_name, "");
  EXPECT_EQ(power.width, 400.0f);
  EXPECT_EQ(power.clearance, 250.0f);
}

// A minimal valid design whose scopes a test replaces one at a time.
std::string design_with(std::string_view scope) {
  // Each default is about the least its scope accepts. They are joined in this order below, so an
  // error in the replaced scope is met after the scopes in front of it have been read without
  // complaint.
  std::string resolution = "(resolution um 10)";
  std::string structure = "(structure (layer F.Cu) (boundary (path pcb 0 0 0 10 0 10 5)))";
  std::string placement = "(placement)";
  std::string library = "(library)";
  std::string network = "(network)";
  const std::string text(scope);
  for (std::string* s : {&resolution, &structure, &placement, &library, &network}) {
    // The head is the opening parenthesis and the scope's word, without what follows. From
    // (resolution um 10) it is "(resolution", and from (placement) it is "(placement"; searching
    // for either a space or a parenthesis covers both forms.
    const std::string head = s->substr(0, s->find_first_of(" )"));
    // The head must be followed by a space or a closing parenthesis, so a longer word that merely
    // starts the same does not match. A text that matches none of the five heads is dropped and
    // the default design comes back. That is what the empty string is used for, but a misspelt
    // scope in a table row would also end up as a valid design.
    if (text.starts_with(head + " ") || text.starts_with(head + ")")) *s = text;
  }
  // The result ends with the root's closing parenthesis and nothing after it. The wiring test
  // depends on this: it cuts off the last character to append another scope.
  return "(pcb " + resolution + structure + placement + library + network + ")";
}

// Gives "(read)" for a design that was accepted, so a table row that expected a message fails with
// a readable difference instead of touching error() on a value. Warnings are collected and
// dropped, which keeps them out of the test output.
std::string read_error(std::string_view text) {
  std::ostringstream warnings;
  auto design = parse_dsn(text, warnings);
  return design ? "(read)" : design.error();
}

// The scope failures rest on this one. If the defaults themselves were rejected, a row there would
// report the fault of a default scope instead of its own.
TEST(ParseDsn, TheMinimalDesignReads) { EXPECT_EQ(read_error(design_with("")), "(read)"); }

TEST(ParseDsn, TopLevelFailures) {
  // Both views point to string literals, which live as long as the program, so the table needs no
  // copies.
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // The rows with a missing scope also fix the order in which gaps are reported: resolution,
  // structure, placement, library, network. The text (pcb (network) (resolution um 1)) lacks three
  // scopes and names structure, the first of them. An unknown scope wins over missing ones, as
  // (pcb (routes)) shows. The boundary (path a 0) is the shortest accepted one, with no
  // coordinates at all.
  const Case cases[] = {
      {"pcb", "Expected a list at the top level"},
      {"(pcb ())", "Expected at least one item in the outermost scope"},
      {"(pcb ((resolution)))", "Expected an atom as the first item in the outermost scope"},
      {"(pcb (routes))", "Unknown S-expression type: routes"},
      {"(pcb)", "Missing required field: resolution"},
      {"(pcb (network) (resolution um 1))", "Missing required field: structure"},
      {"(pcb (resolution um 1) (structure (boundary (path a 0))))", "Missing required field: placement"},
      {"(pcb (resolution um 1) (structure (boundary (path a 0))) (placement) (network))",
       "Missing required field: library"},
      {"(pcb (resolution um 1) (structure (boundary (path a 0))) (placement) (library))",
       "Missing required field: network"},
      {"(pcb (a b", "Failed to parse DSN: Parsing Error: Error { input: \"(pcb (a b\", code: TakeWhile1 }"},
  };
  // The texts go straight to read_error because these rows concern the root itself. EXPECT lets
  // the loop go on after a mismatch, and the streamed text tells which row it was.
  for (const Case& c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.text;
}

// Fixes the exact wording for one malformed item at a time, scope by scope. Within a scope the
// rows mostly follow the order in which the fields stand in the item, so a row usually holds valid
// fields up to the one that fails.
TEST(ParseDsn, ScopeFailures) {
  struct Case {
    std::string_view scope;
    std::string_view message;
  };
  // Numbers fail in two ways, and both wordings are covered: text that is no number, such as 2,5
  // or 90deg, and an empty quoted atom. Boundary coordinates are counted after the first three
  // items, so (path pcb 0 1 2 3) has three and is odd. The list (rect pcb 0 0 10 5) is counted the
  // same way and leaves 0, 10 and 5, again odd. Keywords are matched with their case: front is a
  // side, Front is not.
  const Case cases[] = {
      // resolution
      {"(resolution)", "Expected a second item in the resolution scope"},
      {"(resolution um)", "Expected a third item in the resolution scope"},
      {"(resolution (um) 10)", "Expected an atom as the second item in the resolution scope"},
      {"(resolution um (10))", "Expected an atom as the third item in the resolution scope"},
      {"(resolution um ten)", "Failed to parse resolution value: invalid float literal"},
      {"(resolution um \"\")", "Failed to parse resolution value: cannot parse float from empty string"},
      // structure
      {"(structure x (boundary (path a 0)))", "Expected a list in the structure scope, found: Atom(\"x\")"},
      {"(structure () (boundary (path a 0)))", "Expected at least one item in the structure item"},
      {"(structure ((layer)))", "Expected an atom as the first item in the structure item"},
      {"(structure (grid 1))", "Unknown structure item: grid"},
      {"(structure (layer))", "Expected a second item in the layer scope"},
      {"(structure (layer (F.Cu)))", "Expected an atom as the second item in the layer scope"},
      {"(structure (boundary))", "Expected a second item in the boundary scope"},
      {"(structure (boundary path))", "Expected a list as the second item in the boundary scope"},
      {"(structure (boundary (path pcb)))", "Expected at least three items in the boundary list"},
      {"(structure (boundary (path pcb 0 1 (2))))", "Expected an atom in the boundary list"},
      {"(structure (boundary (path pcb 0 1 2,5)))", "Failed to parse boundary number: invalid float literal"},
      {"(structure (boundary (path pcb 0 1 2 3)))", "Expected an even number of items in the boundary list"},
      {"(structure (boundary (rect pcb 0 0 10 5)))", "Expected an even number of items in the boundary list"},
      {"(structure (layer F.Cu) (via V) (rule (width 1)) (plane GND) (keepout k))",
       "Expected a boundary in the structure scope"},
      // placement
      {"(placement x)", "Expected a list in the placement scope, found: Atom(\"x\")"},
      {"(placement ())", "Expected at least one item in the placement item"},
      {"(placement ((component)))", "Expected an atom as the first item in the placement item"},
      {"(placement (place R1 0 0 front 0))", "Expected 'component' as the first item in the placement item, found: place"},
      {"(placement (component))", "Expected component name"},
      {"(placement (component (R)))", "Expected component name to be an atom"},
      {"(placement (component R \"place\"))", "Expected place list, found: Atom(\"place\")"},
      {"(placement (component R ()))", "Expected at least one item in place list"},
      {"(placement (component R ((place))))", "Expected 'place' as first item in place list"},
      {"(placement (component R (lock R1)))", "Expected 'place' as first item in place list, found: lock"},
      {"(placement (component R (place)))", "Expected reference in place list"},
      {"(placement (component R (place (R1))))", "Expected reference to be an atom"},
      {"(placement (component R (place R1)))", "Expected x position in place list"},
      {"(placement (component R (place R1 (0))))", "Expected x position to be an atom"},
      {"(placement (component R (place R1 x)))", "Failed to parse x position: invalid float literal"},
      {"(placement (component R (place R1 0)))", "Expected y position in place list"},
      {"(placement (component R (place R1 0 (0))))", "Expected y position to be an atom"},
      {"(placement (component R (place R1 0 \"\")))", "Failed to parse y position: cannot parse float from empty string"},
      {"(placement (component R (place R1 0 0)))", "Expected placement layer in place list"},
      {"(placement (component R (place R1 0 0 (front))))", "Expected placement layer to be an atom"},
      {"(placement (component R (place R1 0 0 top 0)))", "Unknown placement layer: top"},
      {"(placement (component R (place R1 0 0 Front 0)))", "Unknown placement layer: Front"},
      {"(placement (component R (place R1 0 0 back)))", "Expected rotation in place list"},
      {"(placement (component R (place R1 0 0 back (90))))", "Expected rotation to be an atom"},
      {"(placement (component R (place R1 0 0 back 90deg)))", "Failed to parse rotation: invalid float literal"},
      // library
      {"(library x)", "Expected a list in the library scope, found: Atom(\"x\")"},
      {"(library ())", "Expected at least one item in the library item"},
      {"(library ((image)))", "Expected an atom as the first item in the library item"},
      {"(library (jumper))", "Unknown library item: jumper"},
      {"(library (padstack))", "Expected padstack name as the second item"},
      {"(library (padstack (P)))", "Expected padstack name to be an atom"},
      {"(library (padstack P shape))", "Expected a list in the padstack scope, found: Atom(\"shape\")"},
      {"(library (padstack P ()))", "Expected at least one item in the padstack item"},
      {"(library (padstack P ((shape))))", "Expected an atom as the first item in the padstack item"},
      {"(library (padstack P (rotate on)))", "Unknown padstack item: rotate"},
      {"(library (padstack P (attach off)))", "Padstack must have at least one shape"},
      {"(library (padstack P (shape)))", "Missing shape type"},
      {"(library (padstack P (shape circle)))", "Shape type must be a list"},
      {"(library (padstack P (shape ())))", "Empty shape definition"},
      {"(library (padstack P (shape ((circle) F.Cu 1))))", "Shape type must be an atom"},
      {"(library (padstack P (shape (oval F.Cu 1))))", "Unknown shape type: oval"},
      {"(library (padstack P (shape (circle F.Cu (600)))))", "Circle diameter must be a number"},
      {"(library (padstack P (shape (circle F.Cu 6OO))))", "Invalid circle diameter: invalid float literal"},
      {"(library (padstack P (shape (circle F.Cu))))", "Missing circle diameter"},
      {"(library (padstack P (shape (path F.Cu (1) 0 0))))", "Aperture width must be a number"},
      {"(library (padstack P (shape (path F.Cu w 0 0))))", "Invalid aperture width: invalid float literal"},
      {"(library (padstack P (shape (path F.Cu))))", "Missing aperture width"},
      {"(library (padstack P (shape (rect F.Cu 0 0 1))))", "Rect requires 4 coordinates"},
      {"(library (padstack P (shape (rect F.Cu (0) 0 1 1))))", "Rect x_min must be a number"},
      {"(library (padstack P (shape (rect F.Cu 0 (0) 1 1))))", "Rect y_min must be a number"},
      {"(library (padstack P (shape (rect F.Cu 0 0 (1) 1))))", "Rect x_max must be a number"},
      {"(library (padstack P (shape (rect F.Cu 0 0 1 (1)))))", "Rect y_max must be a number"},
      {"(library (padstack P (shape (rect F.Cu a 0 1 1))))", "Invalid x_min: invalid float literal"},
      {"(library (padstack P (shape (rect F.Cu 0 a 1 1))))", "Invalid y_min: invalid float literal"},
      {"(library (padstack P (shape (rect F.Cu 0 0 a 1))))", "Invalid x_max: invalid float literal"},
      {"(library (padstack P (shape (rect F.Cu 0 0 1 \"\"))))", "Invalid y_max: cannot parse float from empty string"},
      {"(library (padstack P (shape (polygon F.Cu 0))))", "Polygon requires aperture width and vertices"},
      {"(library (padstack P (shape (polygon F.Cu (0) 1))))", "Aperture width must be a number"},
      {"(library (padstack P (shape (polygon F.Cu - 1))))", "Invalid aperture width: invalid float literal"},
      {"(library (padstack P (shape (polygon F.Cu 0 (1) 1))))", "Vertex x must be a number"},
      {"(library (padstack P (shape (polygon F.Cu 0 1 (1)))))", "Vertex y must be a number"},
      {"(library (padstack P (shape (polygon F.Cu 0 x 1))))", "Invalid vertex x: invalid float literal"},
      {"(library (padstack P (shape (polygon F.Cu 0 1 y))))", "Invalid vertex y: invalid float literal"},
      {"(library (image))", "Expected image name as the second item"},
      {"(library (image (I)))", "Expected image name to be an atom"},
      {"(library (image I pin))", "Expected a list in the image scope, found: Atom(\"pin\")"},
      {"(library (image I ()))", "Expected at least one item in the image item"},
      {"(library (image I ((pin))))", "Expected an atom as the first item in the image item"},
      {"(library (image I (property x)))", "Unknown image item: property"},
      {"(library (image I (pin)))", "Expected pad stack name"},
      {"(library (image I (pin (P) 1 0 0)))", "Pad stack name must be an atom"},
      {"(library (image I (pin P)))", "Expected pin definition"},
      {"(library (image I (pin P ((rotate) 90) 1 0 0)))", "Expected rotation as the first item in rotation definition"},
      {"(library (image I (pin P (rotation 90) 1 0 0)))", "Expected 'rotate', found: rotation"},
      {"(library (image I (pin P (rotate (90)) 1 0 0)))", "Rotation must be an atom"},
      {"(library (image I (pin P (rotate right) 1 0 0)))", "Invalid rotation: invalid float literal"},
      {"(library (image I (pin P () 1 0 0)))", "Expected 'rotate' and its value in rotation definition"},
      {"(library (image I (pin P (rotate) 1 0 0)))", "Missing rotation value in rotation definition"},
      {"(library (image I (pin P (rotate 90))))", "Expect pin number, but out of bound"},
      {"(library (image I (pin P (rotate 90) (1) 0 0)))", "Pin number must be an atom"},
      {"(library (image I (pin P 1)))", "Expect x coordinate, but out of bound"},
      {"(library (image I (pin P 1 (0) 0)))", "X coordinate must be a number"},
      {"(library (image I (pin P 1 x 0)))", "Invalid x coordinate: invalid float literal"},
      {"(library (image I (pin P (rotate 90) 1 0)))", "Expect y coordinate, but out of bound"},
      {"(library (image I (pin P 1 0 (0))))", "Y coordinate must be a number"},
      {"(library (image I (pin P 1 0 \"\")))", "Invalid y coordinate: cannot parse float from empty string"},
      // network
      {"(network x)", "Expected a list in the network scope, found: Atom(\"x\")"},
      {"(network ())", "Expected at least one item in the network item"},
      {"(network ((net)))", "Expected an atom as the first item in the network item"},
      {"(network (group G))", "Unknown network item: group"},
      {"(network (net))", "Expected net name as the second item"},
      {"(network (net (N)))", "Expected net name to be an atom"},
      {"(network (net N))", "Expected a pins list as the third item of net N"},
      {"(network (net N pins))", "Pins must be a list"},
      {"(network (net N ()))", "Empty pins list"},
      {"(network (net N ((pins) U1-1)))", "Pins list must start with 'pins'"},
      {"(network (net N (pin U1-1)))", "Expected 'pins', got 'pin'"},
      {"(network (net N (pins U1-1 (U2 1))))", "Expected pin as atom (e.g. 'U1-5'), found: List([Atom(\"U2\"), Atom(\"1\")])"},
      {"(network (net GND (pins U1-1 R-1-2)))", "Invalid pin format: expected 'COMPONENT-PINNUM', got 'R-1-2'"},
      {"(network (net N (pins U1)))", "Invalid pin format: expected 'COMPONENT-PINNUM', got 'U1'"},
      {"(network (class))", "Expected net class name as the second item"},
      {"(network (class (C)))", "Expected net class name to be an atom"},
      {"(network (class C N (rule (clearance))))", "Missing clearance value"},
      {"(network (class C N (rule (clearance (1)))))", "Clearance must be a number"},
      {"(network (class C N (rule (clearance 1mm))))", "Invalid clearance: invalid float literal"},
      {"(network (class C N (rule (width))))", "Missing width value"},
      {"(network (class C N (rule (width (1)))))", "Width must be a number"},
      {"(network (class C N (rule (width \"\"))))", "Invalid width: cannot parse float from empty string"},
      {"(network (class C N (circuit (use_via)) (rule (width 1) (clearance 1))))", "Missing via name in use_via"},
      {"(network (class C N (circuit (use_via (V))) (rule (width 1) (clearance 1))))", "Via name must be an atom"},
      {"(network (class C N (rule (clearance 1))))", "Missing required field: width"},
      {"(network (class C N (rule (width 1))))", "Missing required field: clearance"},
  };
  // The string from design_with is a temporary that lives until the end of this statement, long
  // enough for read_error to view it. A new row has to begin with one of the five scope words, or
  // the default design is read and the row reports "(read)".
  for (const Case& c : cases) EXPECT_EQ(read_error(design_with(c.scope)), c.message) << c.scope;
}

TEST(ParseDsn, ScopeRulesThatShapeTheRecord) {
  // The root's atoms are never examined; unit, parser and wiring are skipped; a repeated scope,
  // padstack, image, pin and class replaces the earlier one in place, while layers and nets add up.
  const std::string text =
      "(board a b (unit mil) (parser (x)) (wiring (wire (path F.Cu 1 0 0)))"
      " (resolution mil 1) (resolution um 2.5)"
      " (structure (layer F.Cu) (layer F.Cu) (boundary (path pcb 0 0 0)) (boundary (path pcb 0 1 2 3 4)))"
      " (structure (layer A) (boundary (path pcb 0)))"
      " (placement (component I (place R1 0 0 front 0)))"
      " (library (padstack P (shape (circle F.Cu 1))) (padstack Q (shape (circle F.Cu 3)))"
      "   (padstack P (shape (circle F.Cu 2)) (shape (oval)))"
      "   (image I (pin P 1 0 0) (pin P 2 0 0) (pin Q 1 5 5)))"
      " (network (net OLD (pins R1-1)))"
      " (network (net N (pins R1-1) (extra)) (net N (pins R1-2))"
      "   (class C N (rule (width 1) (clearance 1))) (class D (rule (width 2) (clearance 2)))"
      "   (class C M (rule (width 3) (clearance 3)))))";
  // Uses the overload without a stream, so a warning would go to std::cerr and is not checked
  // here.
  auto design = parse_dsn(text);
  ASSERT_TRUE(design.has_value()) << design.error();
  EXPECT_EQ(design->resolution.unit, "um");
  EXPECT_EQ(design->resolution.value, 2.5);
  // The second structure scope takes the place of the first as a whole. Layers add up only within
  // one scope, so the two F.Cu entries of the earlier scope are gone.
  EXPECT_EQ(design->structure.layers, std::vector<std::string>{"A"});
  EXPECT_TRUE(design->structure.boundary.empty());  // three elements: an empty outline

  const auto& padstacks = design->library.padstacks;
  ASSERT_EQ(padstacks.size(), 2u);
  EXPECT_EQ(padstacks.begin()->first, "P");
  // P is defined with diameter 1, then Q, then P again with diameter 2. The new definition takes
  // over but keeps P's old position, so P is still first. Its second shape, (oval), would be an
  // unknown shape type if it were read.
  EXPECT_EQ(std::get<DsnCircle>(padstacks.begin()->second.shape).diameter, 2.0f);
  EXPECT_TRUE(padstacks.begin()->second.multi_layer);  // the second shape is counted, not read
  const DsnImage& image = *design->library.images.find("I");
  ASSERT_EQ(image.pins.size(), 2u);
  // Pin 1 is given twice, first with padstack P at x 0 and later with Q at x 5. The later one wins
  // and stays in front of pin 2.
  EXPECT_EQ(image.pins.begin()->second.padstack, "Q");
  EXPECT_EQ(image.pins.begin()->second.x, 5.0f);

  // The net OLD belonged to the first network scope and vanished with it. In the second scope N
  // appears twice and both entries stay, since nets are a list and not keyed by name. The (extra)
  // list after the pins is ignored.
  ASSERT_EQ(design->network.nets.size(), 2u);
  EXPECT_EQ(design->network.nets[0].name, "N");
  EXPECT_EQ(design->network.nets[1].pins[0].pin, "2");
  const auto& classes = design->network.classes;
  ASSERT_EQ(classes.size(), 2u);
  EXPECT_EQ(classes.begin()->first, "C");
  // The later class C replaces the earlier one outright. Its net names are M alone, not N and M,
  // and it still stands before D.
  EXPECT_EQ(classes.begin()->second.net_names, std::vector<std::string>{"M"});
  EXPECT_EQ(classes.begin()->second.width, 3.0f);
  // A class may go without net names; width and clearance are what it cannot lack.
  EXPECT_TRUE(classes.find("D")->net_names.empty());
}

// KiCad quotes a name with special characters and may glue the quoted part to the rest of the
// word; a reference or pin name may itself hold hyphens.
TEST(ParseDsn, PinReferencesAsKicadWritesThem) {
  // Image I has pins 1, 5, "-" and "D-"; image J has pin "1-2", image K pin 2.
  const std::string placement =
      "(placement (component I (place U18 0 0 front 0) (place - 0 0 front 0) (place U12 0 0 front 0)"
      "  (place \"Adafruit Feather\" 0 0 front 0) (place ESP-12 0 0 front 0) (place P-1 0 0 front 0)"
      "  (place R2 0 0 front 0))"
      " (component J (place P 0 0 front 0) (place Q 0 0 front 0)) (component K (place Q-1 0 0 front 0)))";
  // A component's name is the name of its image, which is how a placed reference leads to its
  // pins. U18 therefore has the pins of I, P and Q have only 1-2, and Q-1 has only 2. The expected
  // splits depend on these sets, so a pin added to an image can change a row.
  const std::string library =
      "(library (padstack S (shape (circle F.Cu 1)))"
      " (image I (pin S 1 0 0) (pin S 5 0 0) (pin S \"-\" 0 0) (pin S \"D-\" 0 0))"
      " (image J (pin S 1-2 0 0)) (image K (pin S 2 0 0)))";
  // Reads one net with the given pins and writes each reference as [component|pin]. The brackets
  // and the bar make empty parts visible, so a lone hyphen shows as [|].
  auto read_pins = [&](std::string_view pins) -> std::string {
    const std::string network = "(network (net N (pins " + std::string(pins) + ")))";
    auto design = parse_dsn("(pcb (resolution um 10) (structure (layer F.Cu) (boundary (path pcb 0 0 0)))" +
                            placement + library + network + ")");
    // Returns the message through the same string, so one table can hold both good and malformed
    // references. One bad reference fails the whole design, which is why U18-1 does not appear in
    // the result of "U18-1 R-1-2".
    if (!design) return design.error();
    std::string out;
    for (const DsnPinRef& ref : design->network.nets[0].pins) out += "[" + ref.component + "|" + ref.pin + "]";
    return out;
  };
  struct Case {
    std::string_view pins;
    std::string_view read;  // [component|pin] per reference, or the message
  };
  // P-1-2 can split as P-1 and 2 or as P and 1-2. P-1 is placed but its image has no pin 2, while
  // P's image has 1-2, so the shorter reference wins. For Q-1-2 both splits find their pin and the
  // longer Q-1 is taken. For P-1-9 neither image has the pin, so the longest placed reference,
  // P-1, is used with pin 9. In the last row the space separates the atoms, leaving a first
  // reference without a hyphen.
  const Case cases[] = {
      // A pin name or reference that holds hyphens.
      {"U18-- --1", "[U18|-][-|1]"},
      // A quoted reference or pin name glued to the rest; KiCad's quotes inside a bare word go.
      {"\"Adafruit Feather\"-5 \"ESP-12\"-15 U12-\"D-\" R2-\"5\"", "[Adafruit Feather|5][ESP-12|15][U12|D-][R2|5]"},
      {"\"P\"\"-1\"-2 \"Adafruit \"Feather\"\"-1", "[P|1-2][Adafruit Feather|1]"},
      // A placed reference whose image has the pin comes first, then the longer reference.
      {"P-1-2 Q-1-2 P-1-9", "[P|1-2][Q-1|2][P-1|9]"},
      // One hyphen splits there, placed or not.
      {"X-1 -", "[X|1][|]"},
      // No placed reference fits: the reference is malformed.
      {"U18-1 R-1-2", "Invalid pin format: expected 'COMPONENT-PINNUM', got 'R-1-2'"},
      {"\"A-B\"-\"C-D\"", "Invalid pin format: expected 'COMPONENT-PINNUM', got 'A-B-C-D'"},
      {"\"Adafruit Feather\" 5", "Invalid pin format: expected 'COMPONENT-PINNUM', got 'Adafruit Feather'"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_pins(c.pins), c.read) << c.pins;
}

// The same spelling has to give the same name in a net and in a class, because a class refers to
// its nets by name. Unlike in a pin reference, the quote marks around A remain part of the name.
TEST(ParseDsn, GluedNetNamesJoinInNetsAndClasses) {
  // KiCad writes the net /Gate Array/"A" as "/Gate Array/"A"": a quoted atom and a glued bare one.
  auto design = parse_dsn(design_with(
      "(network (net \"/Gate Array/\"A\"\" (pins U1-1)) (net \"a\"\"b\"c (pins))"
      " (class C \"/Gate Array/\"A\"\" \"a\"\"b\"c \"d\" e (rule (width 1) (clearance 1))))"));
  ASSERT_TRUE(design.has_value()) << design.error();
  ASSERT_EQ(design->network.nets.size(), 2u);
  EXPECT_EQ(design->network.nets[0].name, "/Gate Array/\"A\"");
  // The pins list is still found although the name in front of it takes up more than one atom.
  EXPECT_EQ(design->network.nets[0].pins[0].component, "U1");
  EXPECT_EQ(design->network.nets[1].name, "abc");
  // Adjacent atoms without a space between them join into abc, while the spaces keep "d" and e
  // apart as names of their own. No net is called d or e, and the reader accepts the class all the
  // same.
  EXPECT_EQ(design->network.classes.find("C")->net_names,
            (std::vector<std::string>{"/Gate Array/\"A\"", "abc", "d", "e"}));
}

// Covers the three keepout words with three different shapes, first in the structure and then in
// an image. The name after the word is optional: the via_keepout has none and its shape follows
// directly.
TEST(ParseDsn, KeepoutsOfTheStructureAndOfImages) {
  std::ostringstream warnings;
  auto design = parse_dsn(design_with("(structure (layer F.Cu) (boundary (path pcb 0 0 0 10 0 10 5))"
                                      " (keepout \"\" (polygon signal 0  1 1  5 1  5 4))"
                                      " (via_keepout (rect B.Cu 0 0 10 20) (clearance_class x))"
                                      " (wire_keepout \"slot\" (path F.Cu 300  0 0  0 900) (window (rect F.Cu 0 0 1 1))))") +
                              "", warnings);
  ASSERT_TRUE(design.has_value()) << design.error();
  const auto& k = design->structure.keepouts;
  ASSERT_EQ(k.size(), 3u);  // a window is no keepout of its own
  EXPECT_EQ(k[0].kind, KeepoutKind::All);
  // The layer is kept as the text gives it. Neither signal here nor B.Cu in the next keepout is
  // declared in this structure, which has F.Cu alone, and reading them is no error.
  EXPECT_EQ(k[0].layer, "signal");
  EXPECT_EQ(std::get<DsnPolygon>(k[0].shape).vertices, (std::vector<DsnPoint>{{1, 1}, {5, 1}, {5, 4}}));
  EXPECT_EQ(k[1].kind, KeepoutKind::Via);
  EXPECT_EQ(k[1].layer, "B.Cu");
  // The clearance_class list after the rectangle is passed over and does not disturb the shape.
  EXPECT_EQ(std::get<DsnRect>(k[1].shape).y_max, 20.0f);
  EXPECT_EQ(k[2].kind, KeepoutKind::Wire);
  // 300 is the aperture width, so the four numbers after it make two points.
  EXPECT_EQ(std::get<DsnPath>(k[2].shape).points, (std::vector<DsnPoint>{{0, 0}, {0, 900}}));

  auto image = parse_dsn(kKicadDesign, warnings);
  ASSERT_TRUE(image.has_value()) << image.error();
  // An image's keepouts stay with the image in the library and are not added to the list of the
  // structure.
  const auto& hole = image->library.images.find("Resistor_SMD:R_0805")->keepouts;
  ASSERT_EQ(hole.size(), 1u);
  EXPECT_EQ(hole[0].layer, "F.Cu");
  EXPECT_EQ(std::get<DsnCircle>(hole[0].shape).diameter, 100.0f);
  // A malformed keepout shape is reported like a malformed pad shape.
  EXPECT_EQ(read_error(design_with("(structure (layer F.Cu) (boundary (path pcb 0 0 0 10 0 10 5))"
                                   " (keepout \"\" (circle F.Cu x)))")),
            "Invalid circle diameter: invalid float literal");
}

// Appends a wiring scope to the minimal design. Its library and network are empty and B.Cu is not
// a declared layer, so this also shows that the padstack, net and layer names of laid copper are
// taken without looking them up.
TEST(ParseDsn, WiringAsKicadWritesIt) {
  std::ostringstream warnings;
  // Drops the root's closing parenthesis so that the wiring scope lands inside the root. The raw
  // string then supplies two at its end, one for wiring and one for the root.
  auto design = parse_dsn(design_with("") .substr(0, design_with("").size() - 1) +
                              R"~((wiring
    (wire (path B.Cu 254 1 2 3 4 5 6) (net "Net-(H1-Pad6)") (type fix))
    (wire (path F.Cu 200.5 -98742.5 1) (net /SCL) (type route))
    (wire (polygon F.Cu 0 0 0 1 1 1 0) (net GND) (type route))
    (wire (path F.Cu 200) (net GND))
    (via "Via[0-1]_600:300_um" 134854 -115082 (net +3V3) (type protect))
    (via Via[0-1]_635:381_um 10 20 (net "A B") (type fix))
  )))~",
                          warnings);
  ASSERT_TRUE(design.has_value()) << design.error();
  const DsnWiring& w = design->wiring;
  // Four wires go in and two are kept. The polygon is not a path, and (path F.Cu 200) has a width
  // but no points. Skipping them does not end the scope, since the vias after them are still read.
  ASSERT_EQ(w.wires.size(), 2u);
  EXPECT_EQ(w.wires[0].layer, "B.Cu");
  EXPECT_EQ(w.wires[0].width, 254.0f);
  EXPECT_EQ(w.wires[0].points, (std::vector<DsnPoint>{{1, 2}, {3, 4}, {5, 6}}));
  EXPECT_EQ(w.wires[0].net, "Net-(H1-Pad6)");
  EXPECT_TRUE(w.wires[0].locked());
  // A single point is enough for a wire to be kept; only a path without any point is skipped.
  EXPECT_EQ(w.wires[1].points, (std::vector<DsnPoint>{{-98742.5f, 1}}));
  EXPECT_FALSE(w.wires[1].locked());
  ASSERT_EQ(w.vias.size(), 2u);
  EXPECT_EQ(w.vias[0].padstack, "Via[0-1]_600:300_um");
  EXPECT_EQ(w.vias[0].position, (DsnPoint{134854, -115082}));
  EXPECT_EQ(w.vias[0].net, "+3V3");
  EXPECT_FALSE(w.vias[0].locked());  // only `fix` is kept by the editor at import
  EXPECT_EQ(w.vias[1].net, "A B");
  EXPECT_TRUE(w.vias[1].locked());
  // Each skipped wire gives one line, in file order, holding the whole wire item as a tree. The
  // net and type lists are part of it, so the message identifies the wire even though nothing of
  // it reaches the design.
  EXPECT_EQ(warnings.str(),
            "Skipped a pre-routed wire that is not a path on a layer: List([Atom(\"wire\"), List([Atom(\"polygon\"), "
            "Atom(\"F.Cu\"), Atom(\"0\"), Atom(\"0\"), Atom(\"0\"), Atom(\"1\"), Atom(\"1\"), Atom(\"1\"), "
            "Atom(\"0\")]), List([Atom(\"net\"), Atom(\"GND\")]), List([Atom(\"type\"), Atom(\"route\")])])\n"
            "Skipped a pre-routed wire that is not a path on a layer: List([Atom(\"wire\"), List([Atom(\"path\"), "
            "Atom(\"F.Cu\"), Atom(\"200\")]), List([Atom(\"net\"), Atom(\"GND\")])])\n");
}

TEST(ParseDsn, LeftoverInputIsOnlyAWarning) {
  std::ostringstream warnings;
  // The extra parenthesis comes after the root list is complete, so the design is already whole
  // and the reading succeeds.
  auto design = parse_dsn(design_with("") + "\n)\n", warnings);
  EXPECT_TRUE(design.has_value());
  // The leftover text is repeated as it stands, including both of its newlines. The last newline
  // in the expected string is the one that ends the warning itself.
  EXPECT_EQ(warnings.str(), "Warning: leftover input: \n)\n\n");
}

}  // namespace
}  // namespace corvane
