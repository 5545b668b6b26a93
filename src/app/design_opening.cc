/*
 * Gets a design's text from a demonstration board, the open dialog or an upload, and passes it to
 * start_worker. That shared path ends the previous worker, resets the command level and the
 * buttons, and starts a thread on the new text. worker_mutex is held from stopping the old worker
 * until the new record is stored. A failure to get or decode the text returns before that, so a
 * running worker is left alone.
 */
#include "app/design_opening.h"

#include <utility>

#include <fmt/format.h>

#include "app/worker.h"
#include "util/text_file.h"
#include "util/unicode.h"

namespace corvane {
namespace {

constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";

// Ends the worker in the slot. REQUIRES: the caller holds state.worker_mutex.
void stop_and_join(AppState& state) {
  if (!state.worker) return;
  // The flag comes before the wake-ups and these before the join: a worker woken with the flag
  // clear could wait again, and one left waiting would block join().
  state.worker->stop->store(true);
  // Release a worker waiting for the user or for the display permit.
  state.step_signal.wake();
  state.cooldown.release_waiters();
  if (state.worker->thread.joinable()) state.worker->thread.join();
  state.worker.reset();
}

// Steps 3 onwards of opening: navigation, the worker swap, the buttons.
MyResult start_worker(AppState& state, std::string path, std::string text) {
  // Sent before the old worker is joined, so that worker's last events can still follow this one.
  state.emit_string_event("navigate", "pcb");
  state.print("Emitted string-event with payload: navigate pcb\n");

  std::lock_guard lock(state.worker_mutex);
  stop_and_join(state);
  // The thread gets its own copy of this pointer, so the flag outlives the record if need be.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  state.print("Starting an algorithm thread\n");
  // Step commands from now on count for this worker, even before it waits.
  const std::uint64_t seen = state.step_signal.generation();
  state.command_level.store(0);
  state.print("Initializing buttons\n");
  state.emit_string_event("start-pause", "pause");
  state.emit_string_event("disable", "step-in");
  state.emit_string_event("enable", "step-over");
  state.print("At the middle of initializing buttons\n");
  state.emit_string_event("enable", "step-out");
  state.print("Finished initializing buttons\n");
  // The worker starts last, so that the buttons' events always precede its own.
  std::thread thread(run_algorithm_worker, std::ref(state), path, std::move(text), stop, seen);
  // path is moved only now, after the thread has been given its copy.
  state.worker = WorkerRecord{std::move(path), stop, std::move(thread)};
  return {};
}

}  // namespace

MyResult handle_file_open(AppState& state, std::optional<std::string_view> demo) {
  state.print("open event\n");
  if (demo) {
    std::optional<std::string> text = state.demo_file(*demo);
    if (!text) return std::unexpected(std::string("Demo file not found"));
    return start_worker(state, std::string(*demo), std::move(*text));
  }
  const FileChoice choice = state.shell().pick_file_to_open();
  switch (choice.kind) {
    case FileChoice::Kind::None:
      state.print("No file selected\n");
      return std::unexpected(std::string("No file selected"));
    case FileChoice::Kind::Url:
      state.print("URL files are not supported\n");
      return std::unexpected(std::string("URL files are not supported"));
    case FileChoice::Kind::Path:
      break;
  }
  std::expected<std::string, std::string> text = read_text_file(choice.value);
  // An unreadable file keeps its own error, as the check runs only on text that was read. Invalid
  // UTF-8 is turned into the same kind of error, so the block below reports both.
  if (text && find_invalid_utf8(*text)) text = std::unexpected(std::string(kInvalidUtf8));
  if (!text) {
    const std::string message = "Failed to read file: " + text.error();
    state.print(message + "\n");
    return std::unexpected(message);
  }
  return start_worker(state, choice.value, std::move(*text));
}

MyResult open_design_text(AppState& state, std::string path, std::string text) {
  state.print("open event\n");
  if (find_invalid_utf8(text)) {
    const std::string message = fmt::format("Failed to read file: {}", kInvalidUtf8);
    state.print(message + "\n");
    return std::unexpected(message);
  }
  return start_worker(state, std::move(path), std::move(text));
}

void stop_worker(AppState& state) {
  std::lock_guard lock(state.worker_mutex);
  stop_and_join(state);
}

}  // namespace corvane
