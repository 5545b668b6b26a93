// The state of the back end, in one object the process owns and hands to every part that needs
// it: the shell (the application handle), the worker record, the session text of the last
// successful run, the demonstration boards, the command level, the step signal, the display
// permit and its cooldown, the shutdown flag, and the router's settings and statistics.
//
// Thread-safety: every member is safe to use from any thread. Each lock is held for one short read
// or write, except the worker slot, which design opening holds while it replaces the worker. Tests
// make a fresh AppState for each case.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/shell.h"
#include "app/state_replay.h"
#include "model/hyperparameters.h"
#include "model/run_context.h"
#include "util/diagnostics.h"

namespace corvane {

// Wakes the worker from its waits for the user. A wake-up is never lost: every call of wake()
// raises a generation counter, and a wait returns as soon as the counter differs from the value
// its waiter saw last, or when the waiter's stop flag is set. Several wake-ups while the worker
// is busy count as one.
class StepSignal {
 public:
  void wake();
  // Blocks until the generation differs from `seen` or `stop` is set; then sets `seen` to the
  // current generation. REQUIRES: whoever sets `stop` calls wake() afterwards.
  void wait(std::uint64_t& seen, const std::atomic<bool>& stop);
  std::uint64_t generation() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::uint64_t generation_ = 0;
};

// The display permit and the cooldown that restores it: at most one render model per period.
// The permit starts free. A submission starts the cooldown, and the cooldown thread (run()) frees
// the permit one period after the latest submission — also when the submission came while it was
// not waiting. A breakpoint waits for the permit on a condition variable (wait_take).
class SubmissionCooldown {
 public:
  explicit SubmissionCooldown(std::chrono::milliseconds period) : period_(period) {}

  // Atomically takes the permit; true when it was free.
  bool try_take() { return permit_.exchange(false); }
  // Blocks until the permit is free and takes it; false when `stop` was set first.
  // REQUIRES: whoever sets `stop` calls release_waiters() afterwards.
  bool wait_take(const std::atomic<bool>& stop);
  // A model was submitted: restart the cooldown.
  void submitted();
  // Wakes every wait_take so that it re-checks its stop flag.
  void release_waiters();

  // The cooldown thread's body; returns after shut_down().
  void run();
  void shut_down();

  std::chrono::milliseconds period() const { return period_; }

 private:
  const std::chrono::milliseconds period_;
  std::atomic<bool> permit_{true};
  std::mutex mutex_;
  std::condition_variable cooldown_cv_;
  std::condition_variable permit_cv_;
  bool pending_ = false;
  bool shut_down_ = false;
  std::chrono::steady_clock::time_point last_submission_{};
};

// The running (or finished) worker of the open design.
struct WorkerRecord {
  std::string path;
  std::shared_ptr<std::atomic<bool>> stop;
  std::thread thread;
};

class AppState {
 public:
  // `out` receives the back end's informational lines ("open event", "Submitted PCB render
  // model", the router's lines). `cooldown` is the submission cooldown period (300 ms).
  explicit AppState(DiagnosticsSink out = standard_output_sink(),
                    std::chrono::milliseconds cooldown = std::chrono::milliseconds(300));
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // The application handle. REQUIRES for shell(): set_shell was called (InvariantError "no
  // application handle" otherwise). shell() keeps what the page shows on its way to `shell`
  // (state_replay()), for a page that connects later.
  void set_shell(Shell* shell);
  Shell& shell() const;
  StateReplay& state_replay() { return replay_; }

  // Prints an informational line (the caller includes "\n").
  void print(std::string_view text) const { emit(out_, text); }
  const DiagnosticsSink& out() const { return out_; }

  // Emits "string-event" with payload [kind, value].
  void emit_string_event(std::string_view kind, std::string_view value) const;

  // The session text of the last run, if any: a complete run's, or (partial) the largest routed
  // state of a run that did not complete.
  std::optional<std::string> session_text() const;
  bool session_partial() const;
  void set_session_text(std::optional<std::string> text, bool partial = false);

  // The design text of a demonstration board ("ping.dsn", ...), if there is one of that name.
  std::optional<std::string> demo_file(std::string_view name) const;

  // What the router's runs see: these settings and statistics, the command level, `out`.
  RunContext run_context();

  Settings settings;
  Statistics statistics;
  std::atomic<std::uint8_t> command_level{0};
  StepSignal step_signal;
  SubmissionCooldown cooldown;
  std::atomic<bool> shutdown{false};

  // The worker slot: held by design opening while it replaces the worker.
  std::mutex worker_mutex;
  std::optional<WorkerRecord> worker;

 private:
  DiagnosticsSink out_;
  mutable StateReplay replay_;
  mutable std::mutex session_mutex_;
  std::optional<std::string> session_text_;
  bool session_partial_ = false;
};

}  // namespace corvane
