// A run environment of a test's own: fresh settings and statistics, a command level that starts
// at `level`, and every line the router prints captured in `printed` — so tests never share or
// reset process-wide state.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "model/hooks.h"
#include "model/run_context.h"

namespace corvane::test {

class TestRun : public RunEnvironment {
 public:
  explicit TestRun(std::uint8_t level = 4) {
    command_level.store(level);
    diagnostics = [this](std::string_view text) { printed += text; };
  }

  // Headless hooks on this environment.
  Hooks headless(std::shared_ptr<std::atomic<bool>> stop = nullptr) {
    return Hooks::headless(context(), std::move(stop));
  }
  void set_level(std::uint8_t level) { command_level.store(level); }

  std::string printed;
};

}  // namespace corvane::test
