/*
 * Checks the chain on a complete embedded design and on one failing input for each stage that can
 * fail.
 */
#include "dsn/open_design.h"

#include <sstream>

#include <gtest/gtest.h>

#include "util/embedded_files.h"

namespace corvane {
namespace {

TEST(OpenDesign, ReadsLaysOutAndBuildsTheProblem) {
  const auto text = find_embedded_file("ping.dsn");
  ASSERT_TRUE(text.has_value());
  std::ostringstream warnings;
  const auto opened = open_design(*text, warnings);
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  // The builder keeps one entry per layout net, even for a net that needs no connection.
  EXPECT_EQ(opened->problem.nets.size(), opened->layout.nets.size());
  EXPECT_EQ(opened->problem.num_layers, 2u);
}

TEST(OpenDesign, ErrorsCarryTheStageMessageAndTheDesignWhenItWasRead) {
  std::ostringstream warnings;
  // The unclosed parenthesis stops the reader, so there is no record to put in the error.
  const auto unreadable = open_design("(pcb", warnings);
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_FALSE(unreadable.error().design.has_value());
  EXPECT_FALSE(unreadable.error().message.empty());

  const auto in_mils = open_design(
      "(pcb x (resolution mil 10) (structure (layer A) (layer B) (boundary (path pcb 0 0 0 10 0 10 10)))"
      " (placement) (library) (network))",
      warnings);
  // This text is readable; only the layout step rejects its unit.
  ASSERT_FALSE(in_mils.has_value());
  EXPECT_EQ(in_mils.error().message, "Unsupported unit: mil");
  ASSERT_TRUE(in_mils.error().design.has_value());
  EXPECT_EQ(in_mils.error().design->resolution.unit, "mil");
}

}  // namespace
}  // namespace corvane
