// The fixed traces of a search state, shared between states instead of copied: a persistent
// balanced tree ordered by connection id. Copying a set copies one pointer; fixing one more trace
// makes O(log n) new tree nodes and shares everything else with the set it came from, so a stack
// of states that each fix one more trace takes memory in proportion to the stack, not to its
// square. The traces themselves are never copied once stored.
//
// Iterates in connection-id order, as FixedTraces (a std::map) does. A set is a value: changing
// one never changes another. Const access is thread-safe; changing a set is not.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "model/pcb_problem.h"
#include "model/solution.h"

namespace corvane {

class SharedFixedTraces {
  struct Node;
  using NodePtr = std::shared_ptr<const Node>;

 public:
  SharedFixedTraces() = default;
  // The traces of `traces`, each copied once.
  SharedFixedTraces(const FixedTraces& traces);  // NOLINT: implicit, a set is a set

  std::size_t size() const;
  bool empty() const { return root_ == nullptr; }
  bool contains(ConnectionID id) const { return find(id) != nullptr; }
  // The trace of `id`, or null.
  const FixedTrace* find(ConnectionID id) const;
  // The trace of `id`; InvariantError "no entry found for key" when there is none.
  const FixedTrace& at(ConnectionID id) const;

  // Stores `trace` under `id`, replacing an earlier one.
  void insert_or_assign(ConnectionID id, FixedTrace trace);
  // Stores `trace` under `id` unless there is one already; true if stored.
  bool emplace(ConnectionID id, FixedTrace trace);

  // The set as a map (every trace copied).
  FixedTraces to_map() const;

  // In connection-id order; yields (id, trace) pairs by value (the trace by reference).
  class const_iterator {
   public:
    using value_type = std::pair<ConnectionID, const FixedTrace&>;
    value_type operator*() const;
    const_iterator& operator++();
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.path_ == b.path_; }

   private:
    friend class SharedFixedTraces;
    void descend_left(const Node* node);
    std::vector<const Node*> path_;  // from the root to the current node, right turns dropped
  };
  const_iterator begin() const;
  const_iterator end() const { return {}; }

 private:
  static NodePtr insert(const NodePtr& node, ConnectionID id, const std::shared_ptr<const FixedTrace>& trace,
                        bool replace, bool& inserted);
  static NodePtr make(ConnectionID id, std::shared_ptr<const FixedTrace> trace, NodePtr left, NodePtr right);
  static NodePtr balance(ConnectionID id, std::shared_ptr<const FixedTrace> trace, NodePtr left, NodePtr right);

  NodePtr root_;
};

}  // namespace corvane
