/*
 * Turns a routing problem and the traces fixed so far into plain render data: coloured shapes for
 * pads, then a pair of shape groups per trace. Colours come from the net a pad or trace belongs
 * to, opaque for bare copper and half transparent for the clearance around pads. Both functions
 * only read their inputs and return a fresh value.
 */
#include "model/solution.h"

#include "util/error.h"

namespace corvane {

RenderableBatch pad_renderables(const PcbProblem& problem) {
  RenderableBatch batch;
  for (const auto& [name, net] : problem.nets) {
    const Color opaque{net.color[0], net.color[1], net.color[2], 1.0f};
    const Color translucent{net.color[0], net.color[1], net.color[2], 0.5f};
    for (const auto& [pad_name, pad] : net.pads) {
      for (PrimShape& s : pad.shapes()) batch.renderables.push_back({std::move(s), opaque});
      for (PrimShape& s : pad.shapes_with_clearance()) batch.renderables.push_back({std::move(s), translucent});
    }
  }
  // Pads on no net, in grey: copper that every trace keeps clear of.
  constexpr Color kUnconnected{0.6f, 0.6f, 0.6f, 1.0f};
  constexpr Color kUnconnectedHalo{0.6f, 0.6f, 0.6f, 0.5f};
  for (const Pad& pad : problem.obstacle_pads) {
    for (PrimShape& s : pad.shapes()) batch.renderables.push_back({std::move(s), kUnconnected});
    for (PrimShape& s : pad.shapes_with_clearance()) batch.renderables.push_back({std::move(s), kUnconnectedHalo});
  }
  return batch;
}

PcbRenderModel search_state_picture(const PcbProblem& problem, const FixedTraces& fixed_traces) {
  PcbRenderModel model;
  model.width = problem.size.x;
  model.height = problem.size.y;
  model.center = problem.center;
  model.pad_shape_renderables = pad_renderables(problem);
  for (const auto& [id, trace] : fixed_traces) {
    const NetInfo* net = problem.nets.find(trace.net_name);
    // The net supplies the trace's colour, so a trace naming a net the problem lacks stops the
    // picture here.
    if (net == nullptr) invariant_failure("no entry found for key");
    TraceRenderables r = trace.trace_path.renderables({net->color[0], net->color[1], net->color[2], 1.0f});
    // Each trace adds two entries in a row, copper then clearance, in ConnectionID order.
    model.trace_shape_renderables.push_back(std::move(r.traces));
    model.trace_shape_renderables.push_back(std::move(r.clearances));
  }
  return model;
}

}  // namespace corvane
