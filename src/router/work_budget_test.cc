#include "router/work_budget.h"

#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(WorkBudget, TotalScalesWithTheBoardAndSaturates) {
  EXPECT_EQ(WorkBudget::for_board(1000, 70).total(), 70000u);
  EXPECT_EQ(WorkBudget::for_board(1000, 3).total(), 10000u);     // counted as 10 connections
  EXPECT_EQ(WorkBudget::for_board(1000, 1652).total(), 100000u);  // counted as 100
  EXPECT_EQ(WorkBudget::for_board(UINT64_MAX / 20, 30).total(), UINT64_MAX);
}

TEST(WorkBudget, AStageStopsAtItsAllowanceAndTheNextTakesWhatRemains) {
  WorkBudget budget(1000);
  budget.charge(100);
  EXPECT_EQ(budget.share_of_remaining(0.25), 225u);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  budget.begin_stage("search", budget.share_of_remaining(0.25), stop);
  budget.charge(224);
  EXPECT_FALSE(budget.checkpoint());
  EXPECT_FALSE(stop->load());
  budget.charge(1);
  EXPECT_FALSE(stop->load());  // only a checkpoint sets the flag
  EXPECT_TRUE(budget.checkpoint());
  EXPECT_TRUE(stop->load());
  EXPECT_EQ(budget.stage(), "search");

  budget.begin_stage("rip-up", budget.remaining());
  EXPECT_FALSE(budget.stage_spent());
  budget.charge(675);
  EXPECT_TRUE(budget.stage_spent());
  EXPECT_DOUBLE_EQ(budget.fraction_used(), 1.0);
  budget.charge(500);  // a stage may run past its allowance until its next check
  EXPECT_EQ(budget.remaining(), 0u);
  EXPECT_DOUBLE_EQ(budget.fraction_used(), 1.5);
}

TEST(WorkBudget, AStageSpentEarlyCountsItsWholeAllowance) {
  WorkBudget budget(1000);
  budget.charge(100);
  budget.begin_stage("search", 200);
  budget.charge(150);
  EXPECT_EQ(budget.stage_left(), 50u);
  budget.spend_stage();  // its next step would not fit: the rest of the allowance goes with it
  EXPECT_EQ(budget.used(), 300u);
  EXPECT_EQ(budget.stage_left(), 0u);
  EXPECT_TRUE(budget.stage_spent());
  budget.charge(37);  // a stage past its allowance is not wound back
  budget.spend_stage();
  EXPECT_EQ(budget.used(), 337u);
  budget.begin_stage("rip-up", UINT64_MAX);  // an unbounded stage has nothing to spend up to
  budget.spend_stage();
  EXPECT_EQ(budget.used(), 337u);
  EXPECT_EQ(budget.stage_left(), UINT64_MAX - 337u);
}

TEST(WorkBudget, TheStagesThatFinishARunStayWithinItsTotal) {
  // A total of 1000 keeps 200 for the polish stage and the retry; each may use 0.3 of the work
  // done before them, the polish stage at least its floor.
  struct Case {
    std::uint64_t used_before;
    bool retry_follows;
    std::uint64_t floor;
    std::uint64_t polish;
    std::uint64_t polish_spent;
    std::uint64_t retry;
  };
  const Case cases[] = {
      {100, false, 0, 30, 30, 0},     // an early end: the shares alone, as on a board the search completes
      {100, true, 0, 30, 30, 30},
      {800, false, 0, 200, 200, 0},   // a complete state: the polish may take the whole room
      {800, true, 0, 100, 100, 100},  // the room is shared: 1000 in all
      {800, true, 0, 100, 20, 180},   // the retry takes what the polish left
      {1100, true, 0, 100, 100, 100}, // earlier stages ran past the total: the reserve still holds
      {100, false, 70, 70, 70, 0},    // a small run: the floor over the share
      {100, true, 20, 30, 30, 30},    // the share over the floor
      {800, true, 500, 100, 100, 100},  // the floor within the polish stage's half of the room
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.used_before << " " << c.retry_follows << " " << c.floor);
    WorkBudget budget(1000);
    EXPECT_EQ(budget.finishing_reserve(), 200u);
    budget.charge(c.used_before);
    const FinishingPlan plan = FinishingPlan::of(budget, 0.3, c.floor, c.retry_follows);
    EXPECT_EQ(plan.polish, c.polish);
    budget.charge(c.polish_spent);
    if (c.retry_follows) {
      EXPECT_EQ(plan.retry(0.3, budget.remaining()), c.retry) << c.polish_spent;
    }
  }
}

TEST(WorkBudget, ChargesFromManyThreadsAllCount) {
  WorkBudget budget(UINT64_MAX);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&budget] {
      for (int i = 0; i < 10000; ++i) budget.charge(3);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(budget.used(), 120000u);
}

}  // namespace
}  // namespace corvane
