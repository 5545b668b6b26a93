/*
 * Breaks a small hand-made board in one way at a time and compares the checker's complete message
 * list with the expected one, so a missing, extra or reordered message fails a test. The fixture
 * builds a problem and a matching solution that passes. Tests then edit those two objects in place
 * and call the checker again, so an edit stays in force for later checks in the same test unless
 * it is restored or overwritten. Expected texts that contain coordinates are formatted from the
 * same fixed-point conversion that builds the traces, which keeps rounding out of the comparison.
 */
#include "testing/session_check.h"

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::check_session;

// A 10 × 10 mm board with four layers. Net A joins two through pads on the left and right
// (connection 0, routed on layer 1); net B joins two front pads at the bottom and top
// (connection 1, routed on layer 0, crossing A's trace on another layer); net C is a single front
// pad just above A's straight line.
class SessionCheckTest : public ::testing::Test {
 public:
  // Nets, pads and traces all take their sizes from these values, so a helper-built trace always
  // agrees with the rules of its net.
  static constexpr float kWidth = 0.2f;
  static constexpr float kClearance = 0.2f;
  static constexpr float kVia = 0.6f;

  // The board spans 0 to 10 mm on both axes. C1 is centred 0.45 mm above A's line at y = 5, which
  // leaves 0.35 mm from its centre to the edge of the 0.2 mm wide trace. That is harmless only
  // because C1 is on the front and A runs on layer 1; several cases below rely on this near miss.
  SessionCheckTest() {
    problem_.center = {5, 5};
    problem_.size = {10, 10};
    problem_.num_layers = 4;
    add_net("A", {{"A1", {1, 5}, PadLayer::Both}, {"A2", {9, 5}, PadLayer::Both}}, 0);
    add_net("B", {{"B1", {5, 1}, PadLayer::Front}, {"B2", {5, 9}, PadLayer::Front}}, 1);
    add_net("C", {{"C1", {3, 5.45f}, PadLayer::Front}}, 2);
    solution_.traces[ConnectionID(0)] = trace("A", 0, {{1, 5, 1, 1}, {9, 5, 1, 1}});
    solution_.traces[ConnectionID(1)] = trace("B", 1, {{5, 1, 0, 0}, {5, 9, 0, 0}});
  }

  struct PadSpec {
    std::string name;
    FloatVec2 position;
    PadLayer layer;
  };
  // A differing pair of layers means a layer change at that point: the trace arrives on
  // start_layer and leaves on end_layer. For example {5, 1, 0, 2} meets a front pad on layer 0 and
  // continues on layer 2.
  struct AnchorSpec {
    float x, y;
    LayerIndex start_layer, end_layer;
  };

  // The id is used only when the net has exactly two pads, which are then connected in the order
  // given. With one or three pads the net gets no connection, and a test that needs some must add
  // them itself.
  void add_net(const std::string& name, std::vector<PadSpec> pads, std::size_t id) {
    NetInfo net;
    net.net_name = NetName(name);
    net.trace_width = kWidth;
    net.clearance = kClearance;
    net.via_diameter = kVia;
    for (const PadSpec& p : pads) {
      net.pads.insert_or_assign(p.name, Pad{p.name, PadCircle{0.4f}, p.position, 0.0f, kClearance, p.layer});
    }
    if (pads.size() == 2) {
      net.connections.emplace(ConnectionID(id), std::make_shared<const Connection>(Connection{
                                                    net.net_name, pads[0].name, pads[1].name, ConnectionID(id)}));
    }
    // The key is copied first because the net, its name included, is moved from in the next call.
    const NetName key = net.net_name;
    problem_.nets.insert_or_assign(key, std::move(net));
  }

  // Only builds the trace. The caller picks the key it is stored under, so key and trace id can be
  // made to differ.
  static FixedTrace trace(const std::string& net, std::size_t id, const std::vector<AnchorSpec>& anchors) {
    std::vector<TraceAnchor> list;
    for (const AnchorSpec& a : anchors) {
      list.push_back({FixedVec2::from_float_vec2({a.x, a.y}), a.start_layer, a.end_layer});
    }
    return {NetName(net), TracePath::from_anchors(std::move(list), kWidth, kClearance, kVia), ConnectionID(id)};
  }

