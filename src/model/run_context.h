// What a routing run reads and writes besides its problem: the settings (read at each use), the
// statistics (the path-search counters), the command level of the display rule, and where the
// router's informational lines go.
//
// The objects belong to whoever runs the router — the application state, a command-line run, a
// test — and the context only refers to them: they must outlive every run that uses the context.
// RunEnvironment owns a complete set for a headless run or a test.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "model/hyperparameters.h"
#include "util/diagnostics.h"
#include "util/error.h"

namespace corvane {

class AstarScratchPool;  // router/astar_scratch.h
class BoardObstacles;  // router/obstacles.h
class ThreadPool;      // util/thread_pool.h
class WorkBudget;      // router/work_budget.h

struct RunContext {
  Settings* settings = nullptr;
  Statistics* statistics = nullptr;
  // 0..4: 4 while running freely, 0 while paused at every display point (hooks.h).
  const std::atomic<std::uint8_t>* command_level = nullptr;
  DiagnosticsSink diagnostics;  // empty: the lines are dropped
  // The obstacles of the board that every search of a run shares: set by the router's entry point
  // for the run (when empty, each search builds its own).
  std::shared_ptr<const BoardObstacles> board_obstacles;
  // The threads the searches of one sampling round may share (null: the router's thread alone).
  // Owned by whoever runs the router; must outlive the run.
  ThreadPool* workers = nullptr;
  // The work the run may still do (null: no budget; nothing is counted). Set by the router's entry
  // point for the run.
  WorkBudget* work = nullptr;
  // The memory the run's path searches reuse (null: each search takes its own). Set by the
  // router's entry point for the run.
  AstarScratchPool* astar_scratch = nullptr;

  // REQUIRES: the context refers to its objects (InvariantError "run context without settings"
  // and the like otherwise).
  const Settings& get_settings() const {
    check_invariant(settings != nullptr, "run context without settings");
    return *settings;
  }
  Statistics& get_statistics() const {
    check_invariant(statistics != nullptr, "run context without statistics");
    return *statistics;
  }
  std::uint8_t get_command_level() const {
    check_invariant(command_level != nullptr, "run context without a command level");
    return command_level->load();
  }
  void diag(std::string_view text) const { emit(diagnostics, text); }
};

// Settings, statistics and a command level of its own (4: running freely), with the router's
// lines going to standard output unless `diagnostics` is replaced. Not copyable: contexts point
// into it.
class RunEnvironment {
 public:
  RunEnvironment() = default;
  RunEnvironment(const RunEnvironment&) = delete;
  RunEnvironment& operator=(const RunEnvironment&) = delete;

  RunContext context() { return RunContext{&settings, &statistics, &command_level, diagnostics, nullptr, nullptr}; }

  Settings settings;
  Statistics statistics;
  std::atomic<std::uint8_t> command_level{4};
  DiagnosticsSink diagnostics = standard_output_sink();
};

}  // namespace corvane
