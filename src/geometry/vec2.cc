/*
 * Converts floats to wrapped 16.16 fixed point and computes quotients, lengths, octile distances
 * and texts for both vector types. Fixed-point division and length widen raw values to 64 bits
 * before multiplying. A length takes its root through isqrt, so no floating-point rounding enters
 * it. The functions share no state.
 */
#include "geometry/vec2.h"

#include <algorithm>
#include <cmath>

#include "util/error.h"

namespace corvane {
namespace {

// The largest r with r × r <= n (digit-by-digit, exact for every 64-bit n).
std::uint64_t isqrt(std::uint64_t n) {
  std::uint64_t result = 0;
  // Drops to the largest power of four not above n, or to 0 when n is 0. For n = 10, bit 4 leaves
  // n = 6 and result 4, then bit 1 subtracts 5 and makes the result 3.
  std::uint64_t bit = std::uint64_t{1} << 62;
  while (bit > n) bit >>= 2;
  while (bit != 0) {
    if (n >= result + bit) {
      n -= result + bit;
      result = (result >> 1) + bit;
    } else {
      result >>= 1;
    }
    bit >>= 2;
  }
  return result;
}

}  // namespace

FixedScalar FixedScalar::from_f64(double v) {
  if (std::isnan(v)) invariant_failure("NaN");
  if (std::isinf(v)) invariant_failure("infinite");
  // The default rounding mode rounds to nearest with ties to even; the product is exact.
  const double rounded = std::nearbyint(v * 65536.0);
  // Casting a negative or too large double to uint32_t is undefined, so the value is first folded
  // into [0, 2^32): -1 becomes 4294967295, which is raw -1.
  double low = std::fmod(rounded, 4294967296.0);
  if (low < 0) low += 4294967296.0;
  return from_raw(static_cast<std::int32_t>(static_cast<std::uint32_t>(low)));
}

std::string to_string(FixedScalar s) { return fmt::format("{}", s.to_f64()); }

FloatVec2 operator/(FloatVec2 a, float k) {
  if (k == 0.0f) invariant_failure("Division by zero in FloatVec2");
  return {a.x / k, a.y / k};
}

float FloatVec2::length() const { return std::sqrt(x * x + y * y); }

// The shorter side is walked diagonally at √2 per unit and the rest straight, which adds √2 - 1
// per diagonal unit to the longer side.
float octile_distance(FloatVec2 a, FloatVec2 b) {
  const float dx = std::fabs(b.x - a.x);
  const float dy = std::fabs(b.y - a.y);
  return std::max(dx, dy) + std::min(dx, dy) * 0.41421354f;
}

FixedVec2 FixedVec2::from_float_vec2(FloatVec2 v) {
  return {FixedScalar::from_f64(v.x), FixedScalar::from_f64(v.y)};
}

FixedVec2 operator/(FixedVec2 a, FixedScalar d) {
  if (d.raw() == 0) invariant_failure("Division by zero in FixedVec2");
  auto divide = [d](FixedScalar v) {
    // Scaling before dividing keeps the 16 fractional bits: 1 / 0.5 is 65536 × 65536 / 32768 =
    // 131072, raw 2.
    const std::int64_t q = (static_cast<std::int64_t>(v.raw()) * 65536) / d.raw();
    return FixedScalar::from_raw(static_cast<std::int32_t>(static_cast<std::uint32_t>(q)));
  };
  return {divide(a.x), divide(a.y)};
}

FixedScalar FixedVec2::length() const {
  const std::int64_t xr = x.raw();
  const std::int64_t yr = y.raw();
  // A raw square has 32 fractional bits; the shift returns it to 16, dropping the lower bits
  // before the sum.
  const std::uint64_t sx = static_cast<std::uint64_t>(xr * xr) >> 16;
  const std::uint64_t sy = static_cast<std::uint64_t>(yr * yr) >> 16;
  const auto s = static_cast<std::int32_t>(static_cast<std::uint32_t>(sx) + static_cast<std::uint32_t>(sy));
  if (s < 0) invariant_failure("square root of negative number");
  if (s == 0) return FixedScalar{};
  // Shifting s up again makes the root come out with 16 fractional bits.
  return FixedScalar::from_raw(static_cast<std::int32_t>(isqrt(static_cast<std::uint64_t>(s) << 16)));
}

// Coordinates pass through 32-bit floats before the subtraction, so raw values that need more than
// 24 significant bits are rounded first.
double octile_distance(FixedVec2 a, FixedVec2 b) {
  const FloatVec2 fa = a.to_float_vec2();
  const FloatVec2 fb = b.to_float_vec2();
  const double dx = std::fabs(fb.x - fa.x);
  const double dy = std::fabs(fb.y - fa.y);
  return std::max(dx, dy) + std::min(dx, dy) * 0.41421356237309515;
}

std::string to_string(FixedVec2 v) {
  return fmt::format("FixedVec2 {{ x: {}, y: {} }}", to_string(v.x), to_string(v.y));
}

std::string to_string(FloatVec2 v) { return fmt::format("FloatVec2 {{ x: {}, y: {} }}", v.x, v.y); }

}  // namespace corvane
