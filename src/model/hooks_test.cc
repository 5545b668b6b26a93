#include "model/hooks.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_run.h"


namespace corvane {
namespace {

// Hooks that record what the display rule did.
struct FakeHooks {
  int permits_asked = 0;
  int permits_refused_first = 0;  // refuse this many requests before granting
  bool permit_free = true;
  std::vector<float> submitted;  // width of each submitted model
  int blocks = 0;
  int pictures_built = 0;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);

  Hooks hooks(test::TestRun& run) {
    Hooks h;
    h.stop_flag = stop;
    h.try_take_display_permit = [this] {
      ++permits_asked;
      if (permits_refused_first > 0) {
        --permits_refused_first;
        return false;
      }
      return permit_free;
    };
    h.submit_render_model = [this](PcbRenderModel m) { submitted.push_back(m.width); };
    h.block_until_signal = [this] { ++blocks; };
    h.context = run.context();
    return h;
  }
  std::function<PcbRenderModel()> picture() {
    return [this] {
      ++pictures_built;
      PcbRenderModel m;
      m.width = 7.0f;
      return m;
    };
  }
};

class DisplayRule : public ::testing::Test {
 protected:
  test::TestRun run_{0};
};

TEST_F(DisplayRule, RunningShowsOnlyWhenThePermitIsFreeAndNeverBlocks) {
  run_.set_level(4);
  for (bool free : {true, false}) {
    FakeHooks f;
    f.permit_free = free;
    display(3, false, "stop\n", f.picture(), f.hooks(run_));
    EXPECT_EQ(f.permits_asked, 1);
    EXPECT_EQ(f.submitted.size(), free ? 1u : 0u);
    EXPECT_EQ(f.pictures_built, free ? 1 : 0);
    EXPECT_EQ(f.blocks, 0);
  }
}

TEST_F(DisplayRule, SolutionWaitsForThePermitButNotForTheUser) {
  run_.set_level(4);
  FakeHooks f;
  f.permits_refused_first = 3;
  display(4, true, "stop\n", f.picture(), f.hooks(run_));
  EXPECT_EQ(f.permits_asked, 4);
  EXPECT_EQ(f.submitted.size(), 1u);
  EXPECT_EQ(f.blocks, 0);
}

TEST_F(DisplayRule, PausedShowsEveryPointAndBlocksExceptNoBlock) {
  run_.set_level(0);
  for (std::uint8_t level = 0; level <= 4; ++level) {
    for (bool no_block : {false, true}) {
      FakeHooks f;
      display(level, no_block, "stop\n", f.picture(), f.hooks(run_));
      EXPECT_EQ(f.submitted.size(), 1u);
      EXPECT_EQ(f.blocks, no_block ? 0 : 1) << int(level);
    }
  }
}

TEST_F(DisplayRule, LevelBetweenDecidesBreakpoints) {
  run_.set_level(2);
  FakeHooks below, at;
  display(1, false, "stop\n", below.picture(), below.hooks(run_));
  display(2, false, "stop\n", at.picture(), at.hooks(run_));
  EXPECT_EQ(below.blocks, 0);
  EXPECT_EQ(at.blocks, 1);
}

TEST_F(DisplayRule, StopFlagPrintsTheMessageAndShowsNothing) {
  run_.set_level(0);
  FakeHooks f;
  f.stop->store(true);
  display(3, false, "Stop requested, not displaying node\n", f.picture(), f.hooks(run_));
  EXPECT_EQ(run_.printed, "Stop requested, not displaying node\n");
  EXPECT_EQ(f.permits_asked, 0);
  EXPECT_EQ(f.pictures_built, 0);
  EXPECT_EQ(f.blocks, 0);
}

TEST_F(DisplayRule, HeadlessHooksNeverShowOrWait) {
  run_.set_level(0);
  int built = 0;
  display(4, false, "stop\n", [&] { ++built; return PcbRenderModel{}; }, run_.headless());
  EXPECT_EQ(built, 0);
}

TEST_F(DisplayRule, BlockingPermitWaitIsUsedWhenGivenAndAStopEndsIt) {
  run_.set_level(0);
  for (bool granted : {true, false}) {
    FakeHooks f;
    Hooks hooks = f.hooks(run_);
    int waits = 0;
    hooks.wait_for_display_permit = [&] {
      ++waits;
      return granted;  // false: the run was stopped while waiting
    };
    display(2, false, "stop\n", f.picture(), hooks);
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(f.permits_asked, 0);
    EXPECT_EQ(f.submitted.size(), granted ? 1u : 0u);
    EXPECT_EQ(f.blocks, granted ? 1 : 0);
  }
}

}  // namespace
}  // namespace corvane
