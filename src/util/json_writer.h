// A small streaming JSON writer for the value records that cross between the back end and the
// interface (render models, settings, statistics).
//
// Numbers are written in the shortest decimal text that reads back to the same value of their own
// width: a 32-bit float as a 32-bit float, a 64-bit float as a 64-bit float. An integral float
// keeps a fraction (1.0f is written "1.0"), and a value that is not finite is written as null.
// Keys are written in the order the caller gives them. Not thread-safe; one writer per text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

// The shortest round-trip decimal text of `value` for JSON ("1.0", "0.6", "1e+20", "null").
std::string json_number(float value);
std::string json_number(double value);

// `text` as a JSON string literal, quotes included.
std::string json_string(std::string_view text);

class JsonWriter {
 public:
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // Writes an object key; the next value call writes its value.
  void key(std::string_view name);

  void value(float number);
  void value(double number);
  void value(bool flag);
  void value(std::uint64_t count);
  void value(std::int64_t count);
  void value(std::string_view text);
  // A literal is text, not a pointer taken as a bool.
  void value(const char* text) { value(std::string_view(text)); }
  // Inserts already-serialised JSON text as one value.
  void raw(std::string_view json);

  // A key and its value: field("x", 1.5) writes what key("x") then value(1.5) writes.
  template <typename T>
  void field(std::string_view name, const T& v) {
    key(name);
    value(v);
  }

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void separate();

  std::string out_;
  bool need_comma_ = false;
};

}  // namespace corvane