  // These return references into the solution, so edits through them reach the next check. The
  // connection must still have its trace.
  FixedTrace& a() { return solution_.traces.at(ConnectionID(0)); }
  FixedTrace& b() { return solution_.traces.at(ConnectionID(1)); }

  // Public, like the helpers, because the case lambdas reach them through a SessionCheckTest
  // reference, which protected access would not allow from a derived test class.
  PcbProblem problem_;
  PcbSolution solution_;
};

FixedVec2 at(float x, float y) { return FixedVec2::from_float_vec2({x, y}); }

TEST_F(SessionCheckTest, RoutedBoardIsValid) {
  EXPECT_EQ(check_session(problem_, solution_), std::vector<std::string>{});

  // B may leave its front pads on an inner layer through vias standing on the pads.
  b() = trace("B", 1, {{5, 1, 0, 2}, {5, 9, 2, 0}});
  // Each via also passes through layer 1, where A's trace lies 4 mm away, so the deeper span
  // causes no conflict.
  b().trace_path.vias = {{at(5, 1), 0, 2, kVia, kClearance}, {at(5, 9), 0, 2, kVia, kClearance}};
  EXPECT_EQ(check_session(problem_, solution_), std::vector<std::string>{});

  // The router puts pad centres on the even raw grid: two raw units off is still on the pad.
  a().trace_path = TracePath::from_anchors({{at(1, 5) - FixedVec2::from_raw(2, 0), 1, 1}, {at(9, 5), 1, 1}},
                                           kWidth, kClearance, kVia);
  EXPECT_EQ(check_session(problem_, solution_), std::vector<std::string>{});
}

