/*
 * Tests the parser on a small made-up subcommand, then the help of the real ones. The first three
 * tests call parse_arguments, usage_error and asks_for_help directly with kCommand. The last goes
 * through run_cli for each entry of subcommands() and compares the printed help with the tables it
 * is built from.
 */
#include "cli/arguments.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli.h"
#include "model/settings_table.h"

namespace corvane {
namespace {

// Fills the run function that a Subcommand needs; the tests that use kCommand only parse and never
// call it.
int no_run(const Subcommand&, const Arguments&, std::ostream&, std::ostream&) { return kExitOk; }

constexpr PositionalSpec kArguments[] = {{"FILE", true, "a file"}, {"NET", true, "a net"}, {"INDEX", false, "an index"}};
// One option with a value and no short name, one with both, and one flag: the three shapes the
// parser treats differently.
constexpr OptionSpec kOptions[] = {
    {"--set", "", "NAME=VALUE", "a setting", "none"},
    {"--output", "-o", "FILE", "where", "beside the input"},
    {"--json", "", "", "as JSON", "off"},
};
constexpr Subcommand kCommand{"try", "FILE NET [INDEX] [--set NAME=VALUE]... [-o FILE] [--json]", "a test", kArguments,
                              kOptions, no_run};

TEST(Arguments, ReadsOptionsAndPositionalsInAnyOrder) {
  // "-o" takes "-out" as its value although it starts with a dash, and "--set=b=2" is split at its
  // first '='. That leaves "f.dsn", "GND" and "-" for FILE, NET and INDEX.
  const std::vector<std::string_view> words = {"--set", "a=1", "f.dsn", "-o", "-out", "GND", "--set=b=2", "--json", "-"};
  const auto parsed = parse_arguments(kCommand, words);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->positionals().size(), 3u);
  EXPECT_EQ(parsed->positionals()[0], "f.dsn");
  EXPECT_EQ(parsed->positionals()[1], "GND");
  EXPECT_EQ(parsed->positionals()[2], "-");  // a lone dash is a word, not an option
  EXPECT_EQ(parsed->values("--set"), (std::vector<std::string_view>{"a=1", "b=2"}));
  EXPECT_EQ(parsed->value("--set"), "b=2");
  EXPECT_EQ(parsed->value("--output"), "-out");  // the short name, its value whatever it looks like
  EXPECT_TRUE(parsed->has("--json"));
  // The flag is present with an empty value, so the optional can be dereferenced and has size 0.
  EXPECT_FALSE(parsed->value("--json")->size());
  EXPECT_FALSE(parse_arguments(kCommand, std::vector<std::string_view>{"f", "n"})->has("--json"));
}

TEST(Arguments, RefusesWhatItCannotRead) {
  struct Case {
    std::vector<std::string_view> words;
    const char* message;
  };
  // The option cases supply FILE and NET, so the option is all that is wrong with them. The
  // messages use the declared long name, as "-o" shows, and leave out the value of an unknown
  // option. With no words at all, only the first missing argument is named.
  const Case cases[] = {
      {{"f", "n", "--fast"}, "unknown option '--fast'"},
      {{"f", "n", "--fast=1"}, "unknown option '--fast'"},
      {{"f", "n", "-x"}, "unknown option '-x'"},
      {{"f", "n", "--set"}, "--set needs a value"},
      {{"f", "n", "-o"}, "--output needs a value"},
      {{"f", "n", "--json=yes"}, "--json takes no value"},
      {{"f", "n", "1", "2"}, "unexpected argument '2'"},
      {{"f"}, "missing NET"},
      {{}, "missing FILE"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_arguments(kCommand, c.words);
    ASSERT_FALSE(parsed) << c.message;
    EXPECT_EQ(parsed.error(), c.message);
  }
  std::ostringstream err;
  EXPECT_EQ(usage_error(kCommand, "missing NET", err), kExitUsage);
  EXPECT_EQ(err.str(), "corvane try: missing NET\nusage: corvane try FILE NET [INDEX] [--set NAME=VALUE]... [-o FILE] [--json]\n");
}

TEST(Arguments, HelpIsAskedForByAWordOfItsOwnOnly) {
  using Words = std::vector<std::string_view>;
  EXPECT_TRUE(asks_for_help(kCommand, Words{"--help"}));
  // "--json" is a flag, so the word after it is not skipped as a value and "-h" is still seen.
  EXPECT_TRUE(asks_for_help(kCommand, Words{"f", "--json", "-h"}));
  EXPECT_FALSE(asks_for_help(kCommand, Words{"-o", "--help"}));  // a file named --help
  EXPECT_FALSE(asks_for_help(kCommand, Words{"f", "n"}));
}

// Every subcommand's --help exits 0 and names each of its arguments and options with its default;
// the ones that take --set list every setting with its default.
TEST(Arguments, EverySubcommandExplainsEveryOption) {
  // Walks the real table, so a newly added subcommand is covered without a change here.
  for (const Subcommand& s : subcommands()) {
    std::ostringstream out, err;
    const std::vector<std::string_view> args = {s.name, "--help"};
    ASSERT_EQ(run_cli(args, out, err), kExitOk) << s.name;
    const std::string help = out.str();
    EXPECT_EQ(err.str(), "");
    EXPECT_TRUE(help.starts_with(usage_line(s) + std::string(s.help) + "\n")) << help;
    for (const PositionalSpec& p : s.positionals) EXPECT_NE(help.find(p.name), std::string::npos) << s.name << " " << p.name;
    // The usage line near the top names options too, so the search for their rows has to begin
    // after this heading.
    const std::size_t options_at = help.find("\noptions:\n");
    ASSERT_NE(options_at, std::string::npos) << help;
    for (const OptionSpec& o : s.options) {
      // The trailing space keeps a name from matching a longer one that begins with it. A space
      // follows in each row, either before the value's name or as column padding.
      const std::size_t at = help.find(std::string(o.name) + " ", options_at);
      ASSERT_NE(at, std::string::npos) << s.name << " " << o.name;
      // Runs from the option's name to the end of that row, so the default has to stand on the
      // same line as the name.
      const std::string line = help.substr(at, help.find('\n', at) - at);
      EXPECT_TRUE(line.ends_with(" (default: " + std::string(o.default_text) + ")")) << line;
    }
    const bool takes_settings = help.find("--set NAME=VALUE") != std::string::npos;
    for (const SettingDecl& setting : kSettingDecls) {
      // Comparing the two truth values checks both directions: settings are listed when the
      // subcommand takes "--set", and are absent when it does not. The newline and indent tie the
      // match to the start of a row.
      EXPECT_EQ(help.find("\n  " + std::string(setting.name) + " ") != std::string::npos, takes_settings)
          << s.name << " " << setting.name;
    }
  }
  std::ostringstream out, err;
  const std::vector<std::string_view> route_help = {"route", "--help"};
  ASSERT_EQ(run_cli(route_help, out, err), kExitOk);
  // The loop compares the help with the tables behind it; these literals pin the finished text,
  // with the short name first and the number 200000 written out in full.
  EXPECT_NE(out.str().find("\n  -o, --output OUTPUT.ses"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("  work_budget "), std::string::npos);
  EXPECT_NE(out.str().find("(default: 200000)\n"), std::string::npos);
}

}  // namespace
}  // namespace corvane
