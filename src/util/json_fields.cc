/*
 * Validates JSON objects and reads their string fields, returning each problem it detects as an
 * error text that names the field where there is one.
 */
#include "util/json_fields.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace corvane {

std::expected<void, std::string> check_object_keys(const nlohmann::json& json,
                                                   std::initializer_list<std::string_view> keys) {
  if (!json.is_object()) return std::unexpected(std::string("expected a JSON object"));
  // Missing keys are reported before unknown ones, in the order of keys: with a and b required, an
  // object holding a and x fails on b.
  for (std::string_view key : keys) {
    if (!json.contains(key)) return std::unexpected(fmt::format("missing field `{}`", key));
  }
  for (const auto& [key, value] : json.items()) {
    bool known = false;
    for (std::string_view k : keys) known = known || k == key;
    if (!known) return std::unexpected(fmt::format("unknown field `{}`", key));
  }
  return {};
}

std::expected<std::string, std::string> read_string_field(const nlohmann::json& json, std::string_view key) {
  // A value that is not an object gets the same error as an absent key.
  if (!json.is_object() || !json.contains(key)) {
    return std::unexpected(fmt::format("missing field `{}`", key));
  }
  const nlohmann::json& value = json.at(std::string(key));
  if (!value.is_string()) return std::unexpected(fmt::format("field `{}` must be a string", key));
  return value.get<std::string>();
}

}  // namespace corvane
