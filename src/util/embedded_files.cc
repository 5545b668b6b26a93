/*
 * Looks a file up by scanning the table; the name must match exactly, case included.
 */
#include "util/embedded_files.h"

namespace corvane {

std::optional<std::string_view> find_embedded_file(std::string_view name) {
  for (const EmbeddedFile& file : embedded_files()) {
    if (file.name == name) return file.contents;
  }
  return std::nullopt;
}

}  // namespace corvane
