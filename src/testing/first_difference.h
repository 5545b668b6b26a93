// Where two texts first differ, line by line, for tests that pin a whole result: a mismatch names
// the line and shows both versions of it instead of two hashes or two pages of text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::test {

// Nothing when `expected` and `actual` are the same text; else the first line (counted from 1) in
// which they differ, e.g.
//   line 12:
//     expected: (via "Via[0-1]_600:300_um" 1040000 -725400)
//     actual:   (via "Via[0-1]_600:300_um" 1040000 -725300)
// where one text ends first, its side reads "(the end of the text)". Lines end at '\n'; a line
// that differs only in a missing last '\n' is named as such.
std::optional<std::string> first_difference(std::string_view expected, std::string_view actual);

}  // namespace corvane::test
