/*
 * Builds the hooks of a headless run and applies the display rule, testing for a stop first, then
 * for a viewer, and only then comparing command level and point level.
 */
#include "model/hooks.h"

#include <thread>
#include <utility>

namespace corvane {

Hooks Hooks::headless(RunContext context, std::shared_ptr<std::atomic<bool>> stop) {
  // A caller that passes no flag still gets one it can set later through stop_flag.
  if (!stop) stop = std::make_shared<std::atomic<bool>>(false);
  Hooks hooks;
  hooks.stop_flag = std::move(stop);
  // With submit_render_model left empty, display() returns before it would call either of these.
  hooks.try_take_display_permit = [] { return false; };
  hooks.block_until_signal = [] {};
  hooks.context = std::move(context);
  return hooks;
}

void display(std::uint8_t level, bool no_block, std::string_view stop_message,
             const std::function<PcbRenderModel()>& build_picture, const Hooks& hooks) {
  if (hooks.stop_requested()) {
    hooks.diag(stop_message);
    return;
  }
  if (!hooks.submit_render_model) return;
  const std::uint8_t current = hooks.context.get_command_level();
  if (current > level) {
    // The permit is taken first, so a refusal costs no picture.
    if (hooks.try_take_display_permit()) hooks.submit_render_model(build_picture());
    return;
  }
  PcbRenderModel picture = build_picture();
  if (hooks.wait_for_display_permit) {
    if (!hooks.wait_for_display_permit()) return;
  } else {
    while (!hooks.try_take_display_permit()) {
      // Without a blocking wait, give the permit's owner the core between two asks.
      std::this_thread::yield();
      if (hooks.stop_requested()) return;
    }
  }
  hooks.submit_render_model(std::move(picture));
  if (!no_block) hooks.block_until_signal();
}

}  // namespace corvane
