/*
 * Keeps traces ordered by connection id in a search tree reached through one root pointer; a
 * change builds a new root and swaps it in, while other sets keep theirs. Insertion recurses down
 * by id and rebalances changed levels on the way back, with new nodes built in one helper that
 * also derives their height and size. Lookups and iteration follow raw pointers, so an iterator or
 * a found trace is valid only while some set still holds the nodes or trace behind it.
 */
#include "router/shared_fixed_traces.h"

#include <algorithm>

#include "util/error.h"

namespace corvane {

// An AVL tree whose nodes are never changed once made: an insertion copies the nodes on the path
// from the root to the new entry (rebalancing as it goes back up) and shares every other subtree.
struct SharedFixedTraces::Node {
  ConnectionID id;
  // Held by pointer so that copying a node shares its trace, which keeps one address in every set
  // that has it.
  std::shared_ptr<const FixedTrace> trace;
  NodePtr left, right;
  // A leaf has height 1 and a null child counts as 0.
  int height = 1;
  std::size_t size = 1;
};

SharedFixedTraces::NodePtr SharedFixedTraces::make(ConnectionID id, std::shared_ptr<const FixedTrace> trace,
                                                   NodePtr left, NodePtr right) {
  // Heights and sizes are read first, because the moves below empty both pointers.
  const int hl = left ? left->height : 0, hr = right ? right->height : 0;
  const std::size_t sl = left ? left->size : 0, sr = right ? right->size : 0;
  return std::make_shared<const Node>(
      Node{id, std::move(trace), std::move(left), std::move(right), std::max(hl, hr) + 1, sl + sr + 1});
}

// Expects both subtrees to be balanced already and their heights to differ by at most 2, as they
// do after one insertion. Rotations build new nodes, since the old ones may belong to other sets.
SharedFixedTraces::NodePtr SharedFixedTraces::balance(ConnectionID id, std::shared_ptr<const FixedTrace> trace,
                                                      NodePtr left, NodePtr right) {
  const int hl = left ? left->height : 0, hr = right ? right->height : 0;
  if (hl > hr + 1) {
    const Node& l = *left;
    const int hll = l.left ? l.left->height : 0, hlr = l.right ? l.right->height : 0;
    // Single rotation: 3, 2, 1 inserted in that order give heights 2 and 0 at node 3, so 2 moves
    // up with 1 and 3 below it.
    if (hll >= hlr) return make(l.id, l.trace, l.left, make(id, std::move(trace), l.right, std::move(right)));
    // Double rotation, as for 3, 1, 2: the left child leans right, so its right child exists and
    // becomes the top.
    const Node& lr = *l.right;
    return make(lr.id, lr.trace, make(l.id, l.trace, l.left, lr.left),
                make(id, std::move(trace), lr.right, std::move(right)));
  }
  if (hr > hl + 1) {
    const Node& r = *right;
    const int hrl = r.left ? r.left->height : 0, hrr = r.right ? r.right->height : 0;
    if (hrr >= hrl) return make(r.id, r.trace, make(id, std::move(trace), std::move(left), r.left), r.right);
    const Node& rl = *r.left;
    return make(rl.id, rl.trace, make(id, std::move(trace), std::move(left), rl.left),
                make(r.id, r.trace, rl.right, r.right));
  }
  return make(id, std::move(trace), std::move(left), std::move(right));
}

SharedFixedTraces::NodePtr SharedFixedTraces::insert(const NodePtr& node, ConnectionID id,
                                                     const std::shared_ptr<const FixedTrace>& trace, bool replace,
                                                     bool& inserted) {
  if (!node) {
    inserted = true;
    return make(id, trace, nullptr, nullptr);
  }
  if (id < node->id) {
    NodePtr left = insert(node->left, id, trace, replace, inserted);
    // An unchanged child pointer means the insertion was refused; returning the same node passes
    // that up to the root without copying anything.
    if (left == node->left) return node;
    return balance(node->id, node->trace, std::move(left), node->right);
  }
  if (node->id < id) {
    NodePtr right = insert(node->right, id, trace, replace, inserted);
    if (right == node->right) return node;
    return balance(node->id, node->trace, node->left, std::move(right));
  }
  if (!replace) return node;
  // The children and height stay the same, and `inserted` stays false because the set does not
  // grow.
  return make(id, trace, node->left, node->right);
}

SharedFixedTraces::SharedFixedTraces(const FixedTraces& traces) {
  for (const auto& [id, trace] : traces) insert_or_assign(id, trace);
}

std::size_t SharedFixedTraces::size() const { return root_ ? root_->size : 0; }

const FixedTrace* SharedFixedTraces::find(ConnectionID id) const {
  const Node* node = root_.get();
  while (node != nullptr) {
    if (id < node->id) {
      node = node->left.get();
    } else if (node->id < id) {
      node = node->right.get();
    } else {
      return node->trace.get();
    }
  }
  return nullptr;
}

const FixedTrace& SharedFixedTraces::at(ConnectionID id) const {
  const FixedTrace* trace = find(id);
  if (trace == nullptr) invariant_failure("no entry found for key");
  return *trace;
}

void SharedFixedTraces::insert_or_assign(ConnectionID id, FixedTrace trace) {
  bool inserted = false;
  root_ = insert(root_, id, std::make_shared<const FixedTrace>(std::move(trace)), true, inserted);
}

bool SharedFixedTraces::emplace(ConnectionID id, FixedTrace trace) {
  // Checking first avoids allocating a shared trace that would be refused.
  if (contains(id)) return false;
  bool inserted = false;
  root_ = insert(root_, id, std::make_shared<const FixedTrace>(std::move(trace)), false, inserted);
  return inserted;
}

FixedTraces SharedFixedTraces::to_map() const {
  FixedTraces out;
  // Ids arrive in ascending order, so the end is always the right hint.
  for (const auto& [id, trace] : *this) out.emplace_hint(out.end(), id, trace);
  return out;
}

// Leaves the smallest id of the subtree on top of the stack; a null node adds nothing, so an empty
// set's begin equals end.
void SharedFixedTraces::const_iterator::descend_left(const Node* node) {
  for (; node != nullptr; node = node->left.get()) path_.push_back(node);
}

SharedFixedTraces::const_iterator SharedFixedTraces::begin() const {
  const_iterator it;
  it.descend_left(root_.get());
  return it;
}

SharedFixedTraces::const_iterator::value_type SharedFixedTraces::const_iterator::operator*() const {
  // Must not be called at the end, where the path is empty.
  return {path_.back()->id, *path_.back()->trace};
}

SharedFixedTraces::const_iterator& SharedFixedTraces::const_iterator::operator++() {
  const Node* node = path_.back();
  path_.pop_back();
  // The nodes still on the stack have larger ids than the right subtree, so it goes first. For
  // root 2 with children 1 and 3, the path runs [2, 1], [2], [3], then empty, which is the end.
  descend_left(node->right.get());
  return *this;
}

}  // namespace corvane
