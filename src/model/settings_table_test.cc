// The files made from the settings table: the interface's field list and the README's table.
// Each is compared with what the table makes now; with CORVANE_WRITE_SETTINGS=1 the test writes
// them instead (then review the difference and commit it).
#include "model/settings_table.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace corvane {
namespace {

// Both generated files are located from this build-time path, so the result does not depend on the
// directory the tests are started in.
const std::filesystem::path kSource = CORVANE_SOURCE_DIR;
constexpr std::string_view kWriteVariable = "CORVANE_WRITE_SETTINGS";
// The README is searched for this exact text, final newline included, when comparing and when
// writing alike. If a marker is reworded here, the README's copy must be changed by hand, or the
// search for it fails before anything is written.
constexpr std::string_view kReadmeBegin =
    "<!-- Written from src/model/settings_table.h (CORVANE_WRITE_SETTINGS=1 corvane_tests "
    "--gtest_filter='SettingsTable.*'); edit the table, not this. -->\n";
constexpr std::string_view kReadmeEnd = "<!-- End of the settings table. -->\n";

// The result serves as the row's kind, as the key inside each default and as the README's type. A
// Stride goes out as Float, so its even raw value stays the router's concern.
std::string_view kind_name(SettingKind kind) {
  switch (kind) {
    case SettingKind::Bool: return "Bool";
    case SettingKind::Usize: return "Usize";
    case SettingKind::Float:
    case SettingKind::Stride: return "Float";
  }
  return "Float";
}

// A double is formatted as the shortest text that reads back to the same value, so 0.04 stays
// 0.04.
std::string default_text(const SettingDecl& s) {
  switch (s.kind) {
    case SettingKind::Bool: return s.default_value != 0.0 ? "true" : "false";
    case SettingKind::Usize: return fmt::format("{}", static_cast<std::size_t>(s.default_value));
    case SettingKind::Float:
    case SettingKind::Stride: return fmt::format("{}", s.default_value);
  }
  return "";
}

// Escapes only quotes and backslashes (it's becomes 'it\'s'). Table texts must therefore stay on
// one line, as a raw line break would end the literal early.
std::string ts_string(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string ui_fields() {
  std::string out =
      "// The settings page's fields, in the order they are loaded and sent, and the settings' defaults\n"
      "// (the fake back end's). Written from the router's settings table, src/model/settings_table.h, by\n"
      "// `CORVANE_WRITE_SETTINGS=1 build/default/corvane_tests --gtest_filter='SettingsTable.*'`, which\n"
      "// otherwise fails when this file differs from the table: edit the table, not this file.\n"
      "\n"
      "import type { SettingsEnum } from './settings_enum';\n"
      "import type { SettingRow } from './settings_table';\n"
      "\n"
      "export const SETTINGS_TABLE: readonly SettingRow[] = [\n";
  for (const SettingDecl& s : kSettingDecls) {
    out += fmt::format("  {{ section: {}, label: {}, setting: {}, kind: '{}'", ts_string(s.section), ts_string(s.label),
                       ts_string(s.name), kind_name(s.kind));
    // An empty text leaves the property out instead of writing an empty string:
    // astar_max_expansions gets min and hint but no step.
    if (!s.min.empty()) out += fmt::format(", min: {}", ts_string(s.min));
    if (!s.step.empty()) out += fmt::format(", step: {}", ts_string(s.step));
    if (!s.hint.empty()) out += fmt::format(", hint: {}", ts_string(s.hint));
    out += " },\n";
  }
  out += "];\n\nexport const SETTING_DEFAULTS: Readonly<Record<string, SettingsEnum>> = {\n";
  for (const SettingDecl& s : kSettingDecls) {
    // The name is written unquoted as a property key, giving for example rip_up_stage: { Bool:
    // true }.
    out += fmt::format("  {}: {{ {}: {} }},\n", s.name, kind_name(s.kind), default_text(s));
  }
  return out + "};\n";
}

std::string readme_table() {
  std::string out = std::string(kReadmeBegin);
  out += "| Setting | Type | Default | Accepts | Settings page | What it does |\n";
  out += "|---|---|---|---|---|---|\n";
  for (const SettingDecl& s : kSettingDecls) {
    std::string accepts(s.wanted);
    // The fallback wording relies on settings without a range being Bool or Usize, as they are in
    // the table now.
    if (accepts.empty()) accepts = s.kind == SettingKind::Bool ? "true or false" : "any whole number";
    // Cells are not escaped, so a vertical bar in a table text would split its row.
    out += fmt::format("| `{}` | {} | {} | {} | {} › {} | {} |\n", s.name, kind_name(s.kind), default_text(s), accepts,
                       s.section, s.label, s.help);
  }
  return out + std::string(kReadmeEnd);
}

// Binary mode keeps line endings as they are, so the comparison is byte for byte. A file that
// can't be opened reads as empty text.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Only the variable's presence counts, whatever its value. The copy into a string supplies the
// terminator getenv needs, which a string_view does not promise.
bool writing() { return std::getenv(std::string(kWriteVariable).c_str()) != nullptr; }

TEST(SettingsTable, InterfaceFieldsAreWrittenFromTheTable) {
  const std::filesystem::path path = kSource / "ui/src/settings_fields.ts";
  // The comparison still runs after writing and reads from disk, so a failed write shows up as a
  // difference.
  if (writing()) write_file(path, ui_fields());
  EXPECT_EQ(read_file(path), ui_fields()) << path << " differs from the settings table; set " << kWriteVariable
                                          << "=1 to write it";
}

TEST(SettingsTable, ReadmeTableIsWrittenFromTheTable) {
  const std::filesystem::path path = kSource / "README.md";
  std::string readme = read_file(path);
  const std::size_t begin = readme.find(kReadmeBegin);
  const std::size_t end = readme.find(kReadmeEnd);
  // These assertions end the test before the offsets are used: a missing or misplaced marker would
  // make the arithmetic below meaningless, and writing would damage the README.
  ASSERT_NE(begin, std::string::npos) << "README.md has no settings table";
  ASSERT_NE(end, std::string::npos) << "README.md's settings table has no end";
  ASSERT_LT(begin, end);
  // The replaced span takes in both markers because readme_table() emits both. The text around
  // them is kept, and the next run finds them again.
  const std::size_t stop = end + kReadmeEnd.size();
  if (writing()) {
    readme.replace(begin, stop - begin, readme_table());
    write_file(path, readme);
    return;
  }
  EXPECT_EQ(readme.substr(begin, stop - begin), readme_table())
      << "README.md's settings table differs from the settings table; set " << kWriteVariable << "=1 to write it";
}

TEST(SettingsTable, NamesAreUniqueAndEveryRangeFitsItsDefault) {
  for (std::size_t i = 0; i < std::size(kSettingDecls); ++i) {
    const SettingDecl& s = kSettingDecls[i];
    // Comparing with earlier entries only covers each pair once and never a setting with itself.
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(kSettingDecls[j].name, s.name);
    EXPECT_TRUE(s.range.accepts(s.default_value)) << s.name;
    // A refusal needs its words; a setting without a range has none to give.
    EXPECT_EQ(s.wanted.empty(), s.range.any()) << s.name;
    EXPECT_FALSE(s.label.empty() || s.help.empty()) << s.name;
  }
}

// The number a field's text starts with (NaN when it starts with none).
double leading_number(std::string_view text) {
  // from_chars leaves v untouched when it finds no number, and NaN equals nothing, so a missing
  // number fails the comparisons below. Text after the number is ignored: "0.04 (of the work
  // budget)" gives 0.04.
  double v = std::numeric_limits<double>::quiet_NaN();
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

// The least value the back end takes, as the field's minimum must give it.
double least_accepted(const SettingDecl& s) {
  // An unrestricted range starts at minus infinity, which a whole number can't reach, so its least
  // value becomes 0; at_least(1) stays 1.
  const double low = s.kind == SettingKind::Usize ? std::max(s.range.low, 0.0) : s.range.low;
  if (!s.range.low_open) return low;
  // With an open bound the first step above it counts: above_up_to(0, 1) with step "0.01" gives
  // 0.01. A Float with an open bound thus needs a numeric step, since "any" or an empty one gives
  // NaN.
  return low + (s.kind == SettingKind::Usize ? 1.0 : leading_number(s.step));
}

// The settings page offers what set_settings takes: a field's minimum is the least value it
// accepts, and its hint names the default ("Recommended: D…" or "D: …").
TEST(SettingsTable, FieldsOfferWhatTheBackEndAcceptsAndHintTheDefault) {
  constexpr std::string_view kRecommended = "Recommended: ";
  for (const SettingDecl& s : kSettingDecls) {
    if (s.kind == SettingKind::Bool) {
      EXPECT_TRUE(s.min.empty() && s.step.empty() && s.hint.empty()) << s.name;
      continue;
    }
    // Exact equality works because the field's text and the table's literal round to the same
    // double, and adding a step to an open bound of 0 does not round.
    EXPECT_EQ(leading_number(s.min), least_accepted(s)) << s.name << " min " << s.min;
    std::string_view hint = s.hint;
    // Hints such as "0: off" already start with their number; the others need the prefix removed
    // first.
    if (hint.starts_with(kRecommended)) hint.remove_prefix(kRecommended.size());
    EXPECT_EQ(leading_number(hint), s.default_value) << s.name << " hint " << s.hint;
  }
}

}  // namespace
}  // namespace corvane
