#include "dsn/session_writer.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "util/decimal_text.h"

namespace corvane {
namespace {

// A via's diameter as the design states it: a rounded diameter would write a via larger than
// the one the router kept clear (609.6 as 610 takes 0.2 µm of a 203.2 µm clearance). A diameter
// that is not a finite number is written as 0.
std::string via_diameter_text(float d) { return std::isfinite(d) ? decimal_text(d) : std::string("0"); }

std::string coordinate(FixedScalar v, float scale) { return decimal_text(v.to_f32() * scale); }

const char* side_text(PlacementLayer side) { return side == PlacementLayer::Front ? "front" : "back"; }

// A name copied from the design, written so that a DSN reader gets the same single atom back:
// bare when that is safe, in double quotes when the name is empty, would be read as a comment,
// or holds a separator, a parenthesis, a quote or one of the characters KiCad's own writer
// quotes (% { }, and '-' after the first character, which a pin reference splits on).
std::string name_atom(std::string_view name) {
  bool quote = name.empty() || name.front() == '#';
  for (std::size_t i = 0; i < name.size() && !quote; ++i) {
    const char c = name[i];
    quote = static_cast<unsigned char>(c) <= ' ' || c == '(' || c == ')' || c == '"' || c == '%' || c == '{' ||
            c == '}' || (c == '-' && i > 0);
  }
  if (!quote) return std::string(name);
  return fmt::format("\"{}\"", name);
}

// Names the session always writes in quotes (components, padstacks, nets).
std::string quoted(std::string_view name) { return fmt::format("\"{}\"", name); }

}  // namespace

std::expected<std::string, std::string> write_ses(const DsnDesign& design, const PcbSolution& solution) {
  const std::vector<std::string>& layers = design.structure.layers;
  const std::string& unit = design.resolution.unit;
  std::string out;
  // The session scope stays open to the last line: closed after its name, it would hold nothing,
  // and a reader that takes the first expression (KiCad's does) would import no routing at all.
  out += "(session corvane_output.ses\n";
  out += "  (base_design dont_know.dsn)\n";
  out += "  (placement\n";
  out += fmt::format("    (resolution {} 1)\n", unit);
  for (const DsnComponent& component : design.placement) {
    out += fmt::format("    (component {}\n", quoted(component.name));
    for (const DsnPlace& place : component.places) {
      out += fmt::format("      (place {} {} {} {} {})\n", name_atom(place.reference), decimal_text(place.x),
                         decimal_text(place.y), side_text(place.side), decimal_text(place.rotation));
    }
    out += "    )\n\n";
  }
  out += "  )\n\n\n";
  out += "  (was_is\n  )\n";
  out += "  (routes\n";
  out += fmt::format("    (resolution {} 1)\n", unit);
  out += "    (parser\n      (host_cad \"KiCad's Pcbnew\")\n      (host_version 9.0.2)\n    )\n";
  out += "    (library_out\n";
  for (const auto& [name, padstack] : design.library.padstacks) {
    const std::optional<float> diameter = round_shape_diameter(padstack.shape);
    if (!name.starts_with("Via") || !diameter) continue;
    if (layers.empty()) {
      return std::unexpected(fmt::format("Via padstack '{}' cannot be written for a design without layers", name));
    }
    out += fmt::format("      (padstack {}\n", quoted(name));
    const std::size_t shape_count = padstack.multi_layer ? layers.size() : 1;
    for (std::size_t i = 0; i < shape_count; ++i) {
      out += fmt::format("        (shape\n          (circle {} {} 0 0)\n        )\n", name_atom(layers[i]),
                         via_diameter_text(*diameter));
    }
    out += "        (attach off)\n      )\n";
  }
  out += "    )\n";
  out += "    (network_out\n";

  // Group the traces by net, nets in the order of their first trace.
  std::vector<std::string> net_order;
  std::map<std::string, std::vector<const FixedTrace*>> by_net;
  for (const auto& [id, trace] : solution.traces) {
    auto [it, inserted] = by_net.try_emplace(trace.net_name.str());
    if (inserted) net_order.push_back(trace.net_name.str());
    it->second.push_back(&trace);
  }
  // Copper the design already had and the editor deletes at import (every unlocked wire and via)
  // goes back unchanged, with its net's routed traces; a net with only such copper comes after.
  std::map<std::string, std::vector<const DsnWire*>> kept_wires;
  std::map<std::string, std::vector<const DsnWiringVia*>> kept_vias;
  const auto note_net = [&](const std::string& net) {
    if (by_net.try_emplace(net).second) net_order.push_back(net);
  };
  for (const DsnWire& wire : design.wiring.wires) {
    if (wire.locked() || wire.net.empty()) continue;
    note_net(wire.net);
    kept_wires[wire.net].push_back(&wire);
  }
  for (const DsnWiringVia& via : design.wiring.vias) {
    if (via.locked() || via.net.empty()) continue;
    note_net(via.net);
    kept_vias[via.net].push_back(&via);
  }
  const float scale = solution.scale;
  for (const std::string& net : net_order) {
    std::string via_name = "default_via";
    for (const auto& [class_name, net_class] : design.network.classes) {
      bool listed = false;
      for (const std::string& n : net_class.net_names) listed = listed || n == net;
      if (listed) {
        via_name = net_class.via_name;
        break;
      }
    }
    out += fmt::format("  (net {}\n", quoted(net));
    for (const FixedTrace* trace : by_net[net]) {
      for (const TraceVia& via : trace->trace_path.vias) {
        out += fmt::format("    (via {} {} {})\n", name_atom(via_name), coordinate(via.position.x, scale),
                           coordinate(via.position.y, scale));
      }
      for (const TraceSegment& segment : trace->trace_path.segments) {
        if (segment.layer >= layers.size()) {
          return std::unexpected(fmt::format("Segment layer {} is outside the design's {} layers",
                                             segment.layer, layers.size()));
        }
        out += "        (wire\n";
        out += fmt::format("          (path {} {}\n", name_atom(layers[segment.layer]), decimal_text(segment.width * scale));
        out += fmt::format("            {} {}\n", coordinate(segment.start.x, scale), coordinate(segment.start.y, scale));
        out += fmt::format("            {} {}))\n", coordinate(segment.end.x, scale), coordinate(segment.end.y, scale));
      }
    }
    for (const DsnWiringVia* via : kept_vias[net]) {
      out += fmt::format("    (via {} {} {})\n", name_atom(via->padstack), decimal_text(via->position.x),
                         decimal_text(via->position.y));
    }
    for (const DsnWire* wire : kept_wires[net]) {
      out += "        (wire\n";
      out += fmt::format("          (path {} {}", name_atom(wire->layer), decimal_text(wire->width));
      for (const DsnPoint& p : wire->points) out += fmt::format("\n            {} {}", decimal_text(p.x), decimal_text(p.y));
      out += "))\n";
    }
    out += "    )\n";
  }
  out += "  )\n\n";
  out += "  )\n";
  out += ")\n";
  return out;
}

}  // namespace corvane
