/*
 * Checks the whole message of first_difference over a table of text pairs: equal texts, a changed
 * line, a text that stops early and a missing last line break.
 */
#include "testing/first_difference.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

TEST(FirstDifference, NamesTheFirstDifferingLineWithBothVersions) {
  struct Case {
    const char* expected;
    const char* actual;
    std::optional<std::string> difference;
  };
  const Case cases[] = {
      {"", "", std::nullopt},
      {"a\nb\n", "a\nb\n", std::nullopt},
      {"a\nb\nc\n", "a\nB\nc\n", "line 2:\n  expected: b\n  actual:   B"},
      {"a\nb\nc\n", "a\nb\nc\nd\n", "line 4:\n  expected: (the end of the text)\n  actual:   d"},
      {"a\nb\n", "a\n", "line 2:\n  expected: b\n  actual:   (the end of the text)"},
      {"x", "", "line 1:\n  expected: x\n  actual:   (the end of the text)"},
      {"a\nb", "a\nb\n", "line 2: the expected text ends without a line break"},
      {"a\nb\n", "a\nb", "line 2: the actual text ends without a line break"},
      {"a\n", "a\n\n", "line 2:\n  expected: (the end of the text)\n  actual:   "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(first_difference(c.expected, c.actual), c.difference) << c.expected << " / " << c.actual;
  }
}

}  // namespace
}  // namespace corvane::test
