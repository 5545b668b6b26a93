// What a routing run shares with its caller: the Hooks through which it is stopped and shows its
// progress, its run context (settings, statistics, command level, diagnostics), and the display
// rule applied at every display point.
//
// The command level is 0..4: 4 while running freely, 0 while paused at every display point. The
// router only reads it (atomically); the step and start/pause commands write it. The stop flag is
// set by whoever owns the run and read by the router at its checks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "model/render_model.h"
#include "model/run_context.h"
#include "model/solution.h"

namespace corvane {

// Where a run stands, for progress reports: the phase it is in ("Bayesian search", "naive
// backtracking", ...), the traces fixed in the current search state, and the number of
// connections of the problem.
struct RunProgress {
  std::string_view phase;
  const FixedTraces& fixed_traces;
  std::size_t total_connections;
  // The share of the run's work budget used so far (1 = all of it), when the run has one.
  std::optional<double> budget_used = std::nullopt;
};

struct Hooks {
  std::shared_ptr<std::atomic<bool>> stop_flag;
  // Optional: a stage's own stop, set when the stage has used its share of the run's work (the
  // run goes on with the next stage). The router's checks see either flag.
  std::shared_ptr<std::atomic<bool>> yield_flag;
  // True when a render model may be submitted now; the permit is then consumed.
  std::function<bool()> try_take_display_permit;
  // Empty when nobody watches (a headless run): display points then show nothing and never wait.
  std::function<void(PcbRenderModel)> submit_render_model;
  // Returns when the user continues (a step or start command).
  std::function<void()> block_until_signal;
  // Optional: makes block_until_signal and wait_for_display_permit look at the stop flag again
  // now. Called by whoever sets the flag from outside the router's own thread (the time limit),
  // so that a paused run ends at once instead of at the user's next step.
  std::function<void()> release_waits;

  // Optional: told whenever the search state changes (a trace fixed, a state dropped, a phase
  // begun). Called on the router's thread; must be quick.
  std::function<void(const RunProgress&)> on_progress;

  // Optional: blocks until the display permit is free and takes it; false when the run was
  // stopped meanwhile. Without it, a breakpoint asks try_take_display_permit again and again.
  std::function<bool()> wait_for_display_permit;

  RunContext context;

  bool stop_requested() const { return (stop_flag && stop_flag->load()) || (yield_flag && yield_flag->load()); }
  void report_progress(std::string_view phase, const FixedTraces& fixed, std::size_t total) const {
    if (on_progress) on_progress(RunProgress{phase, fixed, total});
  }
  const Settings& settings() const { return context.get_settings(); }
  Statistics& statistics() const { return context.get_statistics(); }
  void diag(std::string_view text) const { context.diag(text); }

  // Hooks for a headless run: stopped only through `stop`; nothing is shown, nothing waits.
  static Hooks headless(RunContext context, std::shared_ptr<std::atomic<bool>> stop = nullptr);
};

// The display rule of every display point of the router, at level `level` (0..4):
// 1. stop flag set: print `stop_message`, show nothing;
// 2. command level C > level: take the permit once; if granted, build and submit; never block;
// 3. otherwise (a breakpoint): build, wait for the permit, submit, then block until signalled
//    unless `no_block`. A stop request while waiting for the permit ends the wait: nothing is
//    submitted.
// `build_picture` is called only when the picture will be shown. Hooks without a
// submit_render_model (a headless run) skip steps 2 and 3.
void display(std::uint8_t level, bool no_block, std::string_view stop_message,
             const std::function<PcbRenderModel()>& build_picture, const Hooks& hooks);

}  // namespace corvane
