#include "testing/first_difference.h"

#include <cstddef>

#include <fmt/format.h>

namespace corvane::test {

namespace {

// The line of `text` that starts at `start` (without its '\n'), or nothing past the end.
std::optional<std::string_view> line_at(std::string_view text, std::size_t start) {
  if (start >= text.size()) return std::nullopt;
  const std::size_t end = text.find('\n', start);
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

std::string shown(const std::optional<std::string_view>& line) {
  return line ? std::string(*line) : std::string("(the end of the text)");
}

}  // namespace

std::optional<std::string> first_difference(std::string_view expected, std::string_view actual) {
  if (expected == actual) return std::nullopt;
  std::size_t start = 0;
  for (std::size_t number = 1;; ++number) {
    const auto want = line_at(expected, start);
    const auto got = line_at(actual, start);
    if (want != got) {
      return fmt::format("line {}:\n  expected: {}\n  actual:   {}", number, shown(want), shown(got));
    }
    if (!want) return std::nullopt;  // both ended here: the texts are the same
    const std::size_t next = start + want->size() + 1;
    if (next > expected.size() || next > actual.size()) {
      // The same last line; one text ends after it with '\n' and the other without.
      return fmt::format("line {}: the {} text ends without a line break", number,
                         next > expected.size() ? "expected" : "actual");
    }
    start = next;
  }
}

}  // namespace corvane::test
