#include "model/hooks.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "util/diagnostics.h"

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

  Hooks hooks() {
    return Hooks{stop,
                 [this] {
                   ++permits_asked;
                   if (permits_refused_first > 0) {
                     --permits_refused_first;
                     return false;
                   }
                   return permit_free;
                 },
                 [this](PcbRenderModel m) { submitted.push_back(m.width); },
                 [this] { ++blocks; },
                 nullptr};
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
  void SetUp() override {
    old_sink_ = set_diagnostics_sink([this](std::string_view t) { printed_ += t; });
  }
  void TearDown() override {
    set_diagnostics_sink(old_sink_);
    set_command_level(0);
  }
  std::string printed_;
  DiagnosticsSink old_sink_;
};

TEST_F(DisplayRule, RunningShowsOnlyWhenThePermitIsFreeAndNeverBlocks) {
  set_command_level(4);
  for (bool free : {true, false}) {
    FakeHooks f;
    f.permit_free = free;
    display(3, false, "stop\n", f.picture(), f.hooks());
    EXPECT_EQ(f.permits_asked, 1);
    EXPECT_EQ(f.submitted.size(), free ? 1u : 0u);
    EXPECT_EQ(f.pictures_built, free ? 1 : 0);
    EXPECT_EQ(f.blocks, 0);
  }
}

TEST_F(DisplayRule, SolutionWaitsForThePermitButNotForTheUser) {
  set_command_level(4);
  FakeHooks f;
  f.permits_refused_first = 3;
  display(4, true, "stop\n", f.picture(), f.hooks());
  EXPECT_EQ(f.permits_asked, 4);
  EXPECT_EQ(f.submitted.size(), 1u);
  EXPECT_EQ(f.blocks, 0);
}

TEST_F(DisplayRule, PausedShowsEveryPointAndBlocksExceptNoBlock) {
  set_command_level(0);
  for (std::uint8_t level = 0; level <= 4; ++level) {
    for (bool no_block : {false, true}) {
      FakeHooks f;
      display(level, no_block, "stop\n", f.picture(), f.hooks());
      EXPECT_EQ(f.submitted.size(), 1u);
      EXPECT_EQ(f.blocks, no_block ? 0 : 1) << int(level);
    }
  }
}

TEST_F(DisplayRule, LevelBetweenDecidesBreakpoints) {
  set_command_level(2);
  FakeHooks below, at;
  display(1, false, "stop\n", below.picture(), below.hooks());
  display(2, false, "stop\n", at.picture(), at.hooks());
  EXPECT_EQ(below.blocks, 0);
  EXPECT_EQ(at.blocks, 1);
}

TEST_F(DisplayRule, StopFlagPrintsTheMessageAndShowsNothing) {
  set_command_level(0);
  FakeHooks f;
  f.stop->store(true);
  display(3, false, "Stop requested, not displaying node\n", f.picture(), f.hooks());
  EXPECT_EQ(printed_, "Stop requested, not displaying node\n");
  EXPECT_EQ(f.permits_asked, 0);
  EXPECT_EQ(f.pictures_built, 0);
  EXPECT_EQ(f.blocks, 0);
}

TEST_F(DisplayRule, HeadlessHooksNeverShowOrWait) {
  set_command_level(0);
  int built = 0;
  display(4, false, "stop\n", [&] { ++built; return PcbRenderModel{}; }, Hooks::headless());
  EXPECT_EQ(built, 0);
}

}  // namespace
}  // namespace corvane
