// The debug rendering of a text: the text inside double quotes with the characters that could not
// be read back escaped. Used by the S-expression reader for its syntax-error message and by the
// design reader for messages that quote an unexpected item (`Atom("x")`).
//
// Inside the quotes, `"` and `\` get a backslash; carriage return, line feed, tab and NUL become
// \r \n \t \0; other characters that are not printable, and a combining mark (Grapheme_Extend)
// at the very start of the text, become \u{hex} with lower-case hex digits; everything else,
// including an apostrophe, is written unchanged. Pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// Appends the quoted debug rendering of `text` to `out`. REQUIRES: `text` is valid UTF-8.
void append_debug_quoted(std::string& out, std::string_view text);

// The quoted debug rendering of `text`. REQUIRES: `text` is valid UTF-8.
std::string debug_quoted(std::string_view text);

}  // namespace corvane
