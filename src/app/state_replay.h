// What a newly connected page must be told to show what the application shows now: the shell
// every part of the back end emits through forwards each event to the platform's shell and keeps
// the latest event of each kind — the board page once a design was opened ("navigate" "pcb"; a
// move to the settings page is the tab's own), each button's state ("enable" /
// "disable" per button), the run button's label ("start-pause"), the hint, the board picture
// ("submit-pcb-render-model") and the run's progress ("progress"); any other event by its name.
// A browser tab that connects, or a window whose page was reloaded, gets them again, oldest first,
// so that it applies them in the order the first page did.
//
// Thread-safety: emit and replay may run on any thread. One lock orders them: an event emitted
// while a replay runs reaches the platform shell after the replay, so a page that is sent the
// replay and then the live events never sees a state older than the one before.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell.h"

namespace corvane {

struct KeptEvent {
  std::string name;
  std::string payload_json;
  friend bool operator==(const KeptEvent&, const KeptEvent&) = default;
};

class StateReplay final : public Shell {
 public:
  // The platform's shell that events and dialogs go to; nullptr detaches it.
  void attach(Shell* platform) { platform_.store(platform); }
  bool attached() const { return platform_.load() != nullptr; }

  // Shell: forwards to the attached shell. REQUIRES: a shell is attached (InvariantError
  // "no application handle" otherwise).
  void emit(std::string_view name, std::string payload_json) override;
  FileChoice pick_file_to_open() override { return platform().pick_file_to_open(); }
  FileChoice pick_file_to_save(std::string_view filter_name, std::string_view extension,
                               std::string_view suggested_name) override {
    return platform().pick_file_to_save(filter_name, extension, suggested_name);
  }
  void quit(int exit_code) override { platform().quit(exit_code); }

  // Calls `to` with the kept events, in the order of their last emission, holding the lock that
  // every emit takes: the caller queues them for a new page before any later event.
  void replay(const std::function<void(const std::vector<KeptEvent>&)>& to) const;

  // The events kept so far, in replay order.
  std::vector<KeptEvent> kept() const;

 private:
  Shell& platform() const;

  std::atomic<Shell*> platform_{nullptr};
  mutable std::mutex mutex_;
  std::uint64_t next_order_ = 0;
  // By what the event sets (see replay_key in the source), with the order of its last emission.
  std::map<std::string, std::pair<std::uint64_t, KeptEvent>> kept_;
};

}  // namespace corvane
