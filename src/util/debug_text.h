// Diagnostic text of floating-point numbers, as progress lines and debug texts print them.
//
// The shortest decimal text that reads back to the same value of the number's own width, with a
// fraction kept on integral values ("5.0", "1.27"), exponent form for very large or very small
// magnitudes ("1e20", "1e-7"), and "NaN", "inf", "-inf" for values that are not finite.
// Nothing parses these texts; they are for people. Thread-safe (pure functions).
#pragma once

#include <string>
#include <string_view>

namespace corvane {

std::string debug_text(double value);
std::string debug_text(float value);

// The debug rendering of a text: the text inside double quotes with the characters that could not
// be read back escaped. Used by the S-expression reader for its syntax-error message and by the
// design reader for messages that quote an unexpected item (`Atom("x")`).
//
// Inside the quotes, `"` and `\` get a backslash; carriage return, line feed, tab and NUL become
// \r \n \t \0; other characters that are not printable, and a combining mark (Grapheme_Extend)
// at the very start of the text, become \u{hex} with lower-case hex digits; everything else,
// including an apostrophe, is written unchanged. Pure and thread-safe.
// Appends the quoted debug rendering of `text` to `out`. REQUIRES: `text` is valid UTF-8.
void append_debug_quoted(std::string& out, std::string_view text);

// The quoted debug rendering of `text`. REQUIRES: `text` is valid UTF-8.
std::string debug_quoted(std::string_view text);


}  // namespace corvane
