/*
 * Turns tagged setting values and the two command argument records into JSON and back, and renders
 * values as debug text. Reading runs from raw text through parse_json to from_json, which picks
 * the variant by the object's single key; SetSettingsArg checks its own keys first and hands the
 * nested value to that same from_json. Writing goes through write_json, which lets SetSettingsArg
 * nest a value inside an object it is still building. Bad input comes back as a message in the
 * std::expected.
 */
#include "model/settings_enum.h"

#include <nlohmann/json.hpp>

#include "util/debug_text.h"
#include "util/json_fields.h"
#include "util/json_writer.h"

namespace corvane {

std::optional<bool> SettingsEnum::as_bool() const {
  if (const bool* v = std::get_if<bool>(&payload_)) return *v;
  return std::nullopt;
}

std::optional<std::size_t> SettingsEnum::as_usize() const {
  if (const std::size_t* v = std::get_if<std::size_t>(&payload_)) return *v;
  return std::nullopt;
}

std::optional<double> SettingsEnum::as_float() const {
  if (const double* v = std::get_if<double>(&payload_)) return *v;
  return std::nullopt;
}

std::string_view tag_name(SettingsEnum::Tag tag) {
  switch (tag) {
    case SettingsEnum::Tag::Bool: return "Bool";
    case SettingsEnum::Tag::Usize: return "Usize";
    case SettingsEnum::Tag::Float: return "Float";
  }
  return "?";
}

std::expected<SettingsEnum, std::string> SettingsEnum::from_json(const nlohmann::json& json) {
  const std::string expected_shape = "expected an object with one key Bool, Usize or Float";
  // Both tests have to pass before begin() is dereferenced: an array such as [1] also has size 1,
  // and {} has no member to look at.
  if (!json.is_object() || json.size() != 1) return std::unexpected(expected_shape);
  const auto it = json.begin();
  const std::string& key = it.key();
  const nlohmann::json& value = it.value();
  if (key == "Bool") {
    if (!value.is_boolean()) return std::unexpected(std::string("Bool expects true or false"));
    return Bool(value.get<bool>());
  }
  if (key == "Usize") {
    // The parser stores non-negative integers up to 2^64 - 1 as unsigned, -1 as signed, and 1.0 or
    // 18446744073709551616 as floating point, so this single test refuses sign, fraction and
    // overflow.
    if (!value.is_number_unsigned()) {
      return std::unexpected(std::string("Usize expects a non-negative integer below 2^64"));
    }
    return Usize(value.get<std::size_t>());
  }
  if (key == "Float") {
    // Integers count as numbers here, so 5 is read as 5.0. The null that stands for a NaN or an
    // infinity in written JSON is not a number and is refused.
    if (!value.is_number()) return std::unexpected(std::string("Float expects a number"));
    return Float(value.get<double>());
  }
  return std::unexpected("unknown variant `" + key + "`, " + expected_shape);
}

std::expected<SettingsEnum, std::string> SettingsEnum::parse_json(std::string_view text) {
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, a syntax error yields a discarded value instead of a throw, and it must
  // be caught before from_json.
  if (json.is_discarded()) return std::unexpected(std::string("invalid JSON"));
  return from_json(json);
}

void SettingsEnum::write_json(JsonWriter& out) const {
  out.begin_object();
  out.key(tag_name(tag()));
  // Exactly one of the three accessors holds something, so exactly one value follows the key.
  if (auto b = as_bool()) out.value(*b);
  if (auto n = as_usize()) out.value(static_cast<std::uint64_t>(*n));
  if (auto f = as_float()) out.value(*f);
  out.end_object();
}

std::string SettingsEnum::to_json() const {
  JsonWriter out;
  write_json(out);
  return out.take();
}

std::string to_string(const SettingsEnum& value) {
  std::string payload;
  if (auto b = value.as_bool()) payload = *b ? "true" : "false";
  if (auto n = value.as_usize()) payload = fmt::format("{}", *n);
  if (auto f = value.as_float()) payload = debug_text(*f);
  return fmt::format("{}({})", tag_name(value.tag()), payload);
}

std::expected<GetSettingsArg, std::string> GetSettingsArg::from_json(const nlohmann::json& json) {
  if (auto keys = check_object_keys(json, {"setting"}); !keys) return std::unexpected(keys.error());
  auto setting = read_string_field(json, "setting");
  if (!setting) return std::unexpected(setting.error());
  return make(std::move(*setting));
}

std::string GetSettingsArg::to_json() const {
  JsonWriter out;
  out.begin_object();
  out.key("setting");
  out.value(std::string_view(setting));
  out.end_object();
  return out.take();
}

std::expected<SetSettingsArg, std::string> SetSettingsArg::from_json(const nlohmann::json& json) {
  if (auto keys = check_object_keys(json, {"setting", "value"}); !keys) return std::unexpected(keys.error());
  auto setting = read_string_field(json, "setting");
  if (!setting) return std::unexpected(setting.error());
  // at() throws on an absent key, so this line relies on check_object_keys having already refused
  // an object without `value`.
  auto value = SettingsEnum::from_json(json.at("value"));
  if (!value) return std::unexpected("field `value`: " + value.error());
  return make(std::move(*setting), *value);
}

std::string SetSettingsArg::to_json() const {
  JsonWriter out;
  out.begin_object();
  out.key("setting");
  out.value(std::string_view(setting));
  out.key("value");
  value.write_json(out);
  out.end_object();
  return out.take();
}

}  // namespace corvane
