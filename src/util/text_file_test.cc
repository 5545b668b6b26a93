#include "util/text_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("corvane_text_file_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  fs::path dir_;
};

TEST_F(TextFileTest, ReadsTheBytesUnchanged) {
  const std::string bytes = std::string("(pcb\r\n  \"x\")\n\xff\0end", 19);
  EXPECT_EQ(read_text_file(Write("a.dsn", bytes)), bytes);
  EXPECT_EQ(read_text_file(Write("empty.dsn", "")), "");
}

TEST_F(TextFileTest, FailuresNameThePath) {
  const std::string missing = (dir_ / "missing.dsn").string();
  EXPECT_EQ(read_text_file(missing).error(), "cannot read '" + missing + "': no such file");
  EXPECT_EQ(read_text_file(dir_.string()).error(), "cannot read '" + dir_.string() + "': it is a directory, not a file");
  const std::string below_file = Write("f", "x") + "/x.dsn";
  EXPECT_EQ(read_text_file(below_file).error(), "cannot read '" + below_file + "': a folder on its path is not a folder");
  // A file that opens but fails to read (the process's own memory at address 0).
  EXPECT_EQ(read_text_file("/proc/self/mem").error(), "cannot read '/proc/self/mem': Input/output error");
}

TEST_F(TextFileTest, UnreadableFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string path = Write("secret.dsn", "x");
  ::chmod(path.c_str(), 0);
  EXPECT_EQ(read_text_file(path).error(), "cannot read '" + path + "': permission denied");
}

}  // namespace
}  // namespace corvane
