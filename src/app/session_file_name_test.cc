/*
 * Runs a table of paths and partial flags through session_file_name and compares the full names.
 */
#include "app/session_file_name.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(SessionFileName, NamedAfterTheDesignAndMarkedWhenPartial) {
  // "dir.dsn/board" checks that an ending inside a folder name is left alone, and "/boards/" that
  // a trailing slash leaves an empty name, which becomes corvane.
  const struct {
    std::string design;
    bool partial;
    std::string name;
  } cases[] = {
      {"ping.dsn", false, "ping.ses"},
      {"ping.dsn", true, "ping-partial.ses"},
      {"/home/u/boards/amp.DSN", true, "amp-partial.ses"},
      {"dir.dsn/board", false, "board.ses"},
      {"my board ü.dsn", false, "my board ü.ses"},
      {"noext", true, "noext-partial.ses"},
      {"", false, "corvane.ses"},
      {"", true, "corvane-partial.ses"},
      {"/boards/", false, "corvane.ses"},
  };
  for (const auto& c : cases) EXPECT_EQ(session_file_name(c.design, c.partial), c.name) << c.design;
}

}  // namespace
}  // namespace corvane
