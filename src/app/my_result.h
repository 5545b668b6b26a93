// MyResult: the answer of the commands that change state, carrying no value or an error text.
// JSON form {"Ok":null} or {"Err":"text"}; debug text Ok(()) or Err("text").
#pragma once

#include <expected>
#include <string>

namespace corvane {

using MyResult = std::expected<void, std::string>;

std::string to_json(const MyResult& result);
std::string debug_text(const MyResult& result);

}  // namespace corvane
