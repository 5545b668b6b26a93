/*
 * Resolves a request path to the bytes of an embedded interface file by a linear scan for an exact
 * name, and picks a Content-Type from a table of name endings.
 */
#include "app/interface_files.h"

#include <array>
#include <utility>

namespace corvane {

std::optional<std::string_view> find_interface_file(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  // The slashes are stripped first, so "", "/" and "//" each end up here.
  if (path.empty()) path = "index.html";
  for (const EmbeddedFile& f : interface_files()) {
    if (f.name == path) return f.contents;
  }
  return std::nullopt;
}

std::string_view content_type_for(std::string_view path) {
  constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".wasm", "application/wasm"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".wgsl", "text/plain; charset=utf-8"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  for (const auto& [extension, type] : kTypes) {
    // The match is case-sensitive: "a.png" gives image/png, but "a.PNG" runs through the table to
    // application/octet-stream.
    if (path.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

}  // namespace corvane