// Each case changes the valid board and lists every message that follows, including side effects
// of the change, in the order the checker reports them.
TEST_F(SessionCheckTest, EveryKindOfViolation) {
  const std::string a_ = "ConnectionID(0) (NetName(\"A\")): ";
  const std::string b_ = "ConnectionID(1) (NetName(\"B\")): ";
  struct Case {
    const char* name;
    std::function<void(SessionCheckTest&)> change;
    std::vector<std::string> expected;
  };
  // One raw unit beyond the two that the previous test accepts, so the pair of tests pins the
  // tolerance from both sides.
  const FixedVec2 off_pad = at(1, 5) - FixedVec2::from_raw(3, 0);
  const std::vector<Case> cases = {
      {"unrouted connection", [](SessionCheckTest& t) { t.solution_.traces.erase(ConnectionID(1)); },
       {b_ + "the connection has no trace"}},
      {"end beside the pad centre",
       [](SessionCheckTest& t) { t.a() = trace("A", 0, {{1, 5, 1, 1}, {8, 5, 1, 1}}); },
       {a_ + fmt::format("the trace ends at {}, not at the centre of its end pad A2 (FloatVec2 {{ x: 9, y: 5 }})",
                         at(8, 5))}},
      {"start three raw units off",
       [&](SessionCheckTest& t) {
         t.a().trace_path =
             TracePath::from_anchors({{off_pad, 1, 1}, {at(9, 5), 1, 1}}, kWidth, kClearance, kVia);
       },
       {a_ + fmt::format("the trace starts at {}, not at the centre of its start pad A1 (FloatVec2 {{ x: 1, y: 5 }})",
                         off_pad)}},
      {"front pads entered on an inner layer",
       [](SessionCheckTest& t) { t.b() = trace("B", 1, {{5, 1, 2, 2}, {5, 9, 2, 2}}); },
       {b_ + "the trace reaches its start pad B1 on layer 2, which the pad does not occupy",
        b_ + "the trace reaches its end pad B2 on layer 2, which the pad does not occupy"}},
      {"crossing another net's trace and passing its pad",
       [](SessionCheckTest& t) { t.a() = trace("A", 0, {{1, 5, 0, 0}, {9, 5, 0, 0}}); },
       {a_ + "segment 0 on layer 0 is too close to segment 0 of ConnectionID(1) (NetName(\"B\"))",
        a_ + "segment 0 on layer 0 is too close to pad C1 of NetName(\"C\")"}},
      {"via beside another net's front pad",
       [](SessionCheckTest& t) { t.a().trace_path.vias.push_back({at(3, 5), 0, 1, kVia, kClearance}); },
       {a_ + "via 0 on layer 0 is too close to pad C1 of NetName(\"C\")"}},
      {"via beside a pad on no net (a mounting hole)",
       [](SessionCheckTest& t) {
         // The hole is 0.45 mm from A's line and occupies both sides, so the existing segment
         // conflicts as well as the new via. The via spans layers 1 to 3 but is expected once, on
         // layer 1.
         t.problem_.obstacle_pads.push_back(Pad{"H1", PadCircle{0.4f}, {7, 5.45f}, 0.0f, kClearance, PadLayer::Both});
         t.a().trace_path.vias.push_back({at(7, 5), 1, 3, kVia, kClearance});
       },
       {a_ + "segment 0 on layer 1 is too close to pad H1 on no net",
        a_ + "via 0 on layer 1 is too close to pad H1 on no net"}},
      {"over the top edge",
       [](SessionCheckTest& t) {
         // With half the width, 0.1 mm, the copper reaches y = 10.0375, past the edge at 10,
         // although the centre line stays inside. The next segment falls 4.9375 mm over 4.9375 mm,
         // an exact diagonal, so no direction message joins the two edge messages.
         t.a() = trace("A", 0, {{1, 5, 1, 1}, {1, 9.9375f, 1, 1}, {5.9375f, 5, 1, 1}, {9, 5, 1, 1}});
       },
       {a_ + "segment 0 crosses the top board edge", a_ + "segment 1 crosses the top board edge"}},
      {"segment on a layer the board lacks",
       [](SessionCheckTest& t) { t.a() = trace("A", 0, {{1, 5, 4, 4}, {9, 5, 4, 4}}); },
       {a_ + "the trace reaches its start pad A1 on layer 4, which the pad does not occupy",
        a_ + "the trace reaches its end pad A2 on layer 4, which the pad does not occupy",
        a_ + "segment 0 is on layer 4, but the board has 4 layers"}},
      {"via below the last layer",
       [](SessionCheckTest& t) { t.a().trace_path.vias.push_back({at(7, 5), 1, 4, kVia, kClearance}); },
       {a_ + "via 0 spans layers 1 to 4, but the board has 4 layers"}},
      {"layer change without a via",
       [](SessionCheckTest& t) {
         t.a() = trace("A", 0, {{1, 5, 1, 1}, {6, 5, 1, 2}, {9, 5, 2, 2}});
         // Cleared so that no via stands at (6, 5), whatever the path builder placed there.
         t.a().trace_path.vias.clear();
       },
       {a_ + fmt::format("the trace changes from layer 1 to layer 2 at {} without a via", at(6, 5))}},
      {"broken chain",
       [](SessionCheckTest& t) {
         // The middle anchor splits the straight run so that there is a second segment to shift.
         // Its start moves along the same line, so it stays horizontal and only the gap is
         // reported.
         t.a() = trace("A", 0, {{1, 5, 1, 1}, {6, 5, 1, 1}, {9, 5, 1, 1}});
         t.a().trace_path.segments[1].start = at(6.5f, 5);
       },
       {a_ + fmt::format("segment 1 starts at {}, not where segment 0 ends ({})", at(6.5f, 5), at(6, 5))}},
      {"segment off the eight directions",
       [](SessionCheckTest& t) { t.a().trace_path.segments[0].end = at(9, 5.5f); },
       {a_ + fmt::format("segment 0 ends at {}, not at the last anchor {}", at(9, 5.5f), at(9, 5)),
        a_ + fmt::format("segment 0 from {} to {} is not one of the eight directions", at(1, 5), at(9, 5.5f))}},
      {"trace under another connection's id",
       [](SessionCheckTest& t) {
         // The copy keeps its own id 0, which is why the messages still name connection 0. It has
         // to be made before the erase, since a() looks the trace up under that id.
         t.solution_.traces[ConnectionID(5)] = t.a();
         t.solution_.traces.erase(ConnectionID(0));
       },
       {a_ + "the connection has no trace", a_ + "the trace is stored under ConnectionID(5)",
        a_ + "the problem has no connection ConnectionID(5)"}},
      {"trace naming another net",
       [](SessionCheckTest& t) { t.a().net_name = NetName("B"); },
       {"ConnectionID(0) (NetName(\"B\")): the connection belongs to NetName(\"A\")",
        "ConnectionID(0) (NetName(\"B\")): segment 0 on layer 1 is too close to pad A1 of NetName(\"A\")",
        "ConnectionID(0) (NetName(\"B\")): segment 0 on layer 1 is too close to pad A2 of NetName(\"A\")"}},
      {"no anchors", [](SessionCheckTest& t) { t.a().trace_path = TracePath{}; },
       {a_ + "the trace has no anchors"}},
  };
  // Both objects are saved and put back because a change may touch either one, and the expected
  // lists hold only against the fixture's original board.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionCheckTest& t = *this;
    const PcbSolution saved = solution_;
    const PcbProblem saved_problem = problem_;
    c.change(t);
    EXPECT_EQ(check_session(problem_, solution_), c.expected);
    solution_ = saved;
    problem_ = saved_problem;
  }
}

