#include "util/debug_text.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::string_view_literals;

TEST(DebugQuoted, EscapesWhatCannotBeReadBack) {
  struct Case {
    std::string_view text;
    std::string_view rendered;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"KiCad's Pcbnew", R"("KiCad's Pcbnew")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\r\n\t\0"sv, R"("\r\n\t\0")"},
      {"\x01\x1b\x7f", R"("\u{1}\u{1b}\u{7f}")"},
      {"\u00e9t\u00e9 \u20ac \U0001F600", "\"\u00e9t\u00e9 \u20ac \U0001F600\""},
      // Separators and format characters beyond ASCII are escaped; the plain space is not.
      {"a\u00a0b\u2003c\u200bd\u2028", R"("a\u{a0}b\u{2003}c\u{200b}d\u{2028}")"},
      {"\u0085\ue000", R"("\u{85}\u{e000}")"},
      // A combining mark is escaped only at the very start.
      {"\u0301e\u0301", "\"\\u{301}e\u0301\""},
  };
  for (const Case& c : cases) EXPECT_EQ(debug_quoted(c.text), c.rendered) << c.rendered;
}

}  // namespace
}  // namespace corvane
