#include "util/thread_pool.h"

#include <algorithm>

namespace corvane {
namespace {

// Set on the pool's threads and, during a batch, on the caller's: a batch started from inside a
// task runs inline.
thread_local bool in_batch = false;

}  // namespace

ThreadPool::ThreadPool(std::size_t threads) {
  if (threads == 0) threads = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  workers_.reserve(threads - 1);
  for (std::size_t i = 1; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void ThreadPool::drain(const std::function<void(std::size_t)>& task, std::size_t count) {
  for (std::size_t i = next_.fetch_add(1); i < count; i = next_.fetch_add(1)) {
    try {
      task(i);
    } catch (...) {
      errors_[i] = std::current_exception();  // slot i belongs to this task alone
    }
  }
}

void ThreadPool::work() {
  in_batch = true;
  std::size_t seen = 0;
  while (true) {
    const std::function<void(std::size_t)>* task = nullptr;
    std::size_t count = 0;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
      // Woken too late for a batch that has ended: wait for the next.
      if (task_ == nullptr) continue;
      task = task_;
      count = count_;
      ++busy_;
    }
    drain(*task, count);
    {
      std::lock_guard lock(mutex_);
      --busy_;
    }
    finished_.notify_all();
  }
}

void ThreadPool::run(std::size_t count, const std::function<void(std::size_t)>& task) {
  if (count == 0) return;
  if (workers_.empty() || in_batch || count == 1) {
    std::exception_ptr first;
    for (std::size_t i = 0; i < count; ++i) {
      try {
        task(i);
      } catch (...) {
        if (!first) first = std::current_exception();
      }
    }
    if (first) std::rethrow_exception(first);
    return;
  }

  std::lock_guard batch(run_mutex_);
  {
    std::lock_guard lock(mutex_);
    errors_.assign(count, nullptr);
    task_ = &task;
    count_ = count;
    next_.store(0);
    ++generation_;
  }
  wake_.notify_all();
  in_batch = true;
  drain(task, count);
  in_batch = false;
  {
    // Every task has been taken; wait for the workers still running theirs.
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return busy_ == 0; });
    task_ = nullptr;
  }
  for (const std::exception_ptr& error : errors_) {
    if (error) std::rethrow_exception(error);
  }
}

}  // namespace corvane
