// The callables through which a routing run shows its pictures and waits for the user: taking
// the display permit, submitting a render model (the "submit-pcb-render-model" event, which
// restarts the cooldown), and blocking until the next step or start command.
//
// Thread-safety: called on the worker thread; they only touch the AppState's thread-safe members.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "app/app_state.h"
#include "model/hooks.h"
#include "model/render_model.h"

namespace corvane {

// Emits the model, restarts the cooldown, prints "Submitted PCB render model\n".
void submit_render_model(AppState& state, const PcbRenderModel& model);

// Prints "Blocking until signal\n", waits for a wake-up after `seen` (or for `stop`), prints
// "Continuing\n".
void block_until_signal(AppState& state, std::uint64_t& seen, const std::atomic<bool>& stop);

// Hooks of one worker's run: its stop flag, the permit and cooldown of `state`, its step signal
// (starting from generation `seen`, which the hooks keep up to date), and `state`'s run context.
// Their release_waits wakes the step signal and the permit's waiters.
// REQUIRES: `state` and `seen` outlive the hooks.
Hooks worker_hooks(AppState& state, std::shared_ptr<std::atomic<bool>> stop, std::uint64_t& seen);

}  // namespace corvane
