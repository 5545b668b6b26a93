/*
 * Exercises display() against recording hooks that count permit requests, submitted pictures and
 * blocking waits. The tests set the run's command level, call display() at chosen point levels and
 * compare the counts, which shows the branch taken. The picture builder counts its calls as well,
 * so a picture built for nothing is noticed.
 */
#include "model/hooks.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/recording_hooks.h"
#include "testing/test_run.h"

namespace corvane {
namespace {

// The picture the display rule may build, counting how often it was built.
struct CountedPicture {
  int built = 0;
  // The returned function holds a pointer to this object, so the CountedPicture must outlive its
  // calls.
  std::function<PcbRenderModel()> builder() {
    return [this] {
      ++built;
      return PcbRenderModel{};
    };
  }
};

class DisplayRule : public ::testing::Test {
 protected:
  test::TestRun run_{0};
};

TEST_F(DisplayRule, RunningShowsOnlyWhenThePermitIsFreeAndNeverBlocks) {
  // Level 4 is above point level 3, so display() asks once and, when refused, goes on without
  // building.
  run_.set_level(4);
  for (bool free : {true, false}) {
    test::RecordingHooks f(run_);
    CountedPicture picture;
    f.grant = free;
    display(3, false, "stop\n", picture.builder(), f.hooks());
    EXPECT_EQ(f.permits_asked, 1);
    EXPECT_EQ(f.submitted.size(), free ? 1u : 0u);
    EXPECT_EQ(picture.built, free ? 1 : 0);
    EXPECT_EQ(f.blocks, 0);
  }
}

TEST_F(DisplayRule, SolutionWaitsForThePermitButNotForTheUser) {
  run_.set_level(4);
  test::RecordingHooks f(run_);
  CountedPicture picture;
  // Three refusals and then a grant make four requests. Command level 4 is not above point level
  // 4, so even a free run treats this point as a breakpoint, and only no_block keeps it from
  // pausing.
  f.refuse_first = 3;
  display(4, true, "stop\n", picture.builder(), f.hooks());
  EXPECT_EQ(f.permits_asked, 4);
  EXPECT_EQ(f.submitted.size(), 1u);
  EXPECT_EQ(f.blocks, 0);
}

TEST_F(DisplayRule, PausedShowsEveryPointAndBlocksExceptNoBlock) {
  run_.set_level(0);
  // No point level is below command level 0, so all ten combinations take the breakpoint branch.
  for (std::uint8_t level = 0; level <= 4; ++level) {
    for (bool no_block : {false, true}) {
      test::RecordingHooks f(run_);
      CountedPicture picture;
      display(level, no_block, "stop\n", picture.builder(), f.hooks());
      EXPECT_EQ(f.submitted.size(), 1u);
      EXPECT_EQ(f.blocks, no_block ? 0 : 1) << int(level);
    }
  }
}

TEST_F(DisplayRule, LevelBetweenDecidesBreakpoints) {
  run_.set_level(2);
  // Command level 2 is above point level 1 but not above 2: equality already makes a breakpoint.
  test::RecordingHooks below(run_), at(run_);
  CountedPicture picture;
  display(1, false, "stop\n", picture.builder(), below.hooks());
  display(2, false, "stop\n", picture.builder(), at.hooks());
  EXPECT_EQ(below.blocks, 0);
  EXPECT_EQ(at.blocks, 1);
}

TEST_F(DisplayRule, StopFlagPrintsTheMessageAndShowsNothing) {
  run_.set_level(0);
  test::RecordingHooks f(run_);
  CountedPicture picture;
  // Level 0 would pause at point level 3, but the flag is tested before the levels, so no permit
  // is requested.
  f.stop->store(true);
  display(3, false, "Stop requested, not displaying node\n", picture.builder(), f.hooks());
  EXPECT_EQ(run_.printed, "Stop requested, not displaying node\n");
  EXPECT_EQ(f.permits_asked, 0);
  EXPECT_EQ(picture.built, 0);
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
    test::RecordingHooks f(run_);
    CountedPicture picture;
    Hooks hooks = f.hooks();
    int waits = 0;
    hooks.wait_for_display_permit = [&] {
      ++waits;
      return granted;  // false: the run was stopped while waiting
    };
    display(2, false, "stop\n", picture.builder(), hooks);
    EXPECT_EQ(waits, 1);
    // The blocking wait takes the permit itself; asking try_take_display_permit as well would
    // consume a second one.
    EXPECT_EQ(f.permits_asked, 0);
    EXPECT_EQ(f.submitted.size(), granted ? 1u : 0u);
    EXPECT_EQ(f.blocks, granted ? 1 : 0);
  }
}

}  // namespace
}  // namespace corvane
