// Hooks that record what the router showed and asked for, for the tests of the display rule and
// the searches: every permit request is counted and answered (refused `refuse_first` times, then
// `grant`), every submitted picture kept, every wait for the user counted (and `on_block` run
// there), the fixed-trace count of every progress report kept. `stop` ends the run when set.
//
// The hooks hold pointers into this object: it must outlive every Hooks made from it.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "model/hooks.h"
#include "model/render_model.h"
#include "testing/test_run.h"

namespace corvane::test {

struct RecordingHooks {
  explicit RecordingHooks(TestRun& run) : run(run) {}

  TestRun& run;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  bool grant = true;
  int refuse_first = 0;
  int permits_asked = 0;
  std::vector<PcbRenderModel> submitted;
  int blocks = 0;
  std::function<void()> on_block;
  std::vector<std::size_t> progress;

  Hooks hooks() {
    Hooks h = run.headless(stop);
    h.try_take_display_permit = [this] {
      ++permits_asked;
      if (refuse_first > 0) {
        --refuse_first;
        return false;
      }
      return grant;
    };
    h.submit_render_model = [this](PcbRenderModel m) { submitted.push_back(std::move(m)); };
    h.block_until_signal = [this] {
      ++blocks;
      if (on_block) on_block();
    };
    h.on_progress = [this](const RunProgress& p) { progress.push_back(p.fixed_traces.size()); };
    return h;
  }
};

}  // namespace corvane::test
