#include "router/astar_open_set.h"

#include <cmath>
#include <utility>

#include "util/error.h"

namespace corvane {

void AstarOpenSet::push(std::uint32_t node, double priority) {
  check_invariant(!std::isnan(priority), "Total cost should not be NaN");
  entries_.push_back(Entry{node, priority});
  sift_up(0, entries_.size() - 1);
}

std::optional<AstarOpenSet::Entry> AstarOpenSet::pop() {
  if (entries_.empty()) return std::nullopt;
  Entry item = entries_.back();
  entries_.pop_back();
  if (!entries_.empty()) {
    std::swap(item, entries_[0]);
    sift_down_to_bottom(0);
  }
  return item;
}

// Moves the entry at `pos` toward `start` while its parent's priority is strictly greater.
void AstarOpenSet::sift_up(std::size_t start, std::size_t pos) {
  const Entry moving = entries_[pos];
  while (pos > start) {
    const std::size_t parent = (pos - 1) / 2;
    if (!(entries_[parent].priority > moving.priority)) break;
    entries_[pos] = entries_[parent];
    pos = parent;
  }
  entries_[pos] = moving;
}

// Sinks the hole at `pos` to a leaf along the smaller children (right on ties), then lets the
// entry that was there climb back up: fewer comparisons than a plain sift-down, and the tie rule
// that fixes the order of equal-cost nodes.
void AstarOpenSet::sift_down_to_bottom(std::size_t pos) {
  const std::size_t end = entries_.size();
  const std::size_t start = pos;
  const Entry moving = entries_[pos];
  std::size_t child = 2 * pos + 1;
  while (end >= 2 && child <= end - 2) {
    if (entries_[child + 1].priority <= entries_[child].priority) ++child;
    entries_[pos] = entries_[child];
    pos = child;
    child = 2 * pos + 1;
  }
  if (child == end - 1) {
    entries_[pos] = entries_[child];
    pos = child;
  }
  entries_[pos] = moving;
  sift_up(start, pos);
}

}  // namespace corvane
