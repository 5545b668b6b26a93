/*
 * Renders a result as JSON or debug text, testing for success first because error() may only be
 * read when the result holds an error.
 */
#include "app/my_result.h"

#include "util/debug_text.h"
#include "util/json_writer.h"

namespace corvane {

std::string to_json(const MyResult& result) {
  if (result) return R"({"Ok":null})";
  JsonWriter json;
  json.begin_object();
  json.key("Err");
  json.value(std::string_view(result.error()));
  json.end_object();
  return json.take();
}

std::string debug_text(const MyResult& result) {
  if (result) return "Ok(())";
  return "Err(" + debug_quoted(result.error()) + ")";
}

}  // namespace corvane
