/*
 * Builds the quoted text in one pass: runs of plain ASCII are copied whole, and every other
 * character is decoded from UTF-8, then escaped or copied.
 */
#include "util/debug_text.h"

#include <fmt/format.h>

#include "util/unicode.h"

namespace corvane {

void append_debug_quoted(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Copy the run of printable ASCII that needs no escape in one go.
    std::size_t run = pos;
    while (run < text.size()) {
      const unsigned char b = static_cast<unsigned char>(text[run]);
      if (b < 0x20 || b >= 0x7F || b == '"' || b == '\\') break;
      ++run;
    }
    out.append(text, pos, run - pos);
    pos = run;
    if (pos >= text.size()) break;

    // decode_utf8 moves pos past the character; start keeps its first byte, so that the same bytes
    // can be copied below.
    const std::size_t start = pos;
    const char32_t c = decode_utf8(text, pos);
    switch (c) {
      case U'\0': out += "\\0"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\\': out += "\\\\"; continue;
      case U'"': out += "\\\""; continue;
      default: break;
    }
    if ((start == 0 && is_grapheme_extend(c)) || !is_printable(c)) {
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    } else {
      out.append(text, start, pos - start);
    }
  }
  out += '"';
}

std::string debug_quoted(std::string_view text) {
  std::string out;
  append_debug_quoted(out, text);
  return out;
}

}  // namespace corvane
