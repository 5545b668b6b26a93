// corvane-window [--smoke-test]: the desktop window, a program of its own so that the command line
// never loads GTK and WebKit. `corvane` alone and `corvane window` start it; it takes only the
// options `corvane window` has already checked.
#include <cstring>
#include <exception>
#include <iostream>

#include "app/application.h"
#include "desktop/desktop_window.h"

int main(int argc, char** argv) {
  corvane::WindowOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke-test") == 0) {
      options.smoke_test = true;
    } else {
      std::cerr << "usage: corvane window [--smoke-test]\n";
      return 2;
    }
  }
  try {
    corvane::Application app;
    const int code = corvane::run_desktop_window(app, options);
    if (code == corvane::kNoDisplay) {
      std::cerr << "corvane: cannot open the display. Run 'corvane serve --open' to use Corvane in a browser, or "
                   "'corvane --help' for the command line.\n";
      return 2;
    }
    return code;
  } catch (const std::exception& e) {
    std::cerr << "internal error: " << e.what() << "\n";
    return 70;
  }
}
