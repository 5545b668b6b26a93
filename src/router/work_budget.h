// The work a routing run may do, counted in what the router does rather than in time, so that a
// run makes the same decisions on every run, machine and thread count, and always ends.
//
// A unit of work is one A* expansion; each path search also costs kSearchWork units for what it
// does besides expanding (building its world, checking its path), and rip-up and reroute one unit
// per trace segment or via it indexes and per fixed trace it tests a path against. The run's total is the setting work_budget
// times the board's connections, counted as at least kMinCounted and at most kMaxCounted: a small
// board still gets room for a few hard connections, and on a large one every search is longer
// already, so that the largest boards end within minutes too. Stages take allowances from it one after another:
// the stages before the ones that finish a run (the polish stage, the retry of missing connections)
// leave kFinishingShare of the total to those, so that a whole run stays within its total.
// begin_stage names the stage and how many units it may use from now on; a stage asks
// stage_spent() at its own points, or hands the budget a stop flag that checkpoint() sets once
// the allowance is spent (for a stage whose searches end on a stop request).
//
// Thread-safety: charge() and checkpoint() may be called from any thread (an atomic add, an atomic
// read and flag; the sum does not depend on the order). Every other call belongs to the router's
// coordinating thread, at points where no search runs on another thread, so that every decision
// sees the same count on every run. Searches that run side by side count their work apart (a
// budget of their own each) and the stage charges what it keeps: how far past the allowance the
// other threads got depends on timing, and the count must not.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "model/hooks.h"

namespace corvane {

class WorkBudget {
 public:
  // What a path search costs besides its expansions.
  static constexpr std::uint64_t kSearchWork = 50;

  // The share of the total the stages that finish a run keep for themselves.
  static constexpr double kFinishingShare = 0.2;

  static constexpr std::size_t kMinCounted = 10;
  static constexpr std::size_t kMaxCounted = 100;

  // A run over `connections` connections (counted within kMinCounted..kMaxCounted) at
  // `per_connection` units each.
  static WorkBudget for_board(std::uint64_t per_connection, std::size_t connections);

  explicit WorkBudget(std::uint64_t total) : total_(total) {}
  WorkBudget(const WorkBudget&) = delete;
  WorkBudget& operator=(const WorkBudget&) = delete;
  WorkBudget(WorkBudget&& other) noexcept : total_(other.total_), used_(other.used_.load()) {}

  std::uint64_t total() const { return total_; }
  std::uint64_t used() const { return used_.load(std::memory_order_relaxed); }
  std::uint64_t remaining() const { return used() >= total_ ? 0 : total_ - used(); }
  // used / total (0 for an empty budget); above 1 once a stage ran past its allowance.
  double fraction_used() const;
  void charge(std::uint64_t units) { used_.fetch_add(units, std::memory_order_relaxed); }

  // `share` (0..1) of what remains.
  std::uint64_t share_of_remaining(double share) const;
  // The part of the total kept for the stages that finish a run (kFinishingShare of it).
  std::uint64_t finishing_reserve() const;

  // Begins the stage `name`, which may use `units` more from now; `stop`, when given, is set by
  // checkpoint() once they are used.
  void begin_stage(std::string_view name, std::uint64_t units, std::shared_ptr<std::atomic<bool>> stop = nullptr);
  const std::string& stage() const { return stage_; }
  bool stage_spent() const { return used() >= stage_end_; }
  // What the stage may still use (UINT64_MAX - used() for a stage without an end).
  std::uint64_t stage_left() const;
  // Sets the stage's stop flag when its allowance is spent. Returns stage_spent().
  bool checkpoint() const;
  // Counts the stage's allowance as used up (a stage whose next step would not fit in it).
  void spend_stage();

 private:
  std::uint64_t total_;
  std::atomic<std::uint64_t> used_{0};
  std::string stage_;
  std::uint64_t stage_end_ = UINT64_MAX;
  std::shared_ptr<std::atomic<bool>> stage_stop_;
};

// The allowances of the stages that finish a run, fixed as the first of them begins, once the
// stages before have used `used_before`: each may use its share of used_before (so that it costs
// a fraction of the run before it), within `room`, what the total has left and at least the
// finishing reserve (which the stages before leave, and may have run into). Before a retry of
// missing connections, the polish stage takes at most half of the room, and the retry the other
// half with what the polish leaves of its own. The polish stage gets at least `polish_floor`
// within that room, whatever its share: a small board is routed with so little work that its
// share would not pay for one search.
struct FinishingPlan {
  std::uint64_t used_before = 0;
  std::uint64_t room = 0;
  std::uint64_t polish = 0;

  static FinishingPlan of(const WorkBudget& budget, double polish_share, std::uint64_t polish_floor,
                          bool retry_follows);
  // The retry's allowance at `retry_share` of used_before, once the polish has left `remaining`.
  std::uint64_t retry(double retry_share, std::uint64_t remaining) const;
};

// The run's budget of `hooks`, when it has one: charged with one search's `expansions`.
void charge_search(const Hooks& hooks, std::uint64_t expansions);
// The run's budget's checkpoint(), when it has one; false without a budget.
bool work_checkpoint(const Hooks& hooks);

}  // namespace corvane
