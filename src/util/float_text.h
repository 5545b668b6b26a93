// Reading numbers from design text. The grammar: an optional sign, then digits with an optional
// fraction and an optional exponent (`e` or `E`, optional sign, digits), with at least one digit
// before the exponent ("1.", ".5" and "1e5" are numbers, "." and "1e" are not); or one of inf,
// infinity, nan in any letter case after the optional sign. The nearest representable value is
// taken: too large a value reads as an infinity, too small a one as zero.
//
// On failure the error is the reason text: "cannot parse float from empty string" for an empty
// text, "invalid float literal" for anything else. Pure and thread-safe; independent of locale.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace corvane {

std::expected<float, std::string> parse_float32(std::string_view text);
std::expected<double, std::string> parse_float64(std::string_view text);

}  // namespace corvane
