// The named interface to the settings and statistics: what the get_settings, set_settings and
// get_stats commands and the command line's `--set name=value` call.
//
// Names are matched exactly (whole text, case-sensitive). Each setting has one tag, and a value
// of another tag is refused with "Invalid value type". On top of that, set_settings refuses every
// value outside the setting's range (settings_table.h: the stride from 0.0000305 to 16384, the
// probabilities and the search work share greater than 0 and at most 1, ...), keeping the old
// value, with a message naming the setting and the range it accepts. NaN and infinity are refused
// for every Float setting.
//
// Thread-safe: every read and write is one atomic operation on the given settings (the stride
// under its mutex), so the router sees a change at its next read.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "model/hyperparameters.h"
#include "model/settings_enum.h"
#include "model/stats_enum.h"

namespace corvane {

// The current value of a setting. astar_stride reads back exactly as raw / 65536.
// Fails with "Unknown setting: NAME".
std::expected<SettingsEnum, std::string> get_settings(const Settings& settings, std::string_view setting);

// Writes a setting; visible to the next read. Fails, changing nothing, with
// "Unknown setting: NAME", "Invalid value type", or a range message such as
// "astar_stride must be a number between 0.0000305 and 16384 (got 0)".
// The stride is stored as v × 65536 rounded to nearest (ties to even), plus 1 when odd.
std::expected<void, std::string> set_settings(Settings& settings, std::string_view setting,
                                              const SettingsEnum& value);

// Copies every setting of `from` into `to`: a run's settings, to be changed for one stage only.
void copy_settings(const Settings& from, Settings& to);

// The value of a statistic: Float for total_length and time_elapsed, Usize for num_vias and the
// two path-search counters. Fails with "Unknown stat: NAME".
std::expected<StatsEnum, std::string> get_stats(const Statistics& stats, std::string_view stat);

// Every setting name (in the order of settings_table.h, the settings page's) and the five
// statistic names.
std::span<const std::string_view> setting_names();
std::span<const std::string_view> stat_names();

// Reads "name=value" from the command line, converting the text to the setting's own type:
// true/false for a Bool, a non-negative decimal integer for a Usize, a decimal number for a
// Float. Checks the name and the syntax only; set_settings checks the range.
// Fails with "Expected NAME=VALUE, got 'TEXT'", "Unknown setting: NAME", or
// "NAME expects true or false (got 'TEXT')", "NAME expects a non-negative integer (got 'TEXT')",
// "NAME expects a decimal number (got 'TEXT')".
std::expected<std::pair<std::string, SettingsEnum>, std::string> parse_setting_assignment(std::string_view text);

}  // namespace corvane
