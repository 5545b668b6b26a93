// The built-in demonstration boards read, resolve and split into connections like any design.
#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "dsn/open_design.h"
#include "util/embedded_files.h"

namespace corvane {
namespace {

TEST(DemoBoards, BuildIntoRoutingProblems) {
  struct Case {
    const char* name;
    std::size_t layers;
    std::size_t nets;
    std::size_t connections;
    std::size_t back_pads;  // SMD pads on the back: reachable on the last layer only
  };
  const Case cases[] = {
      {"differential.dsn", 4, 14, 32, 10},
      {"digistump.dsn", 2, 13, 31, 6},
      {"echo.dsn", 2, 15, 33, 10},
      {"music.dsn", 2, 14, 30, 6},
      {"ping.dsn", 2, 12, 33, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto text = find_embedded_file(c.name);
    ASSERT_TRUE(text.has_value());
    std::ostringstream warnings;
    const auto opened = open_design(*text, warnings);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    const PcbProblem& problem = opened->problem;
    EXPECT_EQ(problem.num_layers, c.layers);
    EXPECT_EQ(problem.nets.size(), c.nets);
    std::size_t connections = 0;
    std::size_t back_pads = 0;
    const float half_w = problem.size.x / 2, half_h = problem.size.y / 2;
    for (const auto& [name, net] : problem.nets) {
      connections += net.connections.size();
      EXPECT_GT(net.via_diameter, 0.0f) << to_string(name);
      for (const auto& [pad_name, pad] : net.pads) {
        if (pad.layer == PadLayer::Back) ++back_pads;
        // Every pad sits well inside the board, where the router can reach it.
        EXPECT_LT(std::fabs(pad.position.x - problem.center.x), half_w - 1.5f) << pad_name;
        EXPECT_LT(std::fabs(pad.position.y - problem.center.y), half_h - 1.5f) << pad_name;
      }
    }
    EXPECT_EQ(connections, c.connections);
    EXPECT_EQ(back_pads, c.back_pads);
  }
}

}  // namespace
}  // namespace corvane
