// The session writer: turns a routing result into the Specctra session (SES) text that KiCad's
// Pcbnew imports to receive the routing — an echo of the placement, the via padstacks, and per
// net its vias and wires.
//
// Coordinates are FixedVec2 converted to 32-bit floats and multiplied by the solution's scale
// (design units per millimetre); numbers are written as plain shortest decimals, via diameters as
// the design states them. Nets appear in the order of their first trace (connection ids
// ascending), padstacks in the design's order.
//
// Copper the design already had: the editor deletes every unlocked pre-routed wire and via when it
// imports a session and keeps the locked ones (`(type fix)`). So every unlocked wire and via goes
// back unchanged (layer, width, points, padstack, as written in the design) after its net's routed
// traces — a net with nothing routed follows the routed ones — and locked copper is left out.
#pragma once

#include <expected>
#include <string>

#include "dsn/dsn_design.h"
#include "model/solution.h"

namespace corvane {

// The session text for `solution` routed on `design`. Lines end in "\n". Fails only for a
// solution that does not belong to the design (a segment on a layer the design lacks).
std::expected<std::string, std::string> write_ses(const DsnDesign& design, const PcbSolution& solution);

}  // namespace corvane
