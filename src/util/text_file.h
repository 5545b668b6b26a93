// Reading a whole text file into memory, with messages a user can act on.
//
// read_text_file returns the file's bytes unchanged (no decoding, no line-ending conversion); the
// caller decides what text it accepts. Failures name the path: a missing file, a directory, a
// file the process may not read, a file too large to hold. Thread-safe.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

namespace corvane {

// Files larger than this are refused rather than read (a design is a few megabytes at most).
inline constexpr std::size_t kMaxTextFileBytes = std::size_t{1} << 30;

std::expected<std::string, std::string> read_text_file(const std::string& path);

}  // namespace corvane
