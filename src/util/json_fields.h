// Small checks for reading JSON argument records with nlohmann::json: an object must carry exactly
// the expected keys, each of the expected JSON type. Failures are messages naming the key, so a
// malformed command argument is reported, never thrown. Thread-safe (pure functions).
#pragma once

#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace corvane {

// Succeeds when `json` is an object whose keys are exactly `keys`. Otherwise the message is
// "expected a JSON object", "missing field `KEY`" or "unknown field `KEY`".
std::expected<void, std::string> check_object_keys(const nlohmann::json& json,
                                                   std::initializer_list<std::string_view> keys);

// The string held under `key` of the object `json`: "missing field `KEY`" when absent,
// "field `KEY` must be a string" when it is not a string.
std::expected<std::string, std::string> read_string_field(const nlohmann::json& json, std::string_view key);

}  // namespace corvane
