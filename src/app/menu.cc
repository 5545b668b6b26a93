/*
 * Holds the menu as one constant table, which is both handed out for display and searched when an
 * example is clicked, and turns a clicked id into a file opening, a quit or a navigation event.
 */
#include "app/menu.h"

#include <array>

#include "app/design_opening.h"

namespace corvane {
namespace {

// An example's label is also the name passed to handle_file_open, so rewording a label changes
// which board is requested.
constexpr std::array<MenuItem, 8> kItems = {{
    {"File", "", "Open", "open"},
    {"File", "Examples", "digistump.dsn", "digistump_dsn"},
    {"File", "Examples", "echo.dsn", "echo_dsn"},
    {"File", "Examples", "music.dsn", "music_dsn"},
    {"File", "Examples", "ping.dsn", "ping_dsn"},
    {"File", "Examples", "differential.dsn", "differential_dsn"},
    {"File", "", "Quit", "quit"},
    {"Settings", "", "Settings", "settings"},
}};

}  // namespace

std::span<const MenuItem> menu_items() { return kItems; }

void handle_menu_event(AppState& state, std::string_view id) {
  state.print("menu event: " + std::string(id) + "\n");
  if (id == "open") {
    (void)handle_file_open(state, std::nullopt);
  } else if (id == "quit") {
    state.print("quit event\n");
    state.shell().quit(0);
  } else if (id == "settings") {
    state.print("settings event\n");
    state.emit_string_event("navigate", "settings");
  } else {
    for (const MenuItem& item : kItems) {
      if (item.submenu == "Examples" && item.id == id) {
        (void)handle_file_open(state, item.label);
        // Without this return, a handled example would also print "unexpected menu event".
        return;
      }
    }
    state.print("unexpected menu event\n");
  }
}

}  // namespace corvane
