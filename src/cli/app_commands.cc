// corvane serve [--port N] [--open]   the interface in a browser, over HTTP on 127.0.0.1
// corvane window [--smoke-test]       the desktop window (also what `corvane` alone opens)

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/application.h"
#include "cli/cli.h"
#include "cli/subcommands.h"
#include "http/browser_server.h"

extern char** environ;

namespace corvane {
namespace {

// Ends `server` on SIGINT or SIGTERM, so that a Ctrl-C stops the worker cleanly too. The signals
// are blocked in every thread and taken here with sigwait.
class StopOnSignal {
 public:
  explicit StopOnSignal(BrowserServer& server) {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    sigaddset(&signals_, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
    thread_ = std::thread([this, &server] {
      int signal = 0;
      sigwait(&signals_, &signal);
      if (signal != SIGUSR1) server.stop();
    });
  }
  ~StopOnSignal() {
    pthread_kill(thread_.native_handle(), SIGUSR1);
    thread_.join();
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;

 private:
  sigset_t signals_{};
  sigset_t previous_{};
  std::thread thread_;
};

// Opens `url` in the user's browser; tells why not when it cannot.
void open_in_browser(const std::string& url, std::ostream& err) {
  pid_t pid = 0;
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
    err << "corvane serve: could not start xdg-open; open the address above in a browser\n";
  }
}

// The desktop window's program, built beside this one.
constexpr const char* kWindowProgram = "corvane-window";

bool has_display() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
}

}  // namespace

int run_serve(const Subcommand& self, const Arguments& args, std::ostream& out, std::ostream& err) {
  int port = 0;
  const bool open = args.has("--open");
  if (const auto text = args.value("--port")) {
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), port);
    if (ec != std::errc{} || end != text->data() + text->size() || port < 0 || port > 65535) {
      return usage_error(self, fmt::format("--port needs a port number from 0 to 65535, got '{}'", *text), err);
    }
  }
  Application app;
  BrowserServer server(app, random_token());
  if (!server.bind(port)) {
    err << fmt::format("corvane serve: cannot listen on 127.0.0.1:{}\n", port);
    return kExitFailure;
  }
  out << server.url() << "\n" << std::flush;
  if (open) open_in_browser(server.url(), err);
  int code = 0;
  {
    StopOnSignal stop_on_signal(server);
    code = server.run();
  }
  app.shut_down();
  return code;
}

int run_window(const Subcommand&, const Arguments& args, std::ostream&, std::ostream& err) {
  if (!has_display()) {
    err << "corvane: no display to open the window on. Run 'corvane serve --open' to use Corvane in a "
           "browser, or 'corvane --help' for the command line.\n";
    return kExitUsage;
  }
  // The window is a program of its own beside this one: linking GTK and WebKit here would load
  // their ~170 libraries at every start of the command line, a tenth of a second per routed board.
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    err << "corvane: cannot find this program's own directory: " << error.message() << "\n";
    return kExitFailure;
  }
  const std::string program = (self.parent_path() / kWindowProgram).string();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  std::string smoke = "--smoke-test";
  if (args.has("--smoke-test")) argv.push_back(smoke.data());
  argv.push_back(nullptr);
  err.flush();
  execv(program.c_str(), argv.data());
  err << "corvane: cannot start the desktop window '" << program << "': " << std::strerror(errno)
      << ". Run 'corvane serve --open' to use Corvane in a browser.\n";
  return kExitFailure;
}

}  // namespace corvane
