#include "util/diagnostics.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace corvane {
namespace {

std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}

DiagnosticsSink& sink() {
  static DiagnosticsSink s = [](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
  };
  return s;
}

}  // namespace

void diag(std::string_view text) {
  std::lock_guard lock(sink_mutex());
  if (sink()) sink()(text);
}

DiagnosticsSink set_diagnostics_sink(DiagnosticsSink new_sink) {
  std::lock_guard lock(sink_mutex());
  return std::exchange(sink(), std::move(new_sink));
}

}  // namespace corvane
