// A recording shell for tests: keeps every emitted event in order, answers the file dialogs from
// a script, records quit, and lets a test wait (with a time-out) until an event has arrived.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/shell.h"

namespace corvane::test {

struct RecordedEvent {
  std::string name;
  std::string payload;
  friend bool operator==(const RecordedEvent&, const RecordedEvent&) = default;
};

class FakeShell : public Shell {
 public:
  void emit(std::string_view name, std::string payload_json) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(name), std::move(payload_json)});
    }
    cv_.notify_all();
  }
  FileChoice pick_file_to_open() override { return next_answer(open_answers); }
  FileChoice pick_file_to_save(std::string_view filter_name, std::string_view extension,
                               std::string_view suggested_name) override {
    std::lock_guard lock(mutex_);
    save_filters.emplace_back(std::string(filter_name), std::string(extension));
    save_names.emplace_back(suggested_name);
    if (save_answers.empty()) return FileChoice::none();
    FileChoice answer = save_answers.front();
    save_answers.pop_front();
    return answer;
  }
  void quit(int exit_code) override {
    std::lock_guard lock(mutex_);
    quit_code = exit_code;
  }

  // A snapshot of every event so far.
  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The string events [kind, value] as "kind value", in order.
  std::vector<std::string> string_events() const;
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }
  // Waits until `count` events satisfy `match`; false after `timeout`.
  bool wait_for(const std::function<bool(const RecordedEvent&)>& match, std::size_t count = 1,
                std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
  // Waits for the string event [kind, value].
  bool wait_for_string_event(std::string_view kind, std::string_view value, std::size_t count = 1) const;

  std::deque<FileChoice> open_answers;  // answered in turn; none when empty
  std::deque<FileChoice> save_answers;
  std::vector<std::pair<std::string, std::string>> save_filters;
  std::vector<std::string> save_names;  // the names the save dialogs offered
  std::optional<int> quit_code;

 private:
  FileChoice next_answer(std::deque<FileChoice>& answers) {
    std::lock_guard lock(mutex_);
    if (answers.empty()) return FileChoice::none();
    FileChoice answer = answers.front();
    answers.pop_front();
    return answer;
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<RecordedEvent> events_;
};

}  // namespace corvane::test
