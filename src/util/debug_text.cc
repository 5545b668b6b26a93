#include "util/debug_text.h"

#include <cmath>

#include <fmt/format.h>

namespace corvane {
namespace {

template <typename Float>
std::string debug_float(Float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // fmt already picks the shortest round-trip digits and switches to exponent form outside
  // [1e-4, 1e16); only the spelling of the exponent and the missing fraction differ.
  std::string text = fmt::format("{}", value);
  const std::size_t e = text.find('e');
  if (e == std::string::npos) {
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
  }
  std::string mantissa = text.substr(0, e);
  std::string exponent = text.substr(e + 1);
  std::string sign;
  if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
    if (exponent[0] == '-') sign = "-";
    exponent.erase(0, 1);
  }
  const std::size_t digits = exponent.find_first_not_of('0');
  exponent = digits == std::string::npos ? "0" : exponent.substr(digits);
  return mantissa + "e" + sign + exponent;
}

}  // namespace

std::string debug_text(double value) { return debug_float(value); }
std::string debug_text(float value) { return debug_float(value); }

}  // namespace corvane
