/*
 * Pins the order in which the open set gives its nodes back, by pushing numbered nodes and
 * draining the heap. On ties that order follows from the sift rules and not from the order of
 * insertion, so a different heap that is just as correct by priority could fail here.
 */
#include "router/astar_open_set.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "util/error.h"

namespace corvane {
namespace {

using ::testing::ElementsAre;
using ::testing::ThrowsMessage;

std::vector<std::uint32_t> drain(AstarOpenSet& open) {
  std::vector<std::uint32_t> order;
  while (auto entry = open.pop()) order.push_back(entry->node);
  return order;
}

TEST(AstarOpenSetTest, PopsInPriorityOrder) {
  AstarOpenSet open;
  const double priorities[] = {5.0, 1.0, 4.0, 3.0, 2.5, 0.5, 9.0, 2.0};
  for (std::uint32_t i = 0; i < 8; ++i) open.push(i, priorities[i]);
  EXPECT_EQ(open.entries().front().node, 5u);  // the root holds the cheapest
  EXPECT_THAT(drain(open), ElementsAre(5, 1, 7, 4, 3, 2, 0, 6));
  EXPECT_FALSE(open.pop().has_value());
}

TEST(AstarOpenSetTest, EqualPrioritiesFollowTheHeapDiscipline) {
  // Pushing equal priorities never climbs; popping sinks the hole along right children on ties.
  AstarOpenSet open;
  for (std::uint32_t i = 0; i < 4; ++i) open.push(i, 1.0);
  // The first pop moves 3 to the root and sinks it past the right child, so 2 rises; then 1 and 3
  // are left in that order.
  EXPECT_THAT(drain(open), ElementsAre(0, 2, 1, 3));

  for (std::uint32_t i = 0; i < 7; ++i) open.push(i, 1.0);
  EXPECT_THAT(drain(open), ElementsAre(0, 2, 5, 6, 4, 1, 3));

  // A cheaper entry climbs past equal ones only while the parent is strictly dearer.
  open.push(0, 2.0);
  open.push(1, 1.0);
  open.push(2, 1.0);
  // Node 3 starts at index 3, climbs past node 0 (2.0) at index 1 and stops below the equal root,
  // which gives 1, 3, 2, 0.
  open.push(3, 1.0);
  const auto entries = open.entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].node, 1u);
  EXPECT_EQ(entries[1].node, 3u);
  EXPECT_EQ(entries[2].node, 2u);
  EXPECT_EQ(entries[3].node, 0u);
}

TEST(AstarOpenSetTest, SameNodeMaySitTwiceAndNaNIsRefused) {
  AstarOpenSet open;
  open.push(7, 2.0);
  open.push(7, 1.0);
  EXPECT_EQ(open.size(), 2u);
  EXPECT_EQ(open.pop()->priority, 1.0);
  EXPECT_EQ(open.pop()->priority, 2.0);
  EXPECT_THAT([&] { open.push(1, std::numeric_limits<double>::quiet_NaN()); },
              ThrowsMessage<InvariantError>("Total cost should not be NaN"));
}

}  // namespace
}  // namespace corvane
