#include "router/astar_scratch.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(AstarScratchPool, LendsAClearedScratchPerSearchAndTakesItBack) {
  AstarScratchPool pool;
  AstarScratch* first = nullptr;
  {
    AstarScratchPool::Lease outer = pool.borrow();
    first = &outer.get();
    outer.get().nodes.push_back(AstarNode{});
    outer.get().open.push(0, 1.0);
    outer.get().closed.insert(FixedVec2::from_raw(4, 2), 1);
    // A search started while another runs gets memory of its own.
    AstarScratchPool::Lease inner = pool.borrow();
    EXPECT_NE(&inner.get(), first);
  }
  EXPECT_EQ(pool.idle(), 2u);
  AstarScratchPool::Lease again = pool.borrow();
  EXPECT_EQ(pool.idle(), 1u);
  // Whichever scratch comes back, nothing of an earlier search is left in it.
  EXPECT_TRUE(again.get().nodes.empty());
  EXPECT_TRUE(again.get().open.empty());
  EXPECT_FALSE(again.get().closed.contains(FixedVec2::from_raw(4, 2), 1));
}

}  // namespace
}  // namespace corvane
