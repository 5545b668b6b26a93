/*
 * Summarises a design file as text lines or as one JSON object, followed by the routing problem
 * made from it. run_inspect reads and opens the file, then hands the same data either to two text
 * printers or to two JSON writers. Both forms take their totals from count, which keeps them in
 * agreement. A design that was read but gave no routing problem is still described, and the exit
 * code is then 1. shorten_message cuts long error texts and is used by the route subcommand as
 * well.
 */
#include "cli/inspect.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/cli.h"
#include "cli/subcommands.h"
#include "dsn/open_design.h"
#include "util/text_file.h"

namespace corvane {
namespace {

// Totals that need a walk over the design. The fields start at zero, so a design without parts or
// wiring reports zeros.
struct Counts {
  // One component can stand in several places, so this can exceed the number of components: the
  // blinker example has 3 components in 4 places.
  std::size_t places = 0;
  // Pins of the library's images, counted once per image however often it is placed.
  std::size_t pins = 0;
  // Pins named by the nets, added up net by net. The blinker example has 8 of these against 6
  // image pins, which is possible because an image can be placed more than once.
  std::size_t pin_references = 0;
  std::size_t keepouts = 0;  // the structure's and every placed image's
  std::size_t locked_wires = 0, unlocked_wires = 0, locked_vias = 0, unlocked_vias = 0;
};

Counts count(const DsnDesign& design) {
  Counts c;
  c.keepouts = design.structure.keepouts.size();
  for (const DsnComponent& component : design.placement) {
    c.places += component.places.size();
    // find gives null when the library has no image of the component's name; its places are still
    // counted, but it adds no keepouts.
    if (const DsnImage* image = design.library.images.find(component.name)) {
      // An image's keepouts exist once at every place, so an image with 2 keepouts in 3 places
      // adds 6.
      c.keepouts += component.places.size() * image->keepouts.size();
    }
  }
  for (const auto& [name, image] : design.library.images) c.pins += image.pins.size();
  for (const DsnNet& net : design.network.nets) c.pin_references += net.pins.size();
  // The conditional picks one of the two fields as an lvalue, and the increment acts on that field
  // itself. Each wire is therefore counted exactly once, as locked or unlocked.
  for (const DsnWire& wire : design.wiring.wires) ++(wire.locked() ? c.locked_wires : c.unlocked_wires);
  for (const DsnWiringVia& via : design.wiring.vias) ++(via.locked() ? c.locked_vias : c.unlocked_vias);
  return c;
}

}  // namespace

void print_design_summary(const DsnDesign& design, std::ostream& out) {
  const Counts c = count(design);
  out << fmt::format("resolution   {} {}\n", design.resolution.unit, design.resolution.value);
  out << fmt::format("layers       {}: {}\n", design.structure.layers.size(),
                     fmt::join(design.structure.layers, ", "));
  out << fmt::format("boundary     {} points\n", design.structure.boundary.size());
  out << fmt::format("components   {} ({} places)\n", design.placement.size(), c.places);
  out << fmt::format("images       {} ({} pins)\n", design.library.images.size(), c.pins);
  out << fmt::format("padstacks    {}\n", design.library.padstacks.size());
  out << fmt::format("nets         {} ({} pin references)\n", design.network.nets.size(), c.pin_references);
  out << fmt::format("classes      {}\n", design.network.classes.size());
  // Widths and clearances are printed as the design states them, in its own unit. The blinker's
  // Power class shows 400 here, with unit um, and 0.4 mm in the routing problem.
  for (const auto& [name, net_class] : design.network.classes) {
    out << fmt::format("  {}: width {}, clearance {}, via {}, {} nets\n", name, net_class.width,
                       net_class.clearance, net_class.via_name.empty() ? "(none)" : net_class.via_name,
                       net_class.net_names.size());
  }
  // The text form leaves this line out at zero, while the JSON form writes the key regardless, so
  // a reader of the JSON need not test for it.
  if (c.keepouts > 0) out << fmt::format("keepouts     {}\n", c.keepouts);
  // Tests the sum of all four counts, so a design with only vias still gets the line.
  if (c.locked_wires + c.unlocked_wires + c.locked_vias + c.unlocked_vias > 0) {
    out << fmt::format("pre-routed   {} wires ({} locked, {} unlocked), {} vias ({} locked, {} unlocked)\n",
                       c.locked_wires + c.unlocked_wires, c.locked_wires, c.unlocked_wires,
                       c.locked_vias + c.unlocked_vias, c.locked_vias, c.unlocked_vias);
  }
}

void write_design_summary_json(const DsnDesign& design, JsonWriter& json) {
  const Counts c = count(design);
  json.key("resolution");
  json.begin_object();
  json.field("unit", std::string_view(design.resolution.unit));
  json.field("value", design.resolution.value);
  json.end_object();
  json.key("layers");
  json.begin_array();
  for (const std::string& layer : design.structure.layers) json.value(std::string_view(layer));
  json.end_array();
  // The keys are an interface for programs that read the JSON: renaming one breaks them, and the
  // tests look several of them up by name.
  const std::pair<std::string_view, std::size_t> counts[] = {
      {"boundary_points", design.structure.boundary.size()},
      {"components", design.placement.size()},
      {"places", c.places},
      {"images", design.library.images.size()},
      {"pins", c.pins},
      {"padstacks", design.library.padstacks.size()},
      {"nets", design.network.nets.size()},
      {"pin_references", c.pin_references},
      {"keepouts", c.keepouts},
      {"prerouted_locked_wires", c.locked_wires},
      {"prerouted_unlocked_wires", c.unlocked_wires},
      {"prerouted_locked_vias", c.locked_vias},
      {"prerouted_unlocked_vias", c.unlocked_vias},
  };
  for (const auto& [key, n] : counts) {
    // The cast names one integer type for the writer, since size_t need not be the same type as
    // std::uint64_t on every platform.
    json.field(key, static_cast<std::uint64_t>(n));
  }
  json.key("classes");
  json.begin_array();
  for (const auto& [name, net_class] : design.network.classes) {
    json.begin_object();
    json.field("name", std::string_view(name));
    json.field("width", net_class.width);
    json.field("clearance", net_class.clearance);
    json.key("via");
    // A class without a via becomes null rather than an empty string; the text form prints
    // "(none)" for the same case.
    if (net_class.via_name.empty()) {
      json.raw("null");
    } else {
      json.value(std::string_view(net_class.via_name));
    }
    json.field("nets", static_cast<std::uint64_t>(net_class.net_names.size()));
    json.end_object();
  }
  json.end_array();
}

std::string shorten_message(std::string_view message, std::size_t keep) {
  // Returning here for equal sizes too means that message[keep] below is always inside the text.
  if (message.size() <= keep) return std::string(message);
  // Back up to the start of a UTF-8 character so the cut never splits one.
  while (keep > 0 && (static_cast<unsigned char>(message[keep]) & 0xC0) == 0x80) --keep;
  // The count uses the lowered `keep`. In "abécd", 6 bytes, a cut at 3 falls on the second byte of
  // é, moves back to 2 and reports 4 more bytes. The result can be longer than `keep`, because the
  // note is added on top.
  return fmt::format("{}... ({} more bytes not shown)", message.substr(0, keep), message.size() - keep);
}

namespace {

const char* layer_text(PadLayer layer) {
  switch (layer) {
    case PadLayer::Front: return "front";
    case PadLayer::Back: return "back";
    case PadLayer::Both: return "both";
  }
  // Reached only by a value outside the three enumerators. With no default label, a compiler can
  // warn when a new enumerator is not handled above.
  return "?";
}

// The routing problem: board box, layers, and per net its class, widths, pads and connections.
void print_problem_summary(const BoardLayout& layout, const PcbProblem& problem, std::ostream& out) {
  // Added up in a pass of its own, because the total stands in the heading, before the first net
  // is printed.
  std::size_t connections = 0;
  for (const auto& [name, net] : problem.nets) connections += net.connections.size();
  out << fmt::format("routing problem: {} copper layers, board centre ({}, {}) mm, size {} x {} mm, {} nets, "
                     "{} connections\n",
                     problem.num_layers, problem.center.x, problem.center.y, problem.size.x, problem.size.y,
                     problem.nets.size(), connections);
  for (const auto& [name, net] : problem.nets) {
    // The class name lives in the layout and not in the problem's net, so it is looked up by name.
    // A net the layout does not know prints "?" as its class.
    const NetLayout* net_layout = layout.nets.find(name);
    out << fmt::format("  net {} class {}: width {} mm, clearance {} mm, via {} mm, {} pads, {} connections\n",
                       name.str(), net_layout ? net_layout->class_name : "?", net.trace_width, net.clearance,
                       net.via_diameter, net.pads.size(), net.connections.size());
    for (const auto& [pad_name, pad] : net.pads) {
      out << fmt::format("    pad {} at ({}, {}) {}\n", pad_name, pad.position.x, pad.position.y, layer_text(pad.layer));
    }
    for (const auto& [id, connection] : net.connections) {
      out << fmt::format("    {} {} -> {}\n", to_string(id), connection->start_pad, connection->end_pad);
    }
  }
}

void write_problem_json(const BoardLayout& layout, const PcbProblem& problem, JsonWriter& json) {
  // Writes a key, so it has to be called while the caller's JSON object is still open.
  json.key("problem");
  json.begin_object();
  json.field("num_layers", static_cast<std::uint64_t>(problem.num_layers));
  json.key("center");
  json.begin_object();
  json.field("x", problem.center.x);
  json.field("y", problem.center.y);
  json.end_object();
  json.key("size");
  json.begin_object();
  json.field("x", problem.size.x);
  json.field("y", problem.size.y);
  json.end_object();
  json.key("nets");
  json.begin_array();
  for (const auto& [name, net] : problem.nets) {
    const NetLayout* net_layout = layout.nets.find(name);
    json.begin_object();
    json.field("name", std::string_view(name.str()));
    // A net without a layout gets an empty class here, where the text form prints "?".
    json.field("class", std::string_view(net_layout ? net_layout->class_name : ""));
    json.field("trace_width", net.trace_width);
    json.field("clearance", net.clearance);
    json.field("via_diameter", net.via_diameter);
    json.key("pads");
    json.begin_array();
    for (const auto& [pad_name, pad] : net.pads) {
      json.begin_object();
      json.field("name", std::string_view(pad_name));
      json.field("x", pad.position.x);
      json.field("y", pad.position.y);
      json.field("layer", std::string_view(layer_text(pad.layer)));
      json.end_object();
    }
    json.end_array();
    json.key("connections");
    json.begin_array();
    for (const auto& [id, connection] : net.connections) {
      json.begin_object();
      // The id is a bare number here; the text form prints the same id as ConnectionID(n).
      json.field("id", static_cast<std::uint64_t>(id.value()));
      json.field("start_pad", std::string_view(connection->start_pad));
      json.field("end_pad", std::string_view(connection->end_pad));
      json.end_object();
    }
    json.end_array();
    json.end_object();
  }
  json.end_array();
  json.end_object();
}

}  // namespace

int run_inspect(const Subcommand&, const Arguments& args, std::ostream& out, std::ostream& err) {
  const std::string_view path = args.positionals()[0];
  const bool as_json = args.has("--json");

  std::expected<std::string, std::string> text = read_text_file(std::string(path));
  if (!text) {
    err << "error: " << shorten_message(text.error()) << "\n";
    return kExitFailure;
  }
  // The routing problem follows the design; a design that cannot become one is an error, though
  // the design itself is still described.
  auto opened = open_design(*text, err);
  // There are three outcomes: a design with its problem, a design alone beside an error, and an
  // error alone. Only the last one stops here, since it leaves nothing to describe.
  if (!opened && !opened.error().design) {
    err << "error: " << shorten_message(opened.error().message) << "\n";
    return kExitFailure;
  }
  // The test above guarantees a design in whichever branch is taken. The reference points into
  // `opened`, which has to stay alive and unmoved until the output is done.
  const DsnDesign& design = opened ? opened->design : *opened.error().design;

  if (as_json) {
    JsonWriter json;
    json.begin_object();
    json.field("file", path);
    write_design_summary_json(design, json);
    if (opened) {
      write_problem_json(opened->layout, opened->problem, json);
    } else {
      // This key takes the place of "problem" and holds the whole message, while standard error
      // gets the shortened one.
      json.field("problem_error", std::string_view(opened.error().message));
    }
    json.end_object();
    out << json.text() << "\n";
  } else {
    out << fmt::format("design       {}\n", path);
    print_design_summary(design, out);
    if (opened) print_problem_summary(opened->layout, opened->problem, out);
  }
  // Reported after the summary, so the design part is on standard output even though the command
  // fails.
  if (!opened) {
    err << "error: " << shorten_message(opened.error().message) << "\n";
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace corvane
