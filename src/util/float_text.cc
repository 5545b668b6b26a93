#include "util/float_text.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

namespace corvane {
namespace {

constexpr const char* kEmpty = "cannot parse float from empty string";
constexpr const char* kInvalid = "invalid float literal";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_word[i]) return false;
  }
  return true;
}

// The decimal number `body` (sign removed) split at its parts, when it matches the grammar.
struct Decimal {
  std::string_view integer;   // digits before the point
  std::string_view fraction;  // digits after the point
  std::int64_t exponent = 0;  // saturated far beyond any representable magnitude
};

bool split_decimal(std::string_view body, Decimal& d) {
  std::size_t i = 0;
  const std::size_t n = body.size();
  while (i < n && is_digit(body[i])) ++i;
  d.integer = body.substr(0, i);
  if (i < n && body[i] == '.') {
    const std::size_t start = ++i;
    while (i < n && is_digit(body[i])) ++i;
    d.fraction = body.substr(start, i - start);
  }
  if (d.integer.empty() && d.fraction.empty()) return false;
  if (i < n && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < n && (body[i] == '+' || body[i] == '-')) negative = body[i++] == '-';
    const std::size_t start = i;
    std::int64_t e = 0;
    while (i < n && is_digit(body[i])) {
      if (e < 1'000'000'000'000) e = e * 10 + (body[i] - '0');
      ++i;
    }
    if (i == start) return false;
    d.exponent = negative ? -e : e;
  }
  return i == n;
}

// For a value that does not fit the type: whether it is too large (rather than too small). Such a
// value is beyond 1e38 or below 1e-45, so the decimal position of its first non-zero digit decides.
bool magnitude_at_least_one(const Decimal& d) {
  std::int64_t position;  // power of ten of the first non-zero digit, before the exponent
  std::size_t k = d.integer.find_first_not_of('0');
  if (k != std::string_view::npos) {
    position = static_cast<std::int64_t>(d.integer.size() - k - 1);
  } else {
    k = d.fraction.find_first_not_of('0');
    if (k == std::string_view::npos) return false;
    position = -static_cast<std::int64_t>(k + 1);
  }
  return position + d.exponent >= 0;
}

template <typename Float>
std::expected<Float, std::string> parse_float(std::string_view text) {
  if (text.empty()) return std::unexpected(kEmpty);
  bool negative = false;
  std::string_view body = text;
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  constexpr Float kInf = std::numeric_limits<Float>::infinity();
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
    return negative ? -kInf : kInf;
  }
  if (equals_ignoring_case(body, "nan")) {
    constexpr Float kNan = std::numeric_limits<Float>::quiet_NaN();
    return negative ? -kNan : kNan;
  }
  Decimal d;
  if (!split_decimal(body, d)) return std::unexpected(kInvalid);

  Float value = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    value = magnitude_at_least_one(d) ? kInf : Float(0);
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::unexpected(kInvalid);  // not expected after the grammar check
  }
  return negative ? -value : value;
}

}  // namespace

std::expected<float, std::string> parse_float32(std::string_view text) { return parse_float<float>(text); }
std::expected<double, std::string> parse_float64(std::string_view text) { return parse_float<double>(text); }

}  // namespace corvane
