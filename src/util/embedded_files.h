// Files compiled into the program: the demonstration boards under data/demos.
// The table is generated at build time; lookups are by plain file name ("ping.dsn").
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace corvane {

struct EmbeddedFile {
  std::string_view name;
  std::string_view contents;
};

// Every embedded file, sorted by name. Thread-safe (built once, then read-only).
const std::vector<EmbeddedFile>& embedded_files();

// The contents of the embedded file called `name`, or nothing.
std::optional<std::string_view> find_embedded_file(std::string_view name);

}  // namespace corvane
