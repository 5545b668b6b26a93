// The memory that collision queries through an obstacle grid (obstacle_grid.h) reuse from one
// query to the next, owned by whoever asks them and lent down with each query: a search keeps one
// in its scratch (router/astar_scratch.h), every other caller holds its own for as long as its
// checks run. A query only ever clears what it uses, so the memory grows to what the largest query
// needed and then stays: a query allocates nothing once the scratch has served a few.
//
// Contents never carry over from one query to the next, so which scratch a query gets has no
// effect on its answer. One thread at a time; queries made while a list is lent (a sweep's
// candidates, below) may use the same scratch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace corvane {

class ObstacleGrid;

class CollisionScratch {
 public:
  // Obstacles near one region, each with the key its user sorts them by (e.g. how far along a move
  // it can first be met).
  struct CandidateList {
    std::vector<std::uint32_t> refs;
    std::vector<std::uint32_t> entries;  // one per ref
    std::vector<std::uint64_t> keys;     // for sorting (entry, ref) pairs
  };

  CollisionScratch() = default;
  CollisionScratch(const CollisionScratch&) = delete;
  CollisionScratch& operator=(const CollisionScratch&) = delete;
  CollisionScratch(CollisionScratch&&) = default;
  CollisionScratch& operator=(CollisionScratch&&) = default;

  // A list for the borrower to fill (its old contents are the borrower's to clear); lists are
  // given back in the reverse order of lending. The list stays where it is while others are lent.
  CandidateList& lend_list() {
    if (lent_ == lists_.size()) lists_.emplace_back();
    return lists_[lent_++];
  }
  void give_back_list() { --lent_; }
  std::size_t lists_lent() const { return lent_; }

 private:
  friend class ObstacleGrid;
  // The grid's own: a stamp per obstacle to list each once, the tiles a region meets, the
  // obstacles a one-off query gathers.
  std::vector<std::uint32_t> stamps_;
  std::uint32_t stamp_ = 0;
  std::vector<std::uint32_t> tiles_;
  std::vector<std::uint32_t> found_;

  std::deque<CandidateList> lists_;
  std::size_t lent_ = 0;
};

}  // namespace corvane
