#include "app/state_replay.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "util/error.h"

namespace corvane {
namespace {

// What an event sets on the page: a later event with the same key replaces it. A "string-event"
// [kind, value] sets the state of kind — for "enable" and "disable", of the button named by value.
// Empty for an event that is not kept: a move to another page than the board's (the settings page
// opened from a menu is that tab's business, not what a new tab should show).
std::string replay_key(std::string_view name, const std::string& payload_json) {
  if (name != "string-event") return std::string(name);
  const nlohmann::json payload = nlohmann::json::parse(payload_json, nullptr, false);
  if (!payload.is_array() || payload.size() != 2 || !payload[0].is_string() || !payload[1].is_string()) {
    return std::string(name);
  }
  const std::string kind = payload[0].get<std::string>();
  if (kind == "enable" || kind == "disable") return "string-event button " + payload[1].get<std::string>();
  if (kind == "navigate" && payload[1].get<std::string>() != "pcb") return {};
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
  std::string key = replay_key(name, payload_json);
  if (!key.empty()) {
    kept_.insert_or_assign(std::move(key), std::pair{next_order_++, KeptEvent{std::string(name), payload_json}});
  }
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
