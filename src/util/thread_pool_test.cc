#include "util/thread_pool.h"

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Every task runs exactly once, in batches of any size, on pools of any size, batch after batch.
TEST(ThreadPool, RunsEveryTaskOnce) {
  for (std::size_t threads : {1u, 2u, 4u}) {
    ThreadPool pool(threads);
    EXPECT_EQ(pool.threads(), threads);
    for (std::size_t count : {0u, 1u, 3u, 100u, 1000u}) {
      std::vector<std::atomic<int>> runs(count);
      pool.run(count, [&](std::size_t i) { runs[i].fetch_add(1); });
      for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << threads << " threads, task " << i;
    }
  }
  EXPECT_GE(ThreadPool(0).threads(), 1u);
}

// The other tasks still run; the error of the lowest-numbered task that failed comes out.
TEST(ThreadPool, RethrowsTheFirstTasksError) {
  ThreadPool pool(3);
  std::atomic<int> ran{0};
  try {
    pool.run(50, [&](std::size_t i) {
      ran.fetch_add(1);
      if (i == 17 || i == 31) throw std::runtime_error("task " + std::to_string(i));
    });
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "task 17");
  }
  EXPECT_EQ(ran.load(), 50);
}

// A batch started from inside a task runs on that task's thread, to completion.
TEST(ThreadPool, InnerBatchesRunInline) {
  ThreadPool pool(2);
  std::vector<std::atomic<int>> inner(20);
  pool.run(4, [&](std::size_t i) {
    const std::thread::id self = std::this_thread::get_id();
    pool.run(5, [&](std::size_t k) {
      EXPECT_EQ(std::this_thread::get_id(), self);
      inner[i * 5 + k].fetch_add(1);
    });
  });
  for (const auto& n : inner) EXPECT_EQ(n.load(), 1);
}

}  // namespace
}  // namespace corvane
