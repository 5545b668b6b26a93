// Disjoint sets of the numbers 0..n-1 (union-find with path halving): which pads, pieces of copper
// or items a set of joins has put together. `find` gives a set's representative, the same for
// every member until the next `join`; representatives depend only on the order of the joins, so
// they are the same on every run.
#pragma once

#include <cstddef>
#include <numeric>
#include <vector>

namespace corvane {

class DisjointSets {
 public:
  explicit DisjointSets(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }

  std::size_t size() const { return parent_.size(); }
  // Adds the number size() as a set of its own; returns it.
  std::size_t add() {
    parent_.push_back(parent_.size());
    return parent_.size() - 1;
  }
  // REQUIRES: i < size().
  std::size_t find(std::size_t i) {
    while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
    return i;
  }
  // Puts a's set into b's: afterwards both find b's former representative.
  void join(std::size_t a, std::size_t b) { parent_[find(a)] = find(b); }

 private:
  std::vector<std::size_t> parent_;
};

}  // namespace corvane
