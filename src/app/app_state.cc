/*
 * Coordinates the back end's threads through condition variables and keeps the session text behind
 * its own lock. A worker sleeps in StepSignal::wait until the generation moves or its stop flag is
 * set. The display permit goes round in a cycle: try_take or wait_take clears it, submitted()
 * dates the cooldown, and run() sets it again, so a taken permit stays taken unless run() is
 * active. Events leave through shell(), which needs set_shell first.
 */
#include "app/app_state.h"

#include <utility>

#include "util/embedded_files.h"
#include "util/error.h"
#include "util/json_writer.h"

namespace corvane {

void StepSignal::wake() {
  {
    std::lock_guard lock(mutex_);
    // Raised under the mutex, so a waiter cannot test the old value and then fall asleep past the
    // notification.
    ++generation_;
  }
  cv_.notify_all();
}

void StepSignal::wait(std::uint64_t& seen, const std::atomic<bool>& stop) {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return generation_ != seen || stop.load(); });
  seen = generation_;
}

std::uint64_t StepSignal::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

bool SubmissionCooldown::wait_take(const std::atomic<bool>& stop) {
  std::unique_lock lock(mutex_);
  bool taken = false;
  permit_cv_.wait(lock, [&] {
    // Stop is tested before the exchange, so a stopped waiter leaves a free permit for others and
    // returns false.
    if (stop.load()) return true;
    taken = permit_.exchange(false);
    return taken;
  });
  return taken;
}

void SubmissionCooldown::submitted() {
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
    last_submission_ = std::chrono::steady_clock::now();
  }
  cooldown_cv_.notify_all();
}

void SubmissionCooldown::release_waiters() {
  // Taking the lock orders this notification after a waiter's check of its stop flag.
  { std::lock_guard lock(mutex_); }
  permit_cv_.notify_all();
}

void SubmissionCooldown::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    cooldown_cv_.wait(lock, [this] { return pending_ || shut_down_; });
    if (shut_down_) return;
    // A submission during the wait moves the end of the cooldown along.
    while (!shut_down_ && std::chrono::steady_clock::now() < last_submission_ + period_) {
      // With a 300 ms period and submissions at 0 and 200 ms, the second wakes this wait and the
      // loop recomputes the end as 500 ms.
      cooldown_cv_.wait_until(lock, last_submission_ + period_);
    }
    if (shut_down_) return;
    // Cleared under the lock that submitted() takes, so a later submission sets it again and gets
    // its own cooldown.
    pending_ = false;
    permit_.store(true, std::memory_order_release);
    permit_cv_.notify_all();
  }
}

void SubmissionCooldown::shut_down() {
  {
    std::lock_guard lock(mutex_);
    shut_down_ = true;
  }
  cooldown_cv_.notify_all();
  permit_cv_.notify_all();
}

AppState::AppState(DiagnosticsSink out, std::chrono::milliseconds cooldown_period)
    : cooldown(cooldown_period), out_(std::move(out)) {}

void AppState::set_shell(Shell* shell) { replay_.attach(shell); }

Shell& AppState::shell() const {
  check_invariant(replay_.attached(), "no application handle");
  return replay_;
}

void AppState::emit_string_event(std::string_view kind, std::string_view value) const {
  JsonWriter json;
  json.begin_array();
  json.value(kind);
  json.value(value);
  json.end_array();
  shell().emit("string-event", json.take());
}

std::optional<std::string> AppState::session_text() const {
  std::lock_guard lock(session_mutex_);
  return session_text_;
}

bool AppState::session_partial() const {
  std::lock_guard lock(session_mutex_);
  // A partial flag stored without a text reads as false.
  return session_text_.has_value() && session_partial_;
}

void AppState::set_session_text(std::optional<std::string> text, bool partial) {
  std::lock_guard lock(session_mutex_);
  session_text_ = std::move(text);
  session_partial_ = partial;
}

std::optional<std::string> AppState::demo_file(std::string_view name) const {
  // The five demonstration boards are compiled into the program (data/demos).
  auto contents = find_embedded_file(name);
  if (!contents) return std::nullopt;
  return std::string(*contents);
}

RunContext AppState::run_context() { return RunContext{&settings, &statistics, &command_level, out_, nullptr, nullptr}; }

}  // namespace corvane
