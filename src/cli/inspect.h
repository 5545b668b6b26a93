// The pieces of `corvane inspect`: a short human summary of a design, the same summary as JSON,
// and the shortening of long error messages for printing.
//
// The summary is built in sections so that later sections (the routing problem) can be added
// after the design's: print_design_summary writes lines, write_design_summary_json writes keys
// into a JSON object the caller has opened. Pure functions of their inputs.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

#include "dsn/dsn_design.h"
#include "util/json_writer.h"

namespace corvane {

// Lines: resolution, layers, boundary, components and places, images and pins, padstacks, nets and
// pin references, and one line per net class with its width, clearance and via.
void print_design_summary(const DsnDesign& design, std::ostream& out);

// The same facts as keys of the currently open JSON object: "resolution", "layers",
// "boundary_points", "components", "places", "images", "pins", "padstacks", "nets",
// "pin_references", "classes".
void write_design_summary_json(const DsnDesign& design, JsonWriter& json);

// `message` cut after its first `keep` bytes (at a character boundary) with a note of how many
// bytes were cut, or unchanged when it is short enough. A syntax error embeds the rest of the file;
// the terminal needs only its start.
std::string shorten_message(std::string_view message, std::size_t keep = 300);

}  // namespace corvane
