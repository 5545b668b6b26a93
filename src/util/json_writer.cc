/*
 * Builds JSON text by appending to one string, with a single flag deciding where commas go.
 * Values, keys and opening brackets first pass through separate(), which writes a comma if an item
 * precedes them at the same level. No stack of open containers is kept, so the caller must balance
 * brackets and follow each key with one value.
 */
#include "util/json_writer.h"

#include <cmath>

#include <fmt/format.h>

namespace corvane {
namespace {

template <typename Float>
std::string shortest(Float value) {
  if (!std::isfinite(value)) return "null";
  std::string text = fmt::format("{}", value);
  // Text such as "5" would read back as an integer, so it becomes "5.0"; "1e+20" already has an
  // exponent and stays as it is.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string json_number(float value) { return shortest(value); }
std::string json_number(double value) { return shortest(value); }

std::string json_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

void JsonWriter::separate() {
  if (need_comma_) out_ += ',';
  need_comma_ = true;
}

void JsonWriter::begin_object() {
  separate();
  out_ += '{';
  need_comma_ = false;
}

void JsonWriter::end_object() {
  out_ += '}';
  // Closing sets the flag even after an empty container, so a following sibling still gets its
  // comma.
  need_comma_ = true;
}

void JsonWriter::begin_array() {
  separate();
  out_ += '[';
  need_comma_ = false;
}

void JsonWriter::end_array() {
  out_ += ']';
  need_comma_ = true;
}

void JsonWriter::key(std::string_view name) {
  separate();
  out_ += json_string(name);
  out_ += ':';
  // Without this reset the value's own separate() would put a comma after the colon.
  need_comma_ = false;
}

void JsonWriter::value(float number) {
  separate();
  out_ += json_number(number);
}

void JsonWriter::value(double number) {
  separate();
  out_ += json_number(number);
}

void JsonWriter::value(bool flag) {
  separate();
  out_ += flag ? "true" : "false";
}

void JsonWriter::value(std::uint64_t count) {
  separate();
  out_ += fmt::format("{}", count);
}

void JsonWriter::value(std::int64_t count) {
  separate();
  out_ += fmt::format("{}", count);
}

void JsonWriter::value(std::string_view text) {
  separate();
  out_ += json_string(text);
}

void JsonWriter::raw(std::string_view json) {
  separate();
  out_ += json;
}

}  // namespace corvane
