#include "router/routing_run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "router/bayesian_backtrack.h"
#include "router/obstacles.h"
#include "router/polish.h"
#include "router/rip_up_reroute.h"
#include "util/thread_pool.h"

namespace corvane {
namespace {

// Sets the stop flag when the time limit passes, unless the run ends first; and, when given a
// share, the search's own stop flag when that share of the limit passes (or the run is stopped
// before: a stop of the run is passed on to the search while its share lasts).
class Deadline {
 public:
  Deadline(std::shared_ptr<std::atomic<bool>> stop, std::optional<double> seconds,
           std::shared_ptr<std::atomic<bool>> search_stop = nullptr, double share = 1.0) {
    if (!seconds) return;
    thread_ = std::thread([this, stop = std::move(stop), search_stop = std::move(search_stop), limit = *seconds,
                           share] {
      std::unique_lock lock(mutex_);
      const auto start = std::chrono::steady_clock::now();
      const auto deadline = start + std::chrono::duration<double>(limit);
      if (search_stop) {
        // Polled: the run's stop flag has no way to wake this thread.
        constexpr auto kPoll = std::chrono::milliseconds(10);
        const auto share_end = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                           std::chrono::duration<double>(limit * share));
        while (!search_stop->load()) {
          const auto next = std::min(share_end, std::chrono::steady_clock::now() + kPoll);
          if (cv_.wait_until(lock, next, [this] { return done_; })) return;
          if (stop->load() || std::chrono::steady_clock::now() >= share_end) search_stop->store(true);
        }
      }
      if (!cv_.wait_until(lock, deadline, [this] { return done_; })) {
        fired_ = true;
        stop->store(true);
      }
    });
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
  ~Deadline() { disarm(); }

  void disarm() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  bool fired() {
    std::lock_guard lock(mutex_);
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  bool fired_ = false;
  std::thread thread_;
};

// The polish stage on the solution, or on the largest fixed state followed by one more search of
// each missing connection; a state that then misses none becomes the solution.
PolishSummary polish_stage(const PcbProblem& problem, RouteResult<PcbSolution>& result,
                           RoutingOutcome& outcome, const Hooks& hooks) {
  const auto start = std::chrono::steady_clock::now();
  FixedTraces traces = result ? result->traces : outcome.largest_fixed;
  const PolishReport report = polish_traces(problem, traces, hooks.settings().polish_searches() * traces.size(), hooks);
  hooks.diag(fmt::format("Polish: {} search(es) ({} found nothing) in {} round(s), {} trace(s) improved; vias {} -> {}, "
                         "length {:.3f} -> {:.3f} mm\n",
                         report.searches, report.failed, report.rounds, report.improved, report.vias_before, report.vias_after,
                         report.length_before, report.length_after));
  PolishSummary summary{0.0, report.searches, report.improved, report.vias_before, report.length_before, 0};
  if (result) {
    result->traces = std::move(traces);
  } else if (!hooks.stop_requested()) {
    summary.retried = retry_missing(problem, traces, hooks);
    hooks.diag(fmt::format("Polish: {} of {} missing connection(s) routed after it\n", summary.retried,
                           outcome.total_connections - outcome.largest_fixed.size()));
    if (traces.size() == outcome.total_connections) {
      hooks.diag("PCB problem solved successfully\n");
      result = PcbSolution{traces, problem.scale};
    }
    outcome.largest_fixed = std::move(traces);
  } else {
    outcome.largest_fixed = std::move(traces);
  }
  summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return summary;
}

}  // namespace

std::size_t count_connections(const PcbProblem& problem) {
  std::size_t n = 0;
  for (const auto& [name, net] : problem.nets) n += net.connections.size();
  return n;
}

RoutingOutcome route_problem(const PcbProblem& problem, const RoutingOptions& options, Hooks hooks) {
  RoutingOutcome outcome;
  outcome.total_connections = count_connections(problem);
  if (!hooks.stop_flag) hooks.stop_flag = std::make_shared<std::atomic<bool>>(false);

  std::function<void(const RunProgress&)> caller_progress = std::move(hooks.on_progress);
  hooks.on_progress = [&outcome, &caller_progress](const RunProgress& p) {
    if (p.fixed_traces.size() > outcome.largest_fixed.size()) outcome.largest_fixed = p.fixed_traces;
    if (caller_progress) caller_progress(p);
  };

  std::optional<ThreadPool> pool;
  if (hooks.context.workers == nullptr && options.jobs != 1) {
    pool.emplace(options.jobs);
    if (pool->threads() > 1) hooks.context.workers = &*pool;
  }

  // Every search of the run shares the board's obstacles.
  hooks.context.board_obstacles = board_obstacles_for(problem, hooks.context);

  // Under a time limit the search runs on a stop flag of its own, set when its share is over.
  Hooks search_hooks = hooks;
  const double share = hooks.settings().search_time_share();
  const bool shared = options.time_limit_seconds && share < 1.0 && hooks.settings().rip_up_stage();
  if (shared) search_hooks.stop_flag = std::make_shared<std::atomic<bool>>(hooks.stop_requested());

  const auto start = std::chrono::steady_clock::now();
  Deadline deadline(hooks.stop_flag, options.time_limit_seconds, shared ? search_hooks.stop_flag : nullptr, share);
  RouteResult<PcbSolution> result = solve_pcb_problem(problem, options.use_bayesian, search_hooks);
  if (!result && !hooks.stop_requested() && hooks.settings().rip_up_stage()) {
    const bool yielded = search_hooks.stop_requested();
    hooks.diag(fmt::format("The search {}; rip-up and reroute from the largest fixed state ({} of {})\n",
                           yielded ? "used its share of the time" : fmt::format("gave up ({})", result.error().message),
                           outcome.largest_fixed.size(), outcome.total_connections));
    const FixedTraces start_state = outcome.largest_fixed;
    auto rerouted = rip_up_and_reroute(problem, start_state, hooks);
    if (rerouted) {
      hooks.diag("PCB problem solved successfully\n");
      result = std::move(rerouted);
    } else if (yielded || rerouted.error().kind == RouteErrorKind::Stopped) {
      result = std::move(rerouted);
    }
  }
  if (hooks.settings().polish_stage() && !hooks.stop_requested()) {
    outcome.polish = polish_stage(problem, result, outcome, hooks);
  }
  deadline.disarm();
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  outcome.time_limit_reached = deadline.fired();

  if (result) {
    outcome.status = RunStatus::Complete;
    outcome.largest_fixed = result->traces;
    outcome.solution = std::move(*result);
  } else {
    const RouteErrorKind kind = result.error().kind;
    outcome.error = std::move(result.error().message);
    // A stop that came just after the router gave up for another reason still ends the run as
    // stopped: the flag is the caller's own word.
    if (kind == RouteErrorKind::Stopped || hooks.stop_requested()) {
      outcome.status = RunStatus::Stopped;
    } else if (kind == RouteErrorKind::Incomplete) {
      outcome.status = RunStatus::Partial;
    } else {
      outcome.status = RunStatus::Failed;
    }
  }
  for (const auto& [id, trace] : outcome.largest_fixed) {
    outcome.total_length += trace.trace_path.segment_length_sum();
    outcome.num_vias += trace.trace_path.vias.size();
  }
  if (outcome.complete()) {
    Statistics& stats = hooks.statistics();
    stats.set_time_elapsed(outcome.seconds);
    stats.set_total_length(outcome.total_length);
    stats.set_num_vias(outcome.num_vias);
  }
  return outcome;
}

}  // namespace corvane
