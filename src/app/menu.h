// The application's menu bar and what a click on each item does.
//
//   File › Open (open), File › Examples › digistump.dsn … differential.dsn (digistump_dsn,
//   echo_dsn, music_dsn, ping_dsn, differential_dsn), File › Quit (quit); Settings › Settings
//   (settings).
//
// The desktop window builds its native menu from this table; the browser mode's interface shows
// the same items in a menu bar of its own and sends their ids with the command `menu`.
#pragma once

#include <span>
#include <string_view>

#include "app/app_state.h"

namespace corvane {

struct MenuItem {
  std::string_view menu;     // "File", "Settings"
  std::string_view submenu;  // "Examples" or empty
  std::string_view label;    // "Open", "echo.dsn", ...
  std::string_view id;       // "open", "echo_dsn", ...
};

// Every item in menu-bar order.
std::span<const MenuItem> menu_items();

// Prints "menu event: ID", then: open → the open-file dialog; an example → that board; quit →
// prints "quit event" and quits the shell with exit code 0; settings → prints "settings event"
// and shows the settings page; anything else → prints "unexpected menu event". The result of
// opening is dropped here: its errors show only in its printed lines.
void handle_menu_event(AppState& state, std::string_view id);

}  // namespace corvane
