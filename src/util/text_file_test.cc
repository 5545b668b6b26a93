/*
 * Runs read_text_file against real files and compares either the returned bytes or the full error
 * message. The error cases provoke failures at different stages: opening the path, recognising a
 * directory, and reading from a descriptor that opened normally. The exact wording is part of what
 * is checked.
 */
#include "util/text_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "testing/temp_folder.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class TextFileTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so tests do not share this member.
  test::TempFolder temp_;
};

TEST_F(TextFileTest, ReadsTheBytesUnchanged) {
  // The explicit length carries the string past its embedded NUL; 19 also takes in the literal's
  // terminating NUL.
  const std::string bytes = std::string("(pcb\r\n  \"x\")\n\xff\0end", 19);
  EXPECT_EQ(read_text_file(temp_.write("a.dsn", bytes)), bytes);
  EXPECT_EQ(read_text_file(temp_.write("empty.dsn", "")), "");
}

TEST_F(TextFileTest, FailuresNameThePath) {
  const std::string missing = temp_.path("missing.dsn");
  EXPECT_EQ(read_text_file(missing).error(), "cannot read '" + missing + "': no such file");
  const std::string dir = temp_.dir().string();
  EXPECT_EQ(read_text_file(dir).error(), "cannot read '" + dir + "': it is a directory, not a file");
  // Uses a regular file as if it were a folder, which makes open fail with ENOTDIR rather than
  // ENOENT.
  const std::string below_file = temp_.write("f", "x") + "/x.dsn";
  EXPECT_EQ(read_text_file(below_file).error(), "cannot read '" + below_file + "': a folder on its path is not a folder");
  // A file that opens but fails to read (the process's own memory at address 0).
  EXPECT_EQ(read_text_file("/proc/self/mem").error(), "cannot read '/proc/self/mem': Input/output error");
}

TEST_F(TextFileTest, UnreadableFile) {
  // Root bypasses permission bits, so the open below would succeed.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string path = temp_.write("secret.dsn", "x");
  ::chmod(path.c_str(), 0);
  EXPECT_EQ(read_text_file(path).error(), "cannot read '" + path + "': permission denied");
}

}  // namespace
}  // namespace corvane
