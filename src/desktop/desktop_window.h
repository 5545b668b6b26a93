// The desktop window: GTK 3 with a native menu bar and a WebKitGTK view that shows the
// interface's built files from the custom URI scheme corvane:// (served out of the program
// itself), carries commands through the script message handler "corvane" with a reply
// (window.webkit.messageHandlers.corvane.postMessage({command, args}) answers a Promise of the
// JSON result), delivers events by evaluating window.__corvaneEvent(name, payload) on the GTK
// main loop, and shows native open and save dialogs.
//
// Thread-safety: everything but emit() runs on the GTK main thread; emit() may be called from any
// thread and only schedules the delivery on the main loop.
#pragma once

#include "app/application.h"

namespace corvane {

struct WindowOptions {
  // After the page has loaded, run one command from the page, print "smoke test: " and the page
  // title and the answer as JSON, and close (exit code 0; 1 when the page or the command failed).
  bool smoke_test = false;
};

// The exit code when no display can be opened.
inline constexpr int kNoDisplay = -1;

// Opens the window on `app` and runs the GTK main loop until the window closes or the user quits.
// Answers the exit code, or kNoDisplay when GTK cannot open a display.
int run_desktop_window(Application& app, const WindowOptions& options);

}  // namespace corvane
