/*
 * Converts file names from and to HTTP header values. An uploaded name is percent-decoded, with
 * the raw header text as fallback and a fixed default when nothing usable is left; a value decoded
 * earlier only loses its control characters. For a download, the session's name is written twice
 * into one value, as plain ASCII and percent-encoded.
 */
#include "http/file_name_header.h"

#include <optional>

#include <fmt/format.h>

#include "app/session_file_name.h"
#include "util/unicode.h"

namespace corvane {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must be present: in "%4" i + 2 equals the size, so decoding fails, while "%41"
    // gives "A".
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_digit(text[i + 1]);
    const int low = hex_digit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

bool acceptable(const std::string& name) {
  if (find_invalid_utf8(name)) return false;
  for (const char c : name) {
    if (is_control(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

std::string uploaded_file_name(std::string_view header) {
  std::optional<std::string> name = percent_decoded(header);
  if (!name || !acceptable(*name)) {
    // A plain name such as "50%.dsn" fails to decode and is kept as it stands.
    name = std::string();
    for (const char c : header) {
      if (!is_control(static_cast<unsigned char>(c))) *name += c;
    }
    if (find_invalid_utf8(*name)) name = std::string();
  }
  return name->empty() ? std::string("upload.dsn") : *name;
}

std::string decoded_file_name(std::string_view value) {
  std::string name;
  for (const char c : value) {
    if (!is_control(static_cast<unsigned char>(c))) name += c;
  }
  if (name.empty() || find_invalid_utf8(name)) return "upload.dsn";
  return name;
}

std::string session_content_disposition(std::string_view design_path, bool partial) {
  const std::string name = session_file_name(design_path, partial);
  std::string ascii;
  std::string encoded;
  // Works on bytes, so "ü" (C3 BC) becomes "__" in ascii and "%C3%BC" in encoded. A quote or
  // backslash would break the quoted filename, hence the "_".
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                       c == '.' || c == '-' || c == '_';
    ascii += (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\') ? c : '_';
    encoded += plain ? std::string(1, c) : fmt::format("%{:02X}", byte);
  }
  return fmt::format("attachment; filename=\"{}\"; filename*=UTF-8''{}", ascii, encoded);
}

}  // namespace corvane