TEST_F(SessionCheckTest, TracePairsAreReportedOnceAndPadsOfTwoNetsAreNotJudged) {
  // Two nets' pads overlapping is the design's business.
  problem_.nets.find(NetName("C"))->pads.find("C1")->position = {1, 5.3f};
  // Without this the pad would stay on the front and miss A's trace on layer 1. At (1, 5.3) it is
  // centred 0.3 mm from A1.
  problem_.nets.find(NetName("C"))->pads.find("C1")->layer = PadLayer::Both;
  // Only the trace of A that passes the pad on layer 1 is reported, not the pad pair.
  EXPECT_EQ(check_session(problem_, solution_),
            std::vector<std::string>{"ConnectionID(0) (NetName(\"A\")): segment 0 on layer 1 is too close to pad C1 "
                                     "of NetName(\"C\")"});
}

TEST_F(SessionCheckTest, TracesMayJoinOtherPadsOfTheirNetWhileTheNetStaysJoined) {
  // Net D: connections D1–D2 and D2–D3; the polish stage may join the first to D3 instead.
  add_net("D", {{"D1", {1, 8}, PadLayer::Both}, {"D2", {3, 8}, PadLayer::Both}, {"D3", {2, 7}, PadLayer::Both}}, 3);
  NetInfo& d = *problem_.nets.find(NetName("D"));
  // Three pads give no automatic connection, so both are added here, with ids 3 and 4 matching the
  // traces stored below.
  for (const auto& [id, from, to] : {std::tuple{3, "D1", "D2"}, std::tuple{4, "D2", "D3"}}) {
    d.connections.emplace(ConnectionID(id), std::make_shared<const Connection>(
                                                Connection{d.net_name, from, to, ConnectionID(id)}));
  }
  // In the second case D1 reaches D2 by way of D3, so the connection counts as joined without a
  // direct trace. In the third both traces run between D1 and D3, which isolates D2 and fails both
  // connections that name it.
  struct Case {
    const char* name;
    std::vector<AnchorSpec> first, second;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"as named", {{1, 8, 1, 1}, {3, 8, 1, 1}}, {{3, 8, 1, 1}, {2, 7, 1, 1}}, {}},
      {"first joined to D3", {{1, 8, 1, 1}, {2, 7, 1, 1}}, {{3, 8, 1, 1}, {2, 7, 1, 1}}, {}},
      {"D2 left out",
       {{1, 8, 1, 1}, {2, 7, 1, 1}},
       {{2, 7, 1, 1}, {1, 8, 1, 1}},
       {"ConnectionID(3) (NetName(\"D\")): the net's traces do not join its pads D1 and D2",
        "ConnectionID(4) (NetName(\"D\")): the net's traces do not join its pads D2 and D3"}},
  };
  // Nothing is restored between cases because each one overwrites both traces of D.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    solution_.traces[ConnectionID(3)] = trace("D", 3, c.first);
    solution_.traces[ConnectionID(4)] = trace("D", 4, c.second);
    EXPECT_EQ(check_session(problem_, solution_), c.expected);
  }
}

}  // namespace
}  // namespace corvane
