/*
 * Decodes the recorded events from a snapshot, and waits for them under the same lock that emit
 * takes.
 */
#include "testing/fake_shell.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace corvane::test {

std::vector<std::string> FakeShell::string_events() const {
  std::vector<std::string> out;
  for (const RecordedEvent& e : events()) {
    if (e.name != "string-event") continue;
    const nlohmann::json pair = nlohmann::json::parse(e.payload);
    out.push_back(pair.at(0).get<std::string>() + " " + pair.at(1).get<std::string>());
  }
  return out;
}

bool FakeShell::wait_for(const std::function<bool(const RecordedEvent&)>& match, std::size_t count,
                         std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Each wake-up recounts the whole list, so events recorded before the call count too. The match
  // runs with mutex_ held and must not call back into this shell.
  return cv_.wait_for(lock, timeout, [&] {
    return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(), match)) >= count;
  });
}

bool FakeShell::wait_for_string_event(std::string_view kind, std::string_view value, std::size_t count) const {
  // Payloads are compared as text, so the emitter must use the same compact form, such as
  // ["a","b"].
  const std::string payload = nlohmann::json::array({kind, value}).dump();
  return wait_for([&](const RecordedEvent& e) { return e.name == "string-event" && e.payload == payload; }, count);
}

}  // namespace corvane::test
