// A fixed set of threads that runs the independent tasks of one batch — the searches of one
// sampling round — and returns when all are done. The caller's thread works on the batch too.
//
// Tasks are numbered 0 .. count − 1 and taken in that order by whichever thread is free; a task
// must write only to what its own number selects, so that the batch's result does not depend on
// which thread ran what. When tasks throw, every task still runs, and run() rethrows the exception
// of the lowest-numbered one that threw.
//
// One batch at a time: run() may be called from any one thread (calls are serialised); run()
// called from inside a task runs the inner batch on that thread alone. The pool belongs to whoever
// made it (the routing run) and must outlive every run() call.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane {

class ThreadPool {
 public:
  // `threads` threads in all, the caller's included (0: one per core the machine reports).
  explicit ThreadPool(std::size_t threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Threads a batch runs on, the caller's included.
  std::size_t threads() const { return workers_.size() + 1; }

  // Runs task(0) … task(count − 1) and returns when all have returned.
  void run(std::size_t count, const std::function<void(std::size_t)>& task);

 private:
  void work();
  // Takes tasks of the current batch until none is left.
  void drain(const std::function<void(std::size_t)>& task, std::size_t count);

  std::vector<std::thread> workers_;
  std::mutex run_mutex_;  // one batch at a time
  std::mutex mutex_;      // guards the fields below
  std::condition_variable wake_;
  std::condition_variable finished_;
  const std::function<void(std::size_t)>* task_ = nullptr;
  std::size_t count_ = 0;
  std::size_t generation_ = 0;
  std::size_t busy_ = 0;  // workers inside the current batch
  bool stopping_ = false;
  std::atomic<std::size_t> next_{0};
  std::vector<std::exception_ptr> errors_;  // by task number
};

}  // namespace corvane
