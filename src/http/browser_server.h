// Browser mode: the interface and its commands over HTTP on the loopback interface, for machines
// where the desktop window is not wanted or not possible.
//
// Contract (scripts and tests rely on it):
//   - listens on 127.0.0.1 only; url() is http://127.0.0.1:PORT/?token=TOKEN with a random
//     per-run token;
//   - the interface's files are served without the token; every /api/ route needs it;
//   - POST /api/commands/NAME, JSON arguments as the body, token in X-Corvane-Token: 200 with the
//     command's JSON result; 401 without or with a wrong token; 403 when Host is not this
//     address and port or Origin is foreign; 404 for an unknown command; 400 for arguments of the
//     wrong shape; 422 (body {"error": TEXT}) for a command's own error; 413 for a body over
//     kMaxBodyBytes;
//   - GET /api/events?token=TOKEN: one Server-Sent Events stream, each event as "event: NAME"
//     and "data: JSON"; a new stream starts with the events of what the application shows now
//     (app/state_replay.h), so a new or reloaded tab shows the current page, buttons, hint,
//     board picture and progress;
//   - POST /api/open (the design text as the body, X-Corvane-Name: the file name, percent-encoded;
//     or a multipart form whose part "file", else its first part with a file name, is the design,
//     named by that part when X-Corvane-Name is absent): an upload opened as if picked in the
//     dialog, answered with the open_file result ({"Ok":null} or {"Err":...}); 400 for a form
//     without a file part, 415 for a form-encoded body (application/x-www-form-urlencoded);
//   - GET /api/session?token=TOKEN: the session text as a download named after the open design
//     (http/file_name_header.h); 404 with "No SES content to save" when there is none.
// The open and save dialogs answer "nothing" in this mode (the interface uploads and downloads
// instead); quit stops the server.
//
// Thread-safety: requests are served by a pool of threads; commands run one at a time (the
// Application serialises them). emit() only queues the event for each open stream, so a slow or
// closed browser tab never blocks the worker or the cooldown thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/shell.h"

namespace corvane {

// The largest request body: far above any design a PCB editor exports.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{32} << 20;

// A fresh random token: 32 hex digits from the system's random source.
std::string random_token();

class BrowserServer : public Shell {
 public:
  // REQUIRES: `app` outlives the server; the server attaches itself as the app's shell.
  BrowserServer(Application& app, std::string token);
  ~BrowserServer() override;
  BrowserServer(const BrowserServer&) = delete;
  BrowserServer& operator=(const BrowserServer&) = delete;

  // Binds 127.0.0.1:`port` (0: a free port). Answers the port, or nothing when it is taken.
  std::optional<int> bind(int port);
  // Serves until stop() or quit(); returns the exit code passed to quit (0 after stop()).
  int run();
  void stop();

  std::string url() const;
  const std::string& token() const { return token_; }

  // Shell
  void emit(std::string_view name, std::string payload_json) override;
  FileChoice pick_file_to_open() override { return FileChoice::none(); }
  FileChoice pick_file_to_save(std::string_view, std::string_view, std::string_view) override { return FileChoice::none(); }
  void quit(int exit_code) override;

 private:
  struct Subscriber;
  class Impl;

  // The constructor's phases: the server's limits, the checks every request passes first, then
  // one route (or group of routes) each.
  void set_connection_limits();
  void guard_requests();
  void serve_commands();      // POST /api/commands/NAME
  void serve_uploads();       // POST /api/open
  void serve_session();       // GET /api/session
  void serve_events();        // GET /api/events
  void serve_interface_files();  // every other GET: the interface's files

  Application& app_;
  std::string token_;
  int port_ = 0;
  std::atomic<int> exit_code_{0};
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane
