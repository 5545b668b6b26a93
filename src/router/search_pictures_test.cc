/*
 * Compares the pictures built for traces, search states and pads with expected shapes, colours and
 * layer tags. Paths are made from a few anchors and boards from short net descriptions, so each
 * expected batch can be counted by hand. Where a picture cannot be built, the exact invariant
 * message is checked, not just that something was thrown.
 */
#include "router/search_pictures.h"

#include <string>

#include <gtest/gtest.h>

#include "testing/invariant_message.h"
#include "testing/router_boards.h"
#include "util/error.h"

namespace corvane {
namespace {

FixedVec2 at(double x, double y) { return {FixedScalar::from_f64(x), FixedScalar::from_f64(y)}; }
TraceAnchor anchor(double x, double y, LayerIndex start, LayerIndex end) { return {at(x, y), start, end}; }

using test::invariant_message;

TEST(SearchPictures, TraceRenderablesColourAndTagSegmentsByLayer) {
  // The middle anchor arrives on layer 1 and leaves on layer 0, which puts a via at (1, 0) between
  // the two segments.
  const TracePath path = TracePath::from_anchors({anchor(0, 0, 1, 1), anchor(1, 0, 1, 0), anchor(1, 1, 0, 0)},
                                                 0.2f, 0.1f, 0.6f);
  const TraceRenderables r = trace_renderables(path, {0.2f, 0.4f, 0.6f, 0.8f});
  // Two segments of three shapes each plus one via circle make 7; the sizes are asserted because
  // the code below indexes up to 6.
  ASSERT_EQ(r.traces.renderables.size(), 7u);
  ASSERT_EQ(r.clearances.renderables.size(), 7u);
  // Segment copper and halos have alpha 0.8 × 0.5 = 0.4, while the via's copper keeps the full
  // 0.8.
  const Color blue{0, 0, 1, 0.4f}, red{1, 0, 0, 0.4f}, net{0.2f, 0.4f, 0.6f, 0.8f}, halo{0.2f, 0.4f, 0.6f, 0.4f};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(r.traces.renderables[i], (ShapeRenderable{path.segments[0].shapes()[i], blue, 1}));
    EXPECT_EQ(r.traces.renderables[3 + i], (ShapeRenderable{path.segments[1].shapes()[i], red, 0}));
    EXPECT_EQ(r.clearances.renderables[i], (ShapeRenderable{path.segments[0].clearance_shapes()[i], halo, 1}));
  }
  // A via lies on every layer.
  EXPECT_EQ(r.traces.renderables[6], (ShapeRenderable{CircleShape{{1, 0}, 0.6f}, net}));
  // The halo's diameter adds the clearance on both sides: 0.6 + 2 × 0.1 = 0.8.
  EXPECT_EQ(r.clearances.renderables[6], (ShapeRenderable{CircleShape{{1, 0}, 0.8f}, halo}));

  const TracePath deep = TracePath::from_anchors({anchor(0, 0, 6, 6), anchor(1, 0, 6, 6)}, 0.2f, 0.1f, 0.6f);
  EXPECT_EQ(invariant_message([&] { trace_renderables(deep, net); }),
            "Layer 6 has no display colour: only layers 0 to 5 can be drawn");
}

TEST(SearchPictures, SearchStateDrawsPadsThenTwoBatchesPerFixedTrace) {
  const PcbProblem problem = test::board({
      {"A", {{"A1", -5, 2}, {"A2", 5, 2}}, {{0, "A1", "A2"}}},
      {"B", {{"B1", -5, -2}, {"B2", 5, -2}}, {{1, "B1", "B2"}}},
  });
  const PcbRenderModel bare = search_state_picture(problem, {});
  EXPECT_EQ(bare, build_initial_render_model(problem));
  EXPECT_TRUE(bare.trace_shape_renderables.empty());
  EXPECT_EQ(bare.pad_shape_renderables, pad_renderables(problem));
  EXPECT_EQ(bare.width, problem.size.x);
  EXPECT_EQ(bare.num_layers, static_cast<int>(problem.num_layers));

  FixedTraces fixed;
  fixed.emplace(ConnectionID(0), FixedTrace{NetName{"A"}, test::straight(-5, 2, 5, 2), ConnectionID(0)});
  EXPECT_EQ(search_state_picture(problem, fixed).trace_shape_renderables.size(), 2u);

  // Net C is not on the board, so its colour lookup must fail even though connection 1 exists.
  fixed.emplace(ConnectionID(1), FixedTrace{NetName{"C"}, test::straight(-5, -2, 5, -2), ConnectionID(1)});
  EXPECT_EQ(invariant_message([&] { search_state_picture(problem, fixed); }), "no entry found for key");
}

// Each pad's shapes carry the one layer its copper is on: the top, the bottom, or none for a pad
// through the board.
TEST(SearchPictures, PadsAreTaggedWithTheirLayer) {
  PcbProblem problem = test::board({{"A", {{"A1", -5, 2}, {"A2", 5, 2}, {"A3", 0, 0}}, {{0, "A1", "A2"}}}});
  problem.num_layers = 4;
  NetInfo& net = *problem.nets.find(NetName{"A"});
  net.pads.find("A1")->layer = PadLayer::Front;
  net.pads.find("A2")->layer = PadLayer::Back;
  net.pads.find("A3")->layer = PadLayer::Both;
  // Obstacle pads come after the nets' pads, so this copy of A2 adds a second 3 at the end.
  problem.obstacle_pads.push_back(*net.pads.find("A2"));
  std::vector<int> layers;
  for (const ShapeRenderable& r : pad_renderables(problem).renderables) {
    // A pad gives several shapes, so runs of equal layers are folded into one entry.
    if (layers.empty() || layers.back() != r.layer) layers.push_back(r.layer);
  }
  EXPECT_EQ(layers, (std::vector<int>{0, 3, kAllLayers, 3}));
}

}  // namespace
}  // namespace corvane
