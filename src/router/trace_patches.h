// The fixed traces of a run indexed once each: a search that routes around the traces of other
// nets gets them as one set built from patches (ObstacleLayers::patch_trace) instead of indexing
// every trace again. Naive backtracking routes each connection around all the traces fixed before
// it, so building the set afresh would index each trace once per later connection.
//
// A patch is kept per connection with the path it was made from, and made again when the
// connection's trace has changed (a backtrack may route it another way). The set handed out is
// reused once nobody holds it any more. The sets are exactly what traces_of_other_nets builds.
// One thread.
#pragma once

#include <map>
#include <memory>

#include "model/pcb_problem.h"
#include "model/solution.h"
#include "model/trace_path.h"
#include "router/obstacles.h"

namespace corvane {

class TracePatches {
 public:
  // `problem` must outlive this.
  explicit TracePatches(const PcbProblem& problem) : problem_(problem) {}

  // traces_of_other_nets(problem, net, fixed_traces): the fixed traces of other nets than `net`
  // as one untagged set, or null when there are none.
  std::shared_ptr<const ObstacleLayers> other_nets(const NetName& net, const FixedTraces& fixed_traces);

 private:
  struct Entry {
    TracePath path;  // the trace the patch was made from
    TracePatch patch;
  };
  const TracePatch& patch_of(ConnectionID id, const TracePath& path);

  const PcbProblem& problem_;
  std::map<ConnectionID, Entry> patches_;
  std::unique_ptr<ObstacleLayers> space_;  // where patches are made
  std::shared_ptr<ObstacleLayers> set_;    // the set last handed out
};

}  // namespace corvane
