// The memory A* searches reuse — the node arena, the open set, the closed set and the collision
// queries' scratch (geometry/collision_scratch.h) — and the pool
// that a routing run keeps it in, so that a search allocates only when it needs more room than
// any search before it that used the same scratch.
//
// A search borrows one scratch for its duration (AstarScratchPool::borrow) and gives it back,
// cleared and trimmed, when it ends; a search started while another runs (from a hook, or on
// another thread) borrows another. The contents never outlive a search, so which scratch a search
// gets has no effect on its result.
//
// Thread-safety: the pool may be borrowed from by any thread (one lock per borrow and return); a
// scratch serves one search at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "geometry/collision_scratch.h"
#include "geometry/vec2.h"
#include "router/astar.h"
#include "router/astar_open_set.h"

namespace corvane {

// The closed set: (position, layer) keys in an open-addressing table with linear probing. Grows by
// doubling at half load, so an insertion allocates only when the table doubles. Slots carry the
// generation of the search that filled them: clear() starts a new generation in O(1) and keeps
// the table, so a reused set allocates nothing.
class ClosedSet {
 public:
  ClosedSet() : slots_(kInitialCapacity) {}

  // Drops a table grown beyond `max_slots` by an unusually large search.
  void shrink_to(std::size_t max_slots) {
    if (slots_.size() <= max_slots) return;
    std::vector<Slot>(kInitialCapacity).swap(slots_);
    size_ = 0;
  }

  void clear() {
    size_ = 0;
    if (++generation_ == 0) {  // wrapped: old stamps could look current
      std::fill(slots_.begin(), slots_.end(), Slot{});
      generation_ = 1;
    }
  }

  bool contains(FixedVec2 position, std::size_t layer) const {
    const Key key = make_key(position, layer);
    for (std::size_t i = hash(key) & mask(); ; i = (i + 1) & mask()) {
      const Slot& slot = slots_[i];
      if (slot.generation != generation_) return false;
      if (slot.key == key) return true;
    }
  }

  void insert(FixedVec2 position, std::size_t layer) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    if (place(make_key(position, layer))) ++size_;
  }

 private:
  struct Key {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t layer = 0;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct Slot {
    Key key;
    std::uint32_t generation = 0;  // 0: never used
  };
  static constexpr std::size_t kInitialCapacity = 1024;

  static Key make_key(FixedVec2 position, std::size_t layer) {
    return Key{position.x.raw(), position.y.raw(), static_cast<std::uint32_t>(layer)};
  }
  static std::size_t hash(const Key& key) {
    std::uint64_t h = FixedVec2Hash{}(FixedVec2::from_raw(key.x, key.y));
    h ^= (static_cast<std::uint64_t>(key.layer) + 0x9E3779B97F4A7C15ull) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
    return static_cast<std::size_t>(h);
  }
  std::size_t mask() const { return slots_.size() - 1; }

  // True if the key was new.
  bool place(const Key& key) {
    for (std::size_t i = hash(key) & mask(); ; i = (i + 1) & mask()) {
      Slot& slot = slots_[i];
      if (slot.generation != generation_) {
        slot = Slot{key, generation_};
        return true;
      }
      if (slot.key == key) return false;
    }
  }

  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.generation == generation_) place(slot.key);
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  std::uint32_t generation_ = 1;
};

struct AstarScratch {
  std::vector<AstarNode> nodes;
  AstarOpenSet open;
  ClosedSet closed;
  CollisionScratch collision;  // for every collision test of the search and its straightening

  void clear();
  // Keeps what ordinary searches need; gives back what a huge one (a raised expansion limit) took.
  void trim();
};

class AstarScratchPool {
 public:
  // A borrowed scratch, given back (cleared and trimmed) when the lease ends.
  class Lease {
   public:
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();
    AstarScratch& get() { return *scratch_; }

   private:
    friend class AstarScratchPool;
    Lease(AstarScratchPool* pool, std::unique_ptr<AstarScratch> scratch) : pool_(pool), scratch_(std::move(scratch)) {}
    AstarScratchPool* pool_;
    std::unique_ptr<AstarScratch> scratch_;
  };

  AstarScratchPool() = default;
  AstarScratchPool(const AstarScratchPool&) = delete;
  AstarScratchPool& operator=(const AstarScratchPool&) = delete;

  // A cleared scratch: one given back before, or a new one.
  Lease borrow();
  // Scratches given back and waiting to be borrowed again.
  std::size_t idle() const;

 private:
  void give_back(std::unique_ptr<AstarScratch> scratch);

  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<AstarScratch>> idle_;
};

// The pool of the run `context` belongs to (context.astar_scratch), or `own` for work outside a run.
inline AstarScratchPool& scratch_pool(const RunContext& context, AstarScratchPool& own) {
  return context.astar_scratch != nullptr ? *context.astar_scratch : own;
}

}  // namespace corvane
