// Plain decimal text of a 32-bit float for files that must not contain exponents (the session
// file): the shortest digits that read back to the same float, written without an exponent.
// 1.0 → "1", 0.1 → "0.1", 1e20 → "100000000000000000000", 1e-7 → "0.0000001", -0.0 → "-0",
// NaN → "NaN", infinities → "inf" / "-inf".
#pragma once

#include <string>

namespace corvane {

std::string decimal_text(float value);

}  // namespace corvane
