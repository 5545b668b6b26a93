// The file name offered for saving the kept session: the opened design's file name with ".ses"
// in place of ".dsn" (or ".DSN"; added when it has neither), "-partial" before it for the largest
// routed state of a run that did not complete, so that such a session is not taken for a
// finished board. "corvane.ses" (or "corvane-partial.ses") when no design path is known.
//
// Pure function; any thread.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

std::string session_file_name(std::string_view design_path, bool partial);

}  // namespace corvane
