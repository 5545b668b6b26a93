/*
 * Merges cached per-connection patches into one obstacle set: other_nets walks the fixed traces
 * and patch_of supplies each patch, rebuilding it only when the path differs.
 */
#include "router/trace_patches.h"

namespace corvane {

const TracePatch& TracePatches::patch_of(ConnectionID id, const TracePath& path) {
  auto it = patches_.find(id);
  if (it != patches_.end() && it->second.path == path) return it->second.patch;
  if (!space_) space_ = std::make_unique<ObstacleLayers>(ObstacleLayers::empty(problem_));
  // Built before the map is touched, so a throw here leaves the old entry intact.
  Entry entry{path, space_->patch_trace(path)};
  if (it == patches_.end()) return patches_.emplace(id, std::move(entry)).first->second.patch;
  it->second = std::move(entry);
  return it->second.patch;
}

std::shared_ptr<const ObstacleLayers> TracePatches::other_nets(const NetName& net, const FixedTraces& fixed_traces) {
  bool any = false;
  for (const auto& [id, trace] : fixed_traces) {
    if (trace.net_name == net) continue;
    if (!any) {
      // The last set, unless a caller still holds it.
      if (set_ && set_.use_count() == 1) {
        set_->clear();
      } else {
        set_ = std::make_shared<ObstacleLayers>(ObstacleLayers::empty(problem_));
      }
      any = true;
    }
    set_->add_patch(patch_of(id, trace.trace_path));
  }
  // Without a match set_ may still hold an earlier call's traces, so it must not be returned.
  if (!any) return nullptr;
  return set_;
}

}  // namespace corvane
