// The folder of real boards for the tests that route or read them: the environment's
// CORVANE_CORPUS_DIR when set, else the folder the build was configured with (../shared/corpus).
// A test that needs it skips when it is absent:
//   if (!test::have_corpus()) GTEST_SKIP() << test::no_corpus();
// Header-only: the including test program defines CORVANE_CORPUS_DIR.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "dsn/open_design.h"
#include "util/text_file.h"

namespace corvane::test {

inline std::filesystem::path corpus_dir() {
  if (const char* dir = std::getenv("CORVANE_CORPUS_DIR"); dir != nullptr && *dir != '\0') return dir;
  return CORVANE_CORPUS_DIR;
}

inline bool have_corpus() { return std::filesystem::is_directory(corpus_dir()); }

// The reason a test gives when it skips for want of the corpus.
inline std::string no_corpus() { return "no corpus at " + corpus_dir().string(); }

// The board at `relative` below the corpus folder, opened as the application opens it (its
// warnings dropped); nothing when it cannot be read or opened.
inline std::optional<OpenedDesign> open_corpus_board(const std::string& relative) {
  const auto text = read_text_file((corpus_dir() / relative).string());
  if (!text) return std::nullopt;
  std::ostringstream warnings;
  auto opened = open_design(*text, warnings);
  if (!opened) return std::nullopt;
  return std::move(*opened);
}

}  // namespace corvane::test
