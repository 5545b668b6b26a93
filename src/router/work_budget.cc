/*
 * Turns one running count of work units into limits: a total scaled to the board, an end for the
 * current stage, and shares for the stages that finish a run. A stage's end is a value of that
 * same counter, so charging needs no knowledge of stages, and overruns show up at the next check.
 */
#include "router/work_budget.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvane {

WorkBudget WorkBudget::for_board(std::uint64_t per_connection, std::size_t connections) {
  const std::uint64_t n = std::clamp(connections, kMinCounted, kMaxCounted);
  // Saturates rather than wrapping round: a huge setting means "no practical limit".
  const std::uint64_t total = per_connection > UINT64_MAX / n ? UINT64_MAX : per_connection * n;
  return WorkBudget(total);
}

double WorkBudget::fraction_used() const {
  if (total_ == 0) return 0.0;
  return static_cast<double>(used()) / static_cast<double>(total_);
}

std::uint64_t WorkBudget::share_of_remaining(double share) const {
  const double clamped = std::clamp(share, 0.0, 1.0);
  // Rounded down, in whole units: the same on every machine for the same count.
  return static_cast<std::uint64_t>(std::floor(static_cast<double>(remaining()) * clamped));
}

std::uint64_t WorkBudget::finishing_reserve() const {
  return static_cast<std::uint64_t>(std::floor(static_cast<double>(total_) * kFinishingShare));
}

void WorkBudget::begin_stage(std::string_view name, std::uint64_t units, std::shared_ptr<std::atomic<bool>> stop) {
  stage_ = std::string(name);
  const std::uint64_t now = used();
  // Saturates as well: a wrapped sum would lie below the count and end the stage at once.
  stage_end_ = units > UINT64_MAX - now ? UINT64_MAX : now + units;
  stage_stop_ = std::move(stop);
}

bool WorkBudget::checkpoint() const {
  const bool spent = stage_spent();
  if (spent && stage_stop_) stage_stop_->store(true);
  return spent;
}

std::uint64_t WorkBudget::stage_left() const {
  const std::uint64_t now = used();
  return now >= stage_end_ ? 0 : stage_end_ - now;
}

void WorkBudget::spend_stage() {
  // The load and the store are separate steps, so a charge landing between them would be lost. An
  // endless stage is skipped, as its end would swallow the whole count.
  if (stage_end_ != UINT64_MAX && used() < stage_end_) used_.store(stage_end_, std::memory_order_relaxed);
}

namespace {

std::uint64_t share_within(std::uint64_t used_before, double share, std::uint64_t within) {
  const auto part = static_cast<std::uint64_t>(std::floor(static_cast<double>(used_before) * std::clamp(share, 0.0, 1.0)));
  return std::min(part, within);
}

}  // namespace

FinishingPlan FinishingPlan::of(const WorkBudget& budget, double polish_share, std::uint64_t polish_floor,
                                bool retry_follows) {
  FinishingPlan plan;
  plan.used_before = budget.used();
  // With a total of 1000 and 1100 used, nothing remains, but the reserve still gives a room of
  // 200.
  plan.room = std::max(budget.remaining(), budget.finishing_reserve());
  const std::uint64_t within = retry_follows ? plan.room / 2 : plan.room;
  // The floor is capped too: 800 used, share 0.3 and a retry to follow give min(240, 100) = 100,
  // even with a floor of 500.
  plan.polish = std::max(share_within(plan.used_before, polish_share, within), std::min(polish_floor, within));
  return plan;
}

std::uint64_t FinishingPlan::retry(double retry_share, std::uint64_t remaining) const {
  // Subtracting the half, rather than halving again, gives the retry the odd unit.
  return share_within(used_before, retry_share, std::max(remaining, room - room / 2));
}

void charge_search(const Hooks& hooks, std::uint64_t expansions) {
  if (hooks.context.work != nullptr) hooks.context.work->charge(expansions + WorkBudget::kSearchWork);
}

bool work_checkpoint(const Hooks& hooks) {
  return hooks.context.work != nullptr && hooks.context.work->checkpoint();
}

}  // namespace corvane
