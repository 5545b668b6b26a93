/*
 * Compares the embedded table with the files in the source tree, read at run time, and checks that
 * unknown names find nothing.
 */
#include "util/embedded_files.h"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace corvane {
namespace {

std::string read_source_file(const std::string& relative) {
  // Binary mode keeps line endings as they are on disk, which a byte-for-byte comparison needs.
  std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(EmbeddedFiles, CarryTheFiveDemonstrationBoardsByteForByte) {
  const char* names[] = {"differential.dsn", "digistump.dsn", "echo.dsn", "music.dsn", "ping.dsn"};
  // Stops the test on a wrong count, before the loop indexes the table by position.
  ASSERT_EQ(embedded_files().size(), std::size(names));
  for (std::size_t i = 0; i < std::size(names); ++i) {
    EXPECT_EQ(embedded_files()[i].name, names[i]);  // sorted by name
    const auto contents = find_embedded_file(names[i]);
    ASSERT_TRUE(contents.has_value()) << names[i];
    const std::string on_disk = read_source_file(std::string("data/demos/") + names[i]);
    // A file that could not be opened reads as empty and fails here.
    ASSERT_FALSE(on_disk.empty()) << names[i];
    EXPECT_EQ(*contents, on_disk) << names[i];
  }
  EXPECT_EQ(find_embedded_file("Ping.dsn"), std::nullopt);
  EXPECT_EQ(find_embedded_file("blinker.dsn"), std::nullopt);
}

}  // namespace
}  // namespace corvane
