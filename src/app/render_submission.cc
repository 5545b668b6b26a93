/*
 * Ties a worker's hooks to the shared AppState, so that taking a permit, submitting a picture and
 * waiting for a step all go through its one cooldown and one step signal.
 */
#include "app/render_submission.h"

#include <utility>

#include "model/render_model_json.h"

namespace corvane {

void submit_render_model(AppState& state, const PcbRenderModel& model) {
  state.shell().emit("submit-pcb-render-model", to_json(model));
  state.cooldown.submitted();
  state.print("Submitted PCB render model\n");
}

void block_until_signal(AppState& state, std::uint64_t& seen, const std::atomic<bool>& stop) {
  state.print("Blocking until signal\n");
  state.step_signal.wait(seen, stop);
  state.print("Continuing\n");
}

Hooks worker_hooks(AppState& state, std::shared_ptr<std::atomic<bool>> stop, std::uint64_t& seen) {
  Hooks hooks;
  hooks.stop_flag = stop;
  hooks.try_take_display_permit = [&state] { return state.cooldown.try_take(); };
  // Holding the shared_ptr by value keeps the stop flag alive as long as the hook, while state and
  // seen are only borrowed.
  hooks.wait_for_display_permit = [&state, stop] { return state.cooldown.wait_take(*stop); };
  hooks.submit_render_model = [&state](PcbRenderModel model) { submit_render_model(state, model); };
  hooks.block_until_signal = [&state, &seen, stop] { block_until_signal(state, seen, *stop); };
  // A worker may be blocked on either the step signal or the permit, so both are woken.
  hooks.release_waits = [&state] {
    state.step_signal.wake();
    state.cooldown.release_waiters();
  };
  hooks.context = state.run_context();
  return hooks;
}

}  // namespace corvane
