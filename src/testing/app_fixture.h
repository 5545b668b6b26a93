// An Application on a recording shell, with its printed lines captured and a short cooldown, for
// the tests of the back end. Each test gets a fresh one.
#pragma once

#include <chrono>
#include <mutex>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/application.h"
#include "testing/fake_shell.h"
#include "testing/temp_folder.h"

namespace corvane::test {

class AppFixture : public ::testing::Test {
 protected:
  explicit AppFixture(std::chrono::milliseconds cooldown = std::chrono::milliseconds(30))
      : app_([this](std::string_view t) { append(t); }, cooldown) {
    app_.attach(shell_);
  }

  std::string printed() {
    std::lock_guard lock(printed_mutex_);
    return printed_;
  }
  void clear_printed() {
    std::lock_guard lock(printed_mutex_);
    printed_.clear();
  }
  // Runs a command; a refused command fails the test.
  std::string command(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
    auto result = app_.command(name, args);
    EXPECT_TRUE(result.has_value()) << name << ": " << (result ? "" : result.error().message);
    return result ? *result : std::string();
  }
  // Writes `text` to a file of this test and answers its path.
  std::string write_temp(const std::string& name, const std::string& text) { return temp_.write(name, text); }

  TempFolder temp_;
  std::mutex printed_mutex_;
  std::string printed_;
  FakeShell shell_;
  Application app_;  // last: stopped before the shell and the captured lines go away

 private:
  void append(std::string_view text) {
    std::lock_guard lock(printed_mutex_);
    printed_ += text;
  }
};

}  // namespace corvane::test
