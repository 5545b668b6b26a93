// What a routing run shares with its caller: the Hooks through which it is stopped and shows its
// progress, the process-wide command level, and the display rule applied at every display point.
//
// The command level is 0..4: 4 while running freely, 0 while paused at every display point. The
// router only reads it (atomically); the step and start/pause commands write it. The stop flag is
// set by whoever owns the run and read by the router at its checks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "model/render_model.h"

namespace corvane {

struct Hooks {
  std::shared_ptr<std::atomic<bool>> stop_flag;
  // True when a render model may be submitted now; the permit is then consumed.
  std::function<bool()> try_take_display_permit;
  // Empty when nobody watches (a headless run): display points then show nothing and never wait.
  std::function<void(PcbRenderModel)> submit_render_model;
  // Returns when the user continues (a step or start command).
  std::function<void()> block_until_signal;

  bool stop_requested() const { return stop_flag && stop_flag->load(); }

  // Hooks for a headless run: stopped only through `stop`; nothing is shown, nothing waits.
  static Hooks headless(std::shared_ptr<std::atomic<bool>> stop = nullptr);
};

// The process-wide command level (0..4).
std::uint8_t command_level();
void set_command_level(std::uint8_t level);

// The display rule of every display point of the router, at level `level` (0..4):
// 1. stop flag set: print `stop_message`, show nothing;
// 2. command level C > level: take the permit once; if granted, build and submit; never block;
// 3. otherwise (a breakpoint): build, wait for the permit (asking again and again), submit, then
//    block until signalled unless `no_block`.
// `build_picture` is called only when the picture will be shown. Hooks without a
// submit_render_model (a headless run) skip steps 2 and 3.
void display(std::uint8_t level, bool no_block, std::string_view stop_message,
             const std::function<PcbRenderModel()>& build_picture, const Hooks& hooks);

}  // namespace corvane
