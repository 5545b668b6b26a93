// A folder of a test's own below the test temporary folder, made empty on construction and
// removed with everything in it on destruction. Its name joins the running test's suite and name,
// the process id and `label`, so tests and parallel test processes never share one.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace corvane::test {

class TempFolder {
 public:
  explicit TempFolder(const std::string& label = "") : dir_(std::filesystem::path(::testing::TempDir()) / name(label)) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  // The path of `file` in the folder (nothing is created).
  std::string path(const std::string& file) const { return (dir_ / file).string(); }
  // Writes `bytes` to `file` in the folder, unchanged, and answers its path.
  std::string write(const std::string& file, const std::string& bytes) const {
    std::ofstream(dir_ / file, std::ios::binary) << bytes;
    return path(file);
  }

 private:
  // Letters, digits, '-' and '_' only: parameterised tests' names bring '/'.
  static std::string name(const std::string& label) {
    std::string name = "corvane";
    if (const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
      name += std::string("_") + info->test_suite_name() + "_" + info->name();
    }
    name += "_" + std::to_string(::getpid());
    if (!label.empty()) name += "_" + label;
    std::replace_if(
        name.begin(), name.end(), [](unsigned char c) { return !std::isalnum(c) && c != '-' && c != '_'; }, '_');
    return name;
  }

  std::filesystem::path dir_;
};

}  // namespace corvane::test
