#include "model/hooks.h"

#include <chrono>
#include <thread>
#include <utility>

#include "util/diagnostics.h"

namespace corvane {
namespace {

std::atomic<std::uint8_t>& level_cell() {
  static std::atomic<std::uint8_t> level{0};
  return level;
}

}  // namespace

Hooks Hooks::headless(std::shared_ptr<std::atomic<bool>> stop) {
  if (!stop) stop = std::make_shared<std::atomic<bool>>(false);
  return Hooks{std::move(stop), [] { return false; }, nullptr, [] {}, nullptr};
}

std::uint8_t command_level() { return level_cell().load(); }
void set_command_level(std::uint8_t level) { level_cell().store(level); }

void display(std::uint8_t level, bool no_block, std::string_view stop_message,
             const std::function<PcbRenderModel()>& build_picture, const Hooks& hooks) {
  if (hooks.stop_requested()) {
    diag(stop_message);
    return;
  }
  if (!hooks.submit_render_model) return;
  const std::uint8_t current = command_level();
  if (current > level) {
    if (hooks.try_take_display_permit()) hooks.submit_render_model(build_picture());
    return;
  }
  PcbRenderModel picture = build_picture();
  while (!hooks.try_take_display_permit()) {
    // The permit comes back from the cooldown thread; don't spin a core while waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (hooks.stop_requested()) return;
  }
  hooks.submit_render_model(std::move(picture));
  if (!no_block) hooks.block_until_signal();
}

}  // namespace corvane
