// The session reader: reads a Specctra session (SES) text back into the copper it states, the
// way a PCB editor importing it would — every wire and via of the routes' network_out scope, with
// layer names resolved against the design, via sizes from the session's own library_out (else the
// design's padstack), and numbers scaled by the routes' resolution to millimetres.
//
// It shares nothing with the session writer but the S-expression reader, so a writer fault (an
// unbalanced text, a bare name with a space, a wrong scale) shows up here. Thread-safe: no state.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "dsn/dsn_design.h"
#include "model/wiring.h"

namespace corvane {

// The wiring of `session_text`. Fails with a message naming the first thing a reader could not
// take: text that is not one balanced expression, a missing scope, an unknown layer or via
// padstack, a number that does not read.
std::expected<Wiring, std::string> read_session_wiring(std::string_view session_text, const DsnDesign& design);

}  // namespace corvane
