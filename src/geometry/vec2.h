// The two vector types of the router.
//
// FixedScalar is a signed 32-bit fixed-point number with 16 fractional bits (value = raw / 65536,
// millimetres). FixedVec2 holds exact routing coordinates: every position the A* search visits,
// every trace anchor and every point compared for equality or hashed. FloatVec2 holds the 32-bit
// float geometry of pads, shapes and colliders and everything that is drawn. Routing positions
// only become FloatVec2 when a collision test or a picture needs them.
//
// Both are 8-byte value types with no invariant beyond their fields. Arithmetic on raw values
// wraps (32-bit two's complement). Operations whose failure is a broken invariant (division by
// zero, an overflowing length, converting NaN or infinity) throw InvariantError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <fmt/format.h>

namespace corvane {

class FixedScalar {
 public:
  constexpr FixedScalar() = default;
  static constexpr FixedScalar from_raw(std::int32_t raw) {
    FixedScalar s;
    s.raw_ = raw;
    return s;
  }
  // raw = n × 65536, wrapping.
  static constexpr FixedScalar from_int(std::int32_t n) {
    return from_raw(static_cast<std::int32_t>(static_cast<std::uint32_t>(n) << 16));
  }
  // v × 65536 rounded to nearest, ties to even; out-of-range values keep the low 32 bits.
  // REQUIRES: v is finite (NaN throws "NaN", an infinity throws "infinite").
  static FixedScalar from_f64(double v);

  constexpr std::int32_t raw() const { return raw_; }
  // The exact value as a 64-bit float.
  constexpr double to_f64() const { return static_cast<double>(raw_) / 65536.0; }
  // The value rounded to the nearest 32-bit float, ties to even.
  constexpr float to_f32() const { return static_cast<float>(to_f64()); }

  friend constexpr FixedScalar operator+(FixedScalar a, FixedScalar b) {
    return from_raw(static_cast<std::int32_t>(static_cast<std::uint32_t>(a.raw_) +
                                              static_cast<std::uint32_t>(b.raw_)));
  }
  friend constexpr FixedScalar operator-(FixedScalar a, FixedScalar b) {
    return from_raw(static_cast<std::int32_t>(static_cast<std::uint32_t>(a.raw_) -
                                              static_cast<std::uint32_t>(b.raw_)));
  }
  friend constexpr FixedScalar operator-(FixedScalar a) {
    return from_raw(static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a.raw_)));
  }
  friend constexpr auto operator<=>(FixedScalar a, FixedScalar b) = default;

 private:
  std::int32_t raw_ = 0;
};

// Decimal text of the exact value ("1.5", "-0.25", "3").
std::string to_string(FixedScalar s);

struct FloatVec2 {
  float x = 0.0f;
  float y = 0.0f;

  friend constexpr FloatVec2 operator+(FloatVec2 a, FloatVec2 b) { return {a.x + b.x, a.y + b.y}; }
  friend constexpr FloatVec2 operator-(FloatVec2 a, FloatVec2 b) { return {a.x - b.x, a.y - b.y}; }
  friend constexpr FloatVec2 operator*(FloatVec2 a, float k) { return {a.x * k, a.y * k}; }
  // Throws "Division by zero in FloatVec2" when k compares equal to 0.0 (a NaN k does not throw).
  friend FloatVec2 operator/(FloatVec2 a, float k);
  friend constexpr bool operator==(FloatVec2 a, FloatVec2 b) = default;

  constexpr float dot(FloatVec2 o) const { return x * o.x + y * o.y; }
  float length() const;
};

// max(dx, dy) + 0.41421354 × min(dx, dy), all in 32-bit floats.
float octile_distance(FloatVec2 a, FloatVec2 b);

struct FixedVec2 {
  FixedScalar x;
  FixedScalar y;

  static constexpr FixedVec2 from_raw(std::int32_t x, std::int32_t y) {
    return {FixedScalar::from_raw(x), FixedScalar::from_raw(y)};
  }
  static constexpr FixedVec2 from_int(std::int32_t x, std::int32_t y) {
    return {FixedScalar::from_int(x), FixedScalar::from_int(y)};
  }
  // Each coordinate by FixedScalar::from_f64 (NaN throws "NaN", infinity throws "infinite").
  static FixedVec2 from_float_vec2(FloatVec2 v);

  friend constexpr FixedVec2 operator+(FixedVec2 a, FixedVec2 b) { return {a.x + b.x, a.y + b.y}; }
  friend constexpr FixedVec2 operator-(FixedVec2 a, FixedVec2 b) { return {a.x - b.x, a.y - b.y}; }
  friend constexpr FixedVec2 operator-(FixedVec2 a) { return {-a.x, -a.y}; }
  // Per coordinate (raw << 16) / raw d in 64 bits, truncated toward zero, cut to 32 bits.
  // Throws "Division by zero in FixedVec2" when d is zero.
  friend FixedVec2 operator/(FixedVec2 a, FixedScalar d);
  friend constexpr bool operator==(FixedVec2 a, FixedVec2 b) = default;

  // Euclidean length truncated to 16 fractional bits; throws "square root of negative number"
  // when the sum of squares overflows (vectors longer than about 181).
  FixedScalar length() const;
  FloatVec2 to_float_vec2() const { return {x.to_f32(), y.to_f32()}; }
  // Clears bit 0 of both raw coordinates (odd values move toward minus infinity).
  constexpr FixedVec2 floor_to_even() const {
    return from_raw(x.raw() & ~std::int32_t{1}, y.raw() & ~std::int32_t{1});
  }
  constexpr bool is_sum_even() const { return ((x.raw() ^ y.raw()) & 1) == 0; }
  constexpr bool is_x_odd_y_odd() const { return (x.raw() & 1) != 0 && (y.raw() & 1) != 0; }
};

// The length of the shortest 8-direction path, in 64-bit floats: the A* heuristic.
double octile_distance(FixedVec2 a, FixedVec2 b);

std::string to_string(FixedVec2 v);  // "FixedVec2 { x: 1.5, y: -2 }"
std::string to_string(FloatVec2 v);  // "FloatVec2 { x: 1.5, y: -2 }"

struct FixedVec2Hash {
  std::size_t operator()(FixedVec2 v) const noexcept {
    const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(v.x.raw())) << 32) |
                              static_cast<std::uint32_t>(v.y.raw());
    return std::hash<std::uint64_t>{}(key * 0x9E3779B97F4A7C15ull);
  }
};

}  // namespace corvane

template <>
struct fmt::formatter<corvane::FixedScalar> : fmt::formatter<std::string_view> {
  auto format(corvane::FixedScalar v, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(corvane::to_string(v), ctx);
  }
};
template <>
struct fmt::formatter<corvane::FixedVec2> : fmt::formatter<std::string_view> {
  auto format(corvane::FixedVec2 v, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(corvane::to_string(v), ctx);
  }
};
template <>
struct fmt::formatter<corvane::FloatVec2> : fmt::formatter<std::string_view> {
  auto format(corvane::FloatVec2 v, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(corvane::to_string(v), ctx);
  }
};
