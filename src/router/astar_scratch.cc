/*
 * Passes search memory between an idle list and leases: a borrow takes the scratch given back
 * last, or makes one, and clears it; the lease's destructor trims it and returns it. The mutex
 * guards the list alone, so clearing, trimming and making a scratch hold up no other thread. The
 * pool must outlive its leases.
 */
#include "router/astar_scratch.h"

#include <utility>

namespace corvane {

void AstarScratch::clear() {
  nodes.clear();
  open.clear();
  closed.clear();
}

void AstarScratch::trim() {
  constexpr std::size_t kKeptNodes = std::size_t{1} << 18;
  // clear() would keep the capacity; swapping with a fresh vector frees it.
  if (nodes.capacity() > kKeptNodes) std::vector<AstarNode>().swap(nodes);
  if (open.capacity() > kKeptNodes) open = AstarOpenSet();
  closed.shrink_to(4 * kKeptNodes);
}

AstarScratchPool::Lease::~Lease() {
  if (pool_ != nullptr) pool_->give_back(std::move(scratch_));
}

AstarScratchPool::Lease AstarScratchPool::borrow() {
  std::unique_ptr<AstarScratch> scratch;
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      scratch = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  if (!scratch) scratch = std::make_unique<AstarScratch>();
  scratch->clear();
  return Lease(this, std::move(scratch));
}

std::size_t AstarScratchPool::idle() const {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

void AstarScratchPool::give_back(std::unique_ptr<AstarScratch> scratch) {
  scratch->trim();
  std::lock_guard lock(mutex_);
  idle_.push_back(std::move(scratch));
}

}  // namespace corvane
