// The one argument parser of the command line: each subcommand declares its options and
// positional arguments (cli.h's Subcommand), and every subcommand's words are read, refused and
// explained the same way.
//
// Words: "--name VALUE" or "--name=VALUE" for an option that takes a value (the next word is its
// value whatever it looks like), "--name" for a flag, a declared short name ("-o") in place of the
// long one; a word starting with '-' (other than "-" alone) is an option; every other word is the
// next positional argument. A repeated option keeps every value (values()) and its last one
// (value()).
//
// Refusals, each shown as "corvane SUBCOMMAND: MESSAGE" followed by the usage line (exit code 2):
//   "unknown option '--x'", "--port needs a value", "unexpected argument 'x'", "missing NET".
#pragma once

#include <expected>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct Subcommand;

// One option of a subcommand.
struct OptionSpec {
  std::string_view name;        // "--port"
  std::string_view short_name;  // "-o", or empty
  std::string_view value_name;  // "N"; empty for a flag, which takes no value
  std::string_view help;        // one line
  std::string_view default_text;  // what holds without the option, for --help
};

// One positional argument, in order; the optional ones come last.
struct PositionalSpec {
  std::string_view name;  // "FILE.dsn"
  bool required;
  std::string_view help;
};

// The words of one command line, read against its subcommand's options.
class Arguments {
 public:
  // Whether the option (by its long name) was given.
  bool has(std::string_view option) const;
  // The option's last value, if given.
  std::optional<std::string_view> value(std::string_view option) const;
  // Every value of the option, in the order given.
  std::vector<std::string_view> values(std::string_view option) const;
  // The positional arguments, in order.
  std::span<const std::string_view> positionals() const { return positionals_; }

 private:
  friend std::expected<Arguments, std::string> parse_arguments(const Subcommand&, std::span<const std::string_view>);
  std::vector<std::pair<std::string_view, std::string_view>> options_;  // long name, value ("" for a flag)
  std::vector<std::string_view> positionals_;
};

// Reads `args` (the words after the subcommand's name). Fails with one of the messages above.
std::expected<Arguments, std::string> parse_arguments(const Subcommand& subcommand, std::span<const std::string_view> args);

// Whether the words ask for the subcommand's help ("--help" or "-h" before any option value).
bool asks_for_help(const Subcommand& subcommand, std::span<const std::string_view> args);

// "usage: corvane NAME USAGE\n".
std::string usage_line(const Subcommand& subcommand);

// The usage line, the one-line help, then every positional argument and option with its
// default; a subcommand with --set also lists every router setting with its default.
std::string help_text(const Subcommand& subcommand);

// Writes "corvane NAME: MESSAGE\n" and the usage line to `err`; returns the exit code for a wrong
// command line.
int usage_error(const Subcommand& subcommand, std::string_view message, std::ostream& err);

}  // namespace corvane
