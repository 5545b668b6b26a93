// The open set of the A* search: a binary min-heap of (node, priority) entries stored in an array.
//
// The exact push/pop discipline decides which of several equal-cost nodes is expanded first, so it
// is fixed here rather than left to a library heap:
//   push: append, then sift up while the parent's priority is greater (an equal parent stops it);
//   pop:  take the root, move the last entry to the root, sift that hole down to the bottom always
//         choosing the child with the smaller priority (the right one when both are equal), place
//         the entry there and sift it up again.
// The same node may be pushed several times; there is no decrease-key. A NaN priority is a broken
// invariant ("Total cost should not be NaN"). Memory grows by amortised doubling only; clear()
// keeps the capacity so a reused open set allocates nothing. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvane {

class AstarOpenSet {
 public:
  struct Entry {
    std::uint32_t node = 0;  // index of the search node
    double priority = 0.0;   // the node's total cost
  };

  void push(std::uint32_t node, double priority);
  // The entry with the smallest priority, or nothing when empty.
  std::optional<Entry> pop();

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  // The heap array, root first (for the search-state picture).
  std::span<const Entry> entries() const { return entries_; }

  void clear() { entries_.clear(); }
  void reserve(std::size_t n) { entries_.reserve(n); }
  std::size_t capacity() const { return entries_.capacity(); }

 private:
  void sift_up(std::size_t start, std::size_t pos);
  void sift_down_to_bottom(std::size_t pos);

  std::vector<Entry> entries_;
};

}  // namespace corvane
