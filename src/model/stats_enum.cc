/*
 * Converts a tagged statistic and the argument record that asks for one to and from JSON, and to
 * debug text. Reading reports failure as an error string in std::expected, and parse_json adds
 * only the text parsing before handing over to from_json. Writing goes through write_json, which
 * to_json wraps with its own writer.
 */
#include "model/stats_enum.h"

#include <nlohmann/json.hpp>

#include "util/debug_text.h"
#include "util/json_fields.h"
#include "util/json_writer.h"

namespace corvane {

std::optional<std::size_t> StatsEnum::as_usize() const {
  if (const std::size_t* v = std::get_if<std::size_t>(&payload_)) return *v;
  return std::nullopt;
}

std::optional<double> StatsEnum::as_float() const {
  if (const double* v = std::get_if<double>(&payload_)) return *v;
  return std::nullopt;
}

std::string_view tag_name(StatsEnum::Tag tag) {
  switch (tag) {
    case StatsEnum::Tag::Float: return "Float";
    case StatsEnum::Tag::Usize: return "Usize";
  }
  // Reached only by a Tag value cast from a number that is not an enumerator.
  return "?";
}

std::expected<StatsEnum, std::string> StatsEnum::from_json(const nlohmann::json& json) {
  const std::string expected_shape = "expected an object with one key Float or Usize";
  // Exactly one member is required before begin() is dereferenced below; an empty object stops
  // here.
  if (!json.is_object() || json.size() != 1) return std::unexpected(expected_shape);
  const auto it = json.begin();
  const std::string& key = it.key();
  const nlohmann::json& value = it.value();
  if (key == "Float") {
    if (!value.is_number()) return std::unexpected(std::string("Float expects a number"));
    return Float(value.get<double>());
  }
  if (key == "Usize") {
    // The parser stores 3 as unsigned, -3 as signed and 2.5 as floating point, so only the first
    // passes. A json value built in code from a signed int is refused too, even when it is
    // positive.
    if (!value.is_number_unsigned()) {
      return std::unexpected(std::string("Usize expects a non-negative integer below 2^64"));
    }
    return Usize(value.get<std::size_t>());
  }
  return std::unexpected("unknown variant `" + key + "`, " + expected_shape);
}

std::expected<StatsEnum, std::string> StatsEnum::parse_json(std::string_view text) {
  // With exceptions off, malformed text yields a discarded value instead of a throw.
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return std::unexpected(std::string("invalid JSON"));
  return from_json(json);
}

void StatsEnum::write_json(JsonWriter& out) const {
  out.begin_object();
  out.key(tag_name(tag()));
  // The variant holds one alternative, so just one of these two lines writes a value after the
  // key.
  if (auto f = as_float()) out.value(*f);
  if (auto n = as_usize()) out.value(static_cast<std::uint64_t>(*n));
  out.end_object();
}

std::string StatsEnum::to_json() const {
  JsonWriter out;
  write_json(out);
  return out.take();
}

std::string to_string(const StatsEnum& value) {
  std::string payload;
  if (auto f = value.as_float()) payload = debug_text(*f);
  if (auto n = value.as_usize()) payload = fmt::format("{}", *n);
  return fmt::format("{}({})", tag_name(value.tag()), payload);
}

std::expected<StatsArgs, std::string> StatsArgs::from_json(const nlohmann::json& json) {
  // Checked before the field is read, so an extra key is refused even when "stat" itself is valid.
  if (auto keys = check_object_keys(json, {"stat"}); !keys) return std::unexpected(keys.error());
  auto stat = read_string_field(json, "stat");
  if (!stat) return std::unexpected(stat.error());
  return make(std::move(*stat));
}

std::string StatsArgs::to_json() const {
  JsonWriter out;
  out.begin_object();
  out.key("stat");
  out.value(std::string_view(stat));
  out.end_object();
  return out.take();
}

}  // namespace corvane
