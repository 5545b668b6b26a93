// SettingsEnum: the tagged value of one router setting as it crosses between the back end and the
// interface, and the argument records of the get_settings / set_settings commands.
//
// A value is a Bool, a Usize (unsigned machine word) or a Float (64-bit float); the tags are
// numbered in that order. JSON form (one key naming the variant): {"Bool":true},
// {"Usize":3000}, {"Float":5.0}; a Float that is not finite is written as {"Float":null}.
// Reading accepts exactly those shapes: one key, a boolean for Bool, a non-negative integer for
// Usize, any JSON number for Float (the interface writes 5.0 as 5). Everything else, including
// {"Float":null}, is refused with a message. Debug text: Bool(true), Usize(3000), Float(1.27).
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

class SettingsEnum {
 public:
  enum class Tag : std::uint8_t { Bool = 0, Usize = 1, Float = 2 };

  // One factory per variant, named after it.
  static SettingsEnum Bool(bool value) { return SettingsEnum(value); }
  static SettingsEnum Usize(std::size_t value) { return SettingsEnum(value); }
  static SettingsEnum Float(double value) { return SettingsEnum(value); }

  Tag tag() const { return static_cast<Tag>(payload_.index()); }

  // The payload when the tag matches, nothing otherwise.
  std::optional<bool> as_bool() const;
  std::optional<std::size_t> as_usize() const;
  std::optional<double> as_float() const;

  // Reads the JSON form; fails with a message naming what is wrong.
  static std::expected<SettingsEnum, std::string> from_json(const nlohmann::json& json);
  // Parses `text` as JSON, then reads it as above.
  static std::expected<SettingsEnum, std::string> parse_json(std::string_view text);
  void write_json(JsonWriter& out) const;
  std::string to_json() const;

  // Same tag and same payload (a NaN Float equals nothing).
  friend bool operator==(const SettingsEnum&, const SettingsEnum&) = default;

 private:
  template <typename T>
  explicit SettingsEnum(T value) : payload_(std::in_place_type<T>, value) {}

  std::variant<bool, std::size_t, double> payload_;
};

// Debug text: "Bool(true)", "Usize(3000)", "Float(1.27)", "Float(NaN)".
std::string to_string(const SettingsEnum& value);
// The variant name: "Bool", "Usize", "Float".
std::string_view tag_name(SettingsEnum::Tag tag);

// Arguments of get_settings: {"setting":"via_cost"}.
struct GetSettingsArg {
  std::string setting;

  static GetSettingsArg make(std::string setting) { return GetSettingsArg{std::move(setting)}; }
  // Requires an object with exactly the key "setting" holding a string.
  static std::expected<GetSettingsArg, std::string> from_json(const nlohmann::json& json);
  std::string to_json() const;
  friend bool operator==(const GetSettingsArg&, const GetSettingsArg&) = default;
};

// Arguments of set_settings: {"setting":"via_cost","value":{"Float":3.5}}.
struct SetSettingsArg {
  std::string setting;
  SettingsEnum value = SettingsEnum::Bool(false);

  static SetSettingsArg make(std::string setting, SettingsEnum value) {
    return SetSettingsArg{std::move(setting), value};
  }
  // Requires an object with exactly the keys "setting" (a string) and "value" (a SettingsEnum).
  static std::expected<SetSettingsArg, std::string> from_json(const nlohmann::json& json);
  std::string to_json() const;
  friend bool operator==(const SetSettingsArg&, const SetSettingsArg&) = default;
};

}  // namespace corvane

template <>
struct fmt::formatter<corvane::SettingsEnum> : fmt::formatter<std::string_view> {
  auto format(const corvane::SettingsEnum& v, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(corvane::to_string(v), ctx);
  }
};
