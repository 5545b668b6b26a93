// StatsEnum: the tagged value of one statistic of the last routing run, as get_stats answers it,
// and StatsArgs, the argument record of that command.
//
// A value is a Float (64-bit float) or a Usize (unsigned machine word); the tags are numbered in
// that order. JSON form: {"Float":12.5}, {"Usize":3}; a Float that is not finite is written as
// {"Float":null}. Reading accepts exactly those shapes (any JSON number for Float, a non-negative
// integer for Usize) and refuses everything else, {"Float":null} included, with a message.
// Debug text: Float(12.5), Usize(3).
//
// Plain value types; thread-compatible.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json_fwd.hpp>

namespace corvane {

class JsonWriter;

class StatsEnum {
 public:
  enum class Tag : std::uint8_t { Float = 0, Usize = 1 };

  // One factory per variant, named after it.
  static StatsEnum Float(double value) { return StatsEnum(value); }
  static StatsEnum Usize(std::size_t value) { return StatsEnum(value); }

  Tag tag() const { return static_cast<Tag>(payload_.index()); }

  // The payload when the tag matches, nothing otherwise.
  std::optional<std::size_t> as_usize() const;
  std::optional<double> as_float() const;

  // Reads the JSON form; fails with a message naming what is wrong.
  static std::expected<StatsEnum, std::string> from_json(const nlohmann::json& json);
  static std::expected<StatsEnum, std::string> parse_json(std::string_view text);
  void write_json(JsonWriter& out) const;
  std::string to_json() const;

  friend bool operator==(const StatsEnum&, const StatsEnum&) = default;

 private:
  template <typename T>
  explicit StatsEnum(T value) : payload_(std::in_place_type<T>, value) {}

  std::variant<double, std::size_t> payload_;
};

// Debug text: "Float(12.5)", "Usize(3)".
std::string to_string(const StatsEnum& value);
// The variant name: "Float", "Usize".
std::string_view tag_name(StatsEnum::Tag tag);

// Arguments of get_stats: {"stat":"num_vias"}.
struct StatsArgs {
  std::string stat;

  static StatsArgs make(std::string stat) { return StatsArgs{std::move(stat)}; }
  // Requires an object with exactly the key "stat" holding a string.
  static std::expected<StatsArgs, std::string> from_json(const nlohmann::json& json);
  std::string to_json() const;
  friend bool operator==(const StatsArgs&, const StatsArgs&) = default;
};

}  // namespace corvane

template <>
struct fmt::formatter<corvane::StatsEnum> : fmt::formatter<std::string_view> {
  auto format(const corvane::StatsEnum& v, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(corvane::to_string(v), ctx);
  }
};
