// The DSN design reader: walks the S-expression tree of a Specctra DSN design and fills a
// DsnDesign with the five scopes the router needs (resolution, structure, placement, library,
// network), the keepouts of the structure and of images, and the copper already laid (wiring). It
// accepts the subset of DSN that KiCad's Pcbnew exports, ignores the scopes and items that play no
// part in routing (unit, parser; structure-level via and plane; padstack attach; image outline),
// and rejects anything malformed inside that subset with a precise message. A pre-routed wire that
// is not a path is skipped with a warning. It does no geometry: numbers stay in the file's units.
//
// KiCad's own ways of writing names are read as KiCad meant them. A name that KiCad quotes and
// glues to the rest of the word ("Adafruit Feather"-5, U12-"D-", "/Gate Array/"A"") is read, where
// one name is expected (a net's name, the net names of a class, a pin reference), as the texts of
// its glued atoms joined; in a pin reference the quote characters of bare atoms are dropped. A pin
// reference COMPONENT-PIN with one hyphen splits there; with more (U18--, "ESP-12"-15) it splits
// where COMPONENT is a placed reference whose image has PIN, else where COMPONENT is a placed
// reference, the longest COMPONENT first; such references are checked once the whole design has
// been read, so a malformed item later in the file is reported before them.
//
// The first failure ends the reading; nothing partial is returned. Thread-safe: no shared state.
#pragma once

#include <expected>
#include <iosfwd>
#include <string>
#include <string_view>

#include "dsn/dsn_design.h"
#include "dsn/sexpr.h"

namespace corvane {

// Reads a design from its S-expression tree. On failure returns the message of the first
// malformed item, e.g. "Missing required field: network" or
// "Expected a list in the structure scope, found: Atom(\"x\")".
// Warnings (skipped pre-routed copper) go to `warnings`, or to std::cerr.
std::expected<DsnDesign, std::string> parse_to_struct(const SExpr& tree, std::ostream& warnings);
std::expected<DsnDesign, std::string> parse_to_struct(const SExpr& tree);

// Reads a design from the whole text of a DSN file: parse_sexpr, then parse_to_struct. A syntax
// error returns the reader's "Failed to parse DSN: ..." message; a structure error returns the
// parse_to_struct message unprefixed. The leftover-input warning goes to `warnings`.
std::expected<DsnDesign, std::string> parse_dsn(std::string_view text, std::ostream& warnings);
std::expected<DsnDesign, std::string> parse_dsn(std::string_view text);  // warnings to std::cerr

}  // namespace corvane
