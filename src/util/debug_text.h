// Diagnostic text of floating-point numbers, as progress lines and debug texts print them.
//
// The shortest decimal text that reads back to the same value of the number's own width, with a
// fraction kept on integral values ("5.0", "1.27"), exponent form for very large or very small
// magnitudes ("1e20", "1e-7"), and "NaN", "inf", "-inf" for values that are not finite.
// Nothing parses these texts; they are for people. Thread-safe (pure functions).
#pragma once

#include <string>

namespace corvane {

std::string debug_text(double value);
std::string debug_text(float value);

}  // namespace corvane
