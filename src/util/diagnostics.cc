/*
 * Hands out a sink that writes by length, so text needs no terminating NUL.
 */
#include "util/diagnostics.h"

#include <cstdio>

namespace corvane {

DiagnosticsSink standard_output_sink() {
  return [](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  };
}

}  // namespace corvane
