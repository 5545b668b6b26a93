#include "router/shared_fixed_traces.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "util/error.h"

namespace corvane {
namespace {

FixedTrace trace_of(std::size_t id, int length) {
  const TracePath path = TracePath::from_anchors(
      {{FixedVec2::from_int(0, 0), 0, 0}, {FixedVec2::from_int(length, 0), 0, 0}}, 0.2f, 0.1f, 0.6f);
  return FixedTrace{NetName("N" + std::to_string(id % 5)), path, ConnectionID(id)};
}

std::vector<std::size_t> ids_of(const SharedFixedTraces& set) {
  std::vector<std::size_t> ids;
  for (const auto& [id, trace] : set) ids.push_back(id.value());
  return ids;
}

// Inserted in any order, replaced, and refused where one is already stored: the set holds and
// lists exactly what a map would.
TEST(SharedFixedTraces, HoldsWhatAMapHolds) {
  std::mt19937 rng(3);
  SharedFixedTraces set;
  FixedTraces map;
  for (int step = 0; step < 400; ++step) {
    const std::size_t id = rng() % 150;
    const int length = 1 + static_cast<int>(rng() % 9);
    if (step % 3 == 0) {
      const bool stored = map.emplace(ConnectionID(id), trace_of(id, length)).second;
      EXPECT_EQ(set.emplace(ConnectionID(id), trace_of(id, length)), stored);
    } else {
      set.insert_or_assign(ConnectionID(id), trace_of(id, length));
      map.insert_or_assign(ConnectionID(id), trace_of(id, length));
    }
  }
  ASSERT_EQ(set.size(), map.size());
  std::vector<std::size_t> map_ids;
  for (const auto& [id, trace] : map) {
    map_ids.push_back(id.value());
    ASSERT_TRUE(set.contains(id));
    EXPECT_EQ(set.at(id).trace_path, trace.trace_path);
  }
  EXPECT_EQ(ids_of(set), map_ids);
  EXPECT_EQ(set.to_map().size(), map.size());
  EXPECT_FALSE(set.contains(ConnectionID(1000)));
  EXPECT_EQ(set.find(ConnectionID(1000)), nullptr);
  EXPECT_THROW((void)set.at(ConnectionID(1000)), InvariantError);
  EXPECT_EQ(SharedFixedTraces(map).to_map().size(), map.size());
}

// A stack of states, each fixing one more trace than the one below: every state keeps its own
// traces, and all of them share the one stored trace of a connection instead of copies.
TEST(SharedFixedTraces, StatesShareTheirTracesAndStayApart) {
  std::vector<SharedFixedTraces> stack(1);
  for (std::size_t id = 0; id < 200; ++id) {
    SharedFixedTraces next = stack.back();
    next.insert_or_assign(ConnectionID((id * 37) % 200), trace_of(id, 2));
    stack.push_back(next);
  }
  for (std::size_t k = 0; k < stack.size(); ++k) ASSERT_EQ(stack[k].size(), k);
  const ConnectionID first((0 * 37) % 200);
  for (std::size_t k = 1; k < stack.size(); ++k) EXPECT_EQ(stack[k].find(first), stack.back().find(first));

  // Replacing a trace in one state leaves the others as they were.
  SharedFixedTraces changed = stack[50];
  changed.insert_or_assign(first, trace_of(0, 7));
  EXPECT_EQ(changed.at(first).trace_path.total_length, 7.0);
  EXPECT_EQ(stack[50].at(first).trace_path.total_length, 2.0);
  EXPECT_EQ(changed.size(), stack[50].size());
}

}  // namespace
}  // namespace corvane
