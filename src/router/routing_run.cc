#include "router/routing_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "router/astar_scratch.h"
#include "router/bayesian_backtrack.h"
#include "router/obstacles.h"
#include "router/polish.h"
#include "router/rip_up_reroute.h"
#include "router/work_budget.h"
#include "util/thread_pool.h"

namespace corvane {
namespace {

// Sets the stop flag when the time limit passes, unless the run ends first, and releases the
// run's waits for the user so that a paused run ends then too. The limit is an outer bound only:
// the run's decisions follow its work budget, which does not depend on time.
class Deadline {
 public:
  Deadline(std::shared_ptr<std::atomic<bool>> stop, std::function<void()> release_waits,
           std::optional<double> seconds) {
    if (!seconds) return;
    thread_ = std::thread([this, stop = std::move(stop), release = std::move(release_waits), limit = *seconds] {
      std::unique_lock lock(mutex_);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
      if (!cv_.wait_until(lock, deadline, [this] { return done_; })) {
        fired_ = true;
        stop->store(true);
        if (release) release();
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
  // Its allowance and the retry's: shares of the work the run did before them, within the total;
  // the polish stage gets at least a few searches per trace: a small board routes with little
  // work, and its vias are worth the searches.
  FixedTraces traces = result ? result->traces : outcome.largest_fixed;
  WorkBudget* const work = hooks.context.work;
  std::optional<FinishingPlan> plan;
  if (work != nullptr) {
    plan = FinishingPlan::of(*work, kPolishWorkShare, kPolishMinWorkPerTrace * traces.size(), /*retry_follows=*/!result);
    work->begin_stage("polish", plan->polish);
  }
  const PolishReport report = polish_traces(problem, traces, hooks.settings().polish_searches() * traces.size(), hooks);
  hooks.diag(fmt::format("Polish: {} search(es) ({} found nothing) in {} round(s), {} trace(s) improved; vias {} -> {}, "
                         "length {:.3f} -> {:.3f} mm\n",
                         report.searches, report.failed, report.rounds, report.improved, report.vias_before, report.vias_after,
                         report.length_before, report.length_after));
  if (report.reroutes > 0) {
    hooks.diag(fmt::format("Polish: {} of {} reroute(s) through blocking traces kept, {} trace(s) moved for them\n",
                           report.reroutes_kept, report.reroutes, report.blockers_moved));
  }
  if (report.moves_kept > 0) {
    hooks.diag(fmt::format("Polish: {} trace(s) spared a via by moving the traces that forced it\n", report.moves_kept));
  }
  if (report.joins_kept > 0) {
    hooks.diag(fmt::format("Polish: {} trace(s) ended on another trace of their net\n", report.joins_kept));
  }
  PolishSummary summary{0.0, report.searches, report.improved, report.vias_before, report.length_before, 0,
                        report.pad_span, report.reroutes_kept, report.vias_needed};
  if (result) {
    result->traces = std::move(traces);
  } else if (!hooks.stop_requested()) {
    if (plan) {
      work->begin_stage("retry", plan->retry(kRetryWorkShare, work->remaining()));
    }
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

// `units` less the finishing reserve when the polish stage (and the retry after it) will run: the
// allowance of a stage before them that could use `units` otherwise.
std::uint64_t before_reserve(const WorkBudget& budget, const Settings& settings, std::uint64_t units) {
  const std::uint64_t reserve = settings.polish_stage() ? budget.finishing_reserve() : 0;
  return units > reserve ? units - reserve : 0;
}

// The search's allowance: its share of the budget when rip-up and reroute follows, else all of it
// but the finishing reserve.
std::uint64_t search_allowance(const WorkBudget& budget, const Settings& settings) {
  return settings.rip_up_stage() ? budget.share_of_remaining(settings.search_work_share())
                                 : before_reserve(budget, settings, budget.remaining());
}

// Rip-up and reroute's allowance: what the search left, and at least the part of the budget the
// search's share did not claim (the search stops only at its checks, and may run past its share),
// but the finishing reserve.
std::uint64_t rip_up_allowance(const WorkBudget& budget, const Settings& settings) {
  const double share = std::clamp(1.0 - settings.search_work_share(), 0.0, 1.0);
  const auto planned = static_cast<std::uint64_t>(std::floor(static_cast<double>(budget.total()) * share));
  return before_reserve(budget, settings, std::max(budget.remaining(), planned));
}

// The message of a run whose search used the whole budget with no later stage to go on.
std::string budget_spent_message(const WorkBudget& budget, std::size_t unrouted, std::size_t total) {
  return fmt::format("The work budget ({} units) is spent with {} of {} connections unrouted", budget.total(),
                     unrouted, total);
}

// Which stage's words close a run that ends short: its count is said of the state the run ends
// on, since the retry after the polish stage may route some of what that stage left.
enum class ShortEnd { Other, RipUp, BudgetSpent };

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

  // The run's work: every decision to move on to the next stage is taken on it, never on time.
  WorkBudget budget = WorkBudget::for_board(hooks.settings().work_budget(), outcome.total_connections);
  hooks.context.work = &budget;

  std::function<void(const RunProgress&)> caller_progress = std::move(hooks.on_progress);
  hooks.on_progress = [&outcome, &caller_progress, &budget](const RunProgress& p) {
    if (p.fixed_traces.size() > outcome.largest_fixed.size()) outcome.largest_fixed = p.fixed_traces;
    // Progress is told on the router's thread between searches: a point to check the budget.
    budget.checkpoint();
    if (caller_progress) {
      caller_progress(RunProgress{p.phase, p.fixed_traces, p.total_connections, budget.fraction_used()});
    }
  };

  std::optional<ThreadPool> pool;
  if (hooks.context.workers == nullptr && options.jobs != 1) {
    pool.emplace(options.jobs);
    if (pool->threads() > 1) hooks.context.workers = &*pool;
  }

  // Every search of the run shares the board's obstacles, and the run keeps the searches' memory.
  hooks.context.board_obstacles = board_obstacles_for(problem, hooks.context);
  AstarScratchPool scratch;
  if (hooks.context.astar_scratch == nullptr) hooks.context.astar_scratch = &scratch;

  // The search yields on a flag of its own once its allowance is spent.
  Hooks search_hooks = hooks;
  search_hooks.yield_flag = std::make_shared<std::atomic<bool>>(false);
  budget.begin_stage("search", search_allowance(budget, hooks.settings()), search_hooks.yield_flag);

  const auto start = std::chrono::steady_clock::now();
  Deadline deadline(hooks.stop_flag, hooks.release_waits, options.time_limit_seconds);
  RouteResult<PcbSolution> result = solve_pcb_problem(problem, options.use_bayesian, search_hooks);
  ShortEnd short_end = ShortEnd::Other;
  const bool yielded = !result && !hooks.stop_requested() && search_hooks.stop_requested();
  if (!result && !hooks.stop_requested() && hooks.settings().rip_up_stage()) {
    hooks.diag(fmt::format("The search {}; rip-up and reroute from the largest fixed state ({} of {})\n",
                           yielded ? "used its share of the work budget" : fmt::format("gave up ({})", result.error().message),
                           outcome.largest_fixed.size(), outcome.total_connections));
    budget.begin_stage("rip-up", rip_up_allowance(budget, hooks.settings()));
    const FixedTraces start_state = outcome.largest_fixed;
    auto rerouted = rip_up_and_reroute(problem, start_state, hooks);
    if (rerouted) {
      hooks.diag("PCB problem solved successfully\n");
      result = std::move(rerouted);
    } else if (yielded || rerouted.error().kind == RouteErrorKind::Stopped) {
      result = std::move(rerouted);
      if (result.error().kind == RouteErrorKind::Incomplete) short_end = ShortEnd::RipUp;
    }
  } else if (yielded) {
    result = route_error(RouteErrorKind::Incomplete, "");
    short_end = ShortEnd::BudgetSpent;
  }
  if (hooks.settings().polish_stage() && !hooks.stop_requested()) {
    outcome.polish = polish_stage(problem, result, outcome, hooks);
  }
  if (!result && short_end != ShortEnd::Other) {
    const std::size_t unrouted = outcome.total_connections - outcome.largest_fixed.size();
    result.error().message = short_end == ShortEnd::RipUp
                                 ? rip_up_left_message(unrouted, outcome.total_connections)
                                 : budget_spent_message(budget, unrouted, outcome.total_connections);
  }
  // A stop that met the search after it had fixed every connection, but before it returned, ends
  // on a whole routing: the run is complete, not a "partial" state that misses nothing.
  if (!result && outcome.largest_fixed.size() == outcome.total_connections) {
    result = PcbSolution{outcome.largest_fixed, problem.scale};
  }
  deadline.disarm();
  hooks.diag(fmt::format("The run used {} of its {} units of work\n", budget.used(), budget.total()));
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
    } else if (kind == RouteErrorKind::Incomplete || yielded) {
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
