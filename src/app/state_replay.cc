#include "app/state_replay.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "util/error.h"

namespace corvane {
namespace {

// What an event sets on the page: a later event with the same key replaces it. A "string-event"
// [kind, value] sets the state of kind — for "enable" and "disable", of the button named by value.
std::string replay_key(std::string_view name, const std::string& payload_json) {
  if (name != "string-event") return std::string(name);
  const nlohmann::json payload = nlohmann::json::parse(payload_json, nullptr, false);
  if (!payload.is_array() || payload.size() != 2 || !payload[0].is_string() || !payload[1].is_string()) {
    return std::string(name);
  }
  const std::string kind = payload[0].get<std::string>();
  if (kind == "enable" || kind == "disable") return "string-event button " + payload[1].get<std::string>();
  return "string-event " + kind;
}

}  // namespace

Shell& StateReplay::platform() const {
  Shell* shell = platform_.load();
  check_invariant(shell != nullptr, "no application handle");
  return *shell;
}

void StateReplay::emit(std::string_view name, std::string payload_json) {
  Shell& shell = platform();
  std::lock_guard lock(mutex_);
  kept_.insert_or_assign(replay_key(name, payload_json),
                         std::pair{next_order_++, KeptEvent{std::string(name), payload_json}});
  shell.emit(name, std::move(payload_json));
}

std::vector<KeptEvent> StateReplay::kept() const {
  std::vector<KeptEvent> events;
  replay([&events](const std::vector<KeptEvent>& kept) { events = kept; });
  return events;
}

void StateReplay::replay(const std::function<void(const std::vector<KeptEvent>&)>& to) const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::uint64_t, const KeptEvent*>> ordered;
  ordered.reserve(kept_.size());
  for (const auto& [key, entry] : kept_) ordered.emplace_back(entry.first, &entry.second);
  std::sort(ordered.begin(), ordered.end());
  std::vector<KeptEvent> events;
  events.reserve(ordered.size());
  for (const auto& [order, event] : ordered) events.push_back(*event);
  to(events);
}

}  // namespace corvane
