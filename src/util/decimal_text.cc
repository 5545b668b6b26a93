/*
 * Takes the shortest round-trip digits from std::to_chars in scientific form, then places the
 * decimal point itself, filling with zeros where the digits do not reach it.
 */
#include "util/decimal_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace corvane {

std::string decimal_text(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  std::string out;
  // Taking the sign off the text rather than testing value < 0 keeps it for -0.0.
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  // text is "D[.DDD]e±XX": collect the significant digits and the decimal exponent.
  const std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  const int point = exponent + 1;  // digits before the decimal point
  // For 1e-7 the exponent is -7 and point is -6, so six zeros go between "0." and the digit 1.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // 1e20 has the single digit 1 and point 21, so 20 zeros follow.
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

}  // namespace corvane
