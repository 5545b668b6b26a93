/*
 * Reads a subcommand's words against its declared tables and builds its help and error texts from
 * those same tables. parse_arguments resolves each word through find_option and records options
 * under their long names, which is what the Arguments lookups compare with. asks_for_help scans
 * the raw words separately, so help can be recognised on a line that parse_arguments would refuse.
 */
#include "cli/arguments.h"

#include <algorithm>
#include <ostream>

#include <fmt/format.h>

#include "cli/cli.h"
#include "model/settings_table.h"

namespace corvane {
namespace {

// asks_for_help matches these two directly, not through an OptionSpec, and help_text adds their
// row by hand.
constexpr std::string_view kHelpName = "--help";
constexpr std::string_view kHelpShortName = "-h";

const OptionSpec* find_option(const Subcommand& subcommand, std::string_view word) {
  for (const OptionSpec& o : subcommand.options) {
    // Without the test for an empty short name, an empty word would match the first option that
    // has none.
    if (o.name == word || (!o.short_name.empty() && o.short_name == word)) return &o;
  }
  return nullptr;
}

// A lone "-" is an ordinary word, but "-5" counts as an option.
bool is_option_word(std::string_view word) { return word.starts_with("-") && word.size() > 1; }

// Gives "-o, --output FILE" or just "--json". help_text both measures and prints this text, which
// keeps its columns aligned.
std::string option_words(const OptionSpec& o) {
  std::string words = o.short_name.empty() ? std::string(o.name) : fmt::format("{}, {}", o.short_name, o.name);
  if (!o.value_name.empty()) words += fmt::format(" {}", o.value_name);
  return words;
}

// A setting's default as --set takes it.
std::string setting_default(const SettingDecl& s) {
  // Every default is stored as a number, so a Bool is turned into a word and a Usize is cast to
  // print as a whole number.
  switch (s.kind) {
    case SettingKind::Bool: return s.default_value != 0.0 ? "true" : "false";
    case SettingKind::Usize: return fmt::format("{}", static_cast<std::size_t>(s.default_value));
    case SettingKind::Float:
    case SettingKind::Stride: break;
  }
  return fmt::format("{}", s.default_value);
}

}  // namespace

// Takes the long name only: after "-o x", has("-o") is false and has("--output") is true.
bool Arguments::has(std::string_view option) const {
  return std::ranges::any_of(options_, [&](const auto& o) { return o.first == option; });
}

std::optional<std::string_view> Arguments::value(std::string_view option) const {
  // A flag that was given yields an empty view, not an empty optional.
  std::optional<std::string_view> last;
  for (const auto& [name, value] : options_) {
    if (name == option) last = value;
  }
  return last;
}

std::vector<std::string_view> Arguments::values(std::string_view option) const {
  std::vector<std::string_view> all;
  for (const auto& [name, value] : options_) {
    if (name == option) all.push_back(value);
  }
  return all;
}

std::expected<Arguments, std::string> parse_arguments(const Subcommand& subcommand,
                                                      std::span<const std::string_view> args) {
  // The result holds views into `args` and into the subcommand's tables, so both must outlive it.
  Arguments parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view word = args[i];
    if (!is_option_word(word)) {
      if (parsed.positionals_.size() >= subcommand.positionals.size()) {
        return std::unexpected(fmt::format("unexpected argument '{}'", word));
      }
      parsed.positionals_.push_back(word);
      continue;
    }
    // "--name=value" carries its value in the same word.
    const std::size_t eq = word.starts_with("--") ? word.find('=') : std::string_view::npos;
    // Splits at the first '=' only: "--set=a=1" gives the name "--set" and the value "a=1". Words
    // with a single dash are not split, so "-o=x" is looked up whole. Without '=', substr up to
    // npos is the entire word.
    const std::string_view name = word.substr(0, eq);
    const OptionSpec* option = find_option(subcommand, name);
    if (option == nullptr) return std::unexpected(fmt::format("unknown option '{}'", name));
    if (option->value_name.empty()) {
      if (eq != std::string_view::npos) return std::unexpected(fmt::format("{} takes no value", option->name));
      parsed.options_.emplace_back(option->name, std::string_view());
    } else if (eq != std::string_view::npos) {
      // "--output=" is accepted and records an empty value.
      parsed.options_.emplace_back(option->name, word.substr(eq + 1));
    } else if (i + 1 < args.size()) {
      // Advancing `i` here consumes the value, so the loop does not read it again as an option or
      // positional.
      parsed.options_.emplace_back(option->name, args[++i]);
    } else {
      return std::unexpected(fmt::format("{} needs a value", option->name));
    }
  }
  // Starts at the first position left unfilled, so the earliest missing argument is the one named.
  for (std::size_t i = parsed.positionals_.size(); i < subcommand.positionals.size(); ++i) {
    if (subcommand.positionals[i].required) {
      return std::unexpected(fmt::format("missing {}", subcommand.positionals[i].name));
    }
  }
  return parsed;
}

bool asks_for_help(const Subcommand& subcommand, std::span<const std::string_view> args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == kHelpName || args[i] == kHelpShortName) return true;
    const OptionSpec* option = find_option(subcommand, args[i]);
    // Skipping the value keeps "-o --help" from asking for help. "--output=x" does not match
    // find_option and skips nothing, which is right since its value is in the same word.
    if (option != nullptr && !option->value_name.empty()) ++i;  // its value, whatever it says
  }
  return false;
}

std::string usage_line(const Subcommand& subcommand) {
  return fmt::format("usage: corvane {} {}\n", subcommand.name, subcommand.usage);
}

std::string help_text(const Subcommand& subcommand) {
  std::string text = usage_line(subcommand) + fmt::format("{}\n", subcommand.help);
  // One width serves both the arguments and the options, starting from the help row, which is
  // printed for every subcommand.
  std::size_t width = std::string_view("-h, --help").size();
  for (const PositionalSpec& p : subcommand.positionals) width = std::max(width, p.name.size());
  for (const OptionSpec& o : subcommand.options) width = std::max(width, option_words(o).size());
  if (!subcommand.positionals.empty()) {
    text += "\narguments:\n";
    for (const PositionalSpec& p : subcommand.positionals) {
      text += fmt::format("  {:<{}}  {}{}\n", p.name, width, p.help, p.required ? "" : " (optional)");
    }
  }
  text += "\noptions:\n";
  for (const OptionSpec& o : subcommand.options) {
    text += fmt::format("  {:<{}}  {} (default: {})\n", option_words(o), width, o.help, o.default_text);
  }
  text += fmt::format("  {:<{}}  {}\n", "-h, --help", width, "show this help and exit");
  // Declaring "--set" is what makes a subcommand list the settings; they get a column width of
  // their own.
  if (find_option(subcommand, "--set") != nullptr) {
    std::size_t name_width = 0;
    for (const SettingDecl& s : kSettingDecls) name_width = std::max(name_width, s.name.size());
    text += "\nsettings (--set NAME=VALUE):\n";
    for (const SettingDecl& s : kSettingDecls) {
      text += fmt::format("  {:<{}}  {} (default: {})\n", s.name, name_width, s.help, setting_default(s));
    }
  }
  return text;
}

int usage_error(const Subcommand& subcommand, std::string_view message, std::ostream& err) {
  err << fmt::format("corvane {}: {}\n", subcommand.name, message) << usage_line(subcommand);
  return kExitUsage;
}

}  // namespace corvane
