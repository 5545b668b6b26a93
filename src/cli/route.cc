/*
 * Routes a whole design, taken from a file or a built-in board, and writes the result as a session
 * file with a summary. run_route works in a fixed order: options, settings, design text, opened
 * design, routing, end of run, writing, summary. Up to the routing each step can end the command
 * early. A RunEnvironment carries the settings, the statistics and the diagnostics sink of the
 * run. Results go to standard output, while progress, warnings and errors go to standard error, so
 * that a program can read the JSON undisturbed.
 */
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <expected>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/cli.h"
#include "cli/inspect.h"
#include "cli/subcommands.h"
#include "dsn/open_design.h"
#include "model/hooks.h"
#include "model/run_context.h"
#include "model/settings_registry.h"
#include "router/routing_run.h"
#include "run/run_end.h"
#include "util/diagnostics.h"
#include "util/embedded_files.h"
#include "util/json_writer.h"
#include "util/text_file.h"

namespace corvane {
namespace {

// Once route_options has returned one of these, exactly one of `input` and `demo` is non-empty.
struct RouteOptions {
  std::string input;
  std::string demo;
  // Empty means that default_output derives the path from the input or the board name.
  std::string output;
  bool naive = false;
  std::vector<std::string> assignments;
  // Without a value the time_limit setting decides, see run_route.
  std::optional<double> time_limit;
  std::size_t jobs = 0;  // 0: one thread per core
  bool partial = false;
  bool check = true;  // read the written session back and check it
  bool json = false;
  bool verbose = false;
};

// The options as the run needs them; fails with the message of a value it cannot use.
std::expected<RouteOptions, std::string> route_options(const Arguments& args) {
  RouteOptions o;
  if (!args.positionals().empty()) o.input = std::string(args.positionals()[0]);
  // An absent option and an empty value both end as an empty string, so the test at the end treats
  // them alike.
  o.demo = std::string(args.value("--demo").value_or(""));
  o.output = std::string(args.value("--output").value_or(""));
  for (std::string_view assignment : args.values("--set")) o.assignments.emplace_back(assignment);
  if (const auto v = args.value("--time-limit")) {
    // strtod needs a terminating NUL, which a string_view does not promise, hence the copy.
    const std::string text(*v);
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    // `*end` refuses trailing text such as "10s". Writing !(seconds > 0) instead of seconds <= 0
    // also refuses "nan", for which every comparison is false; "inf" fails the upper limit.
    if (text.empty() || *end != '\0' || !(seconds > 0) || seconds > 1e9) {
      return std::unexpected(fmt::format("--time-limit needs a positive number of seconds, got '{}'", text));
    }
    o.time_limit = seconds;
  }
  if (const auto v = args.value("--jobs")) {
    const std::string text(*v);
    char* end = nullptr;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    // A number too large for long long comes back from strtoll as the largest one, so it fails the
    // upper limit as well. Text without digits leaves `end` at the start, where `*end` is not NUL.
    if (text.empty() || *end != '\0' || n < 1 || n > 1024) {
      return std::unexpected(fmt::format("--jobs needs a number of threads from 1 to 1024, got '{}'", text));
    }
    o.jobs = static_cast<std::size_t>(n);
  }
  o.naive = args.has("--naive");
  o.partial = args.has("--partial");
  o.check = !args.has("--no-check");
  o.json = args.has("--json");
  o.verbose = args.has("--verbose");
  // The two are equal when both are given or when neither is, and both cases are refused with one
  // message.
  if (o.input.empty() == o.demo.empty()) return std::unexpected("give either INPUT.dsn or --demo NAME");
  return o;
}

std::string demo_names() {
  std::string names;
  for (const EmbeddedFile& f : embedded_files()) {
    if (!names.empty()) names += ", ";
    // Cuts the extension, so "echo.dsn" is offered as "echo". For a name without it rfind gives
    // npos, and substr keeps the whole name.
    names += std::string(f.name.substr(0, f.name.rfind(".dsn")));
  }
  return names;
}

// An explicit --output wins. Otherwise boards/a.dsn gives boards/a.ses, beside the input, and the
// board echo gives echo.ses in the working directory.
std::string default_output(const RouteOptions& o) {
  if (!o.output.empty()) return o.output;
  std::string base = o.demo.empty() ? o.input : o.demo;
  // Only a name that ends in .dsn loses those four characters; a.txt becomes a.txt.ses.
  if (base.ends_with(".dsn")) base.resize(base.size() - 4);
  return base + ".ses";
}

// Progress on stderr: a live line rewritten in place on a terminal, plain lines otherwise.
class ProgressReporter {
 public:
  // Keeps a reference to the stream, which has to outlive the reporter.
  ProgressReporter(std::ostream& err, bool live, bool quiet) : err_(err), live_(live), quiet_(quiet) {}

  // `budget_used`: the share of the run's work budget used so far, when known.
  void update(std::string_view phase, std::size_t fixed, std::size_t total, double seconds,
              std::optional<double> budget_used = std::nullopt) {
    if (quiet_) return;
    // Seconds between two prints. Plain lines pile up in a log, so they come far less often than
    // the rewrites of the live line.
    const double interval = live_ ? 0.1 : 2.0;
    const bool phase_changed = phase != last_phase_;
    // A new phase is printed at once; within a phase, updates that come too early are dropped, not
    // saved for later.
    if (!phase_changed && seconds - last_print_ < interval) return;
    last_print_ = seconds;
    last_phase_ = std::string(phase);
    std::string line = fmt::format("{:>5}/{:<5} connections fixed  {:<22} {:7.1f}s", fixed, total, phase, seconds);
    // Whole per cent, rounded down: "100 %" only once the budget is spent.
    if (budget_used) line += fmt::format("  {:3d} % of budget", static_cast<int>(std::floor(*budget_used * 100.0)));
    if (live_) {
      // The carriage return goes back to the start of the line, and the escape sequence erases
      // what is left of a longer line before it.
      err_ << '\r' << line << "\x1b[K" << std::flush;
      // The cursor now stands at the end of an unfinished line, which finish has to close before
      // other text is written.
      dirty_ = true;
    } else {
      err_ << line << '\n' << std::flush;
    }
  }
  void finish() {
    // Without the newline the next message would run on behind the live line. Clearing the flag
    // makes a second call do nothing.
    if (dirty_) err_ << '\n' << std::flush;
    dirty_ = false;
  }

 private:
  std::ostream& err_;
  bool live_;
  bool quiet_;
  // Far in the past, so that the interval cannot hold back the first update.
  double last_print_ = -1e9;
  std::string last_phase_;
  bool dirty_ = false;
};

bool write_file(const std::string& path, const std::string& text, std::string& error) {
  // Binary mode keeps line ends as they are in the text; an existing file is overwritten.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) {
    error = fmt::format("cannot write '{}'", path);
    return false;
  }
  file << text;
  // Closing flushes the buffer, so a late failure such as a full disk shows in the state tested
  // next. Left to the destructor, it would go unnoticed.
  file.close();
  if (!file) {
    error = fmt::format("cannot write '{}'", path);
    return false;
  }
  return true;
}

// What a routing run's summary reports, for either form of printing.
struct RouteSummary {
  // The reference members are not copies, so a summary may only be used while the objects it was
  // built from are alive.
  const std::string& design_name;
  const RoutingOutcome& outcome;
  const Statistics& stats;
  std::size_t total;
  const RunEnd& ended;
  const std::string& session_path;  // empty when no session was written
  bool partial_written;
  const std::string& error;  // empty when the run and the writing succeeded
};

void print_json_summary(const RouteSummary& r, std::ostream& out) {
  const bool solved = r.outcome.complete();
  const std::size_t routed_count = r.outcome.largest_fixed.size();
  JsonWriter json;
  json.begin_object();
  json.field("design", std::string_view(r.design_name));
  // Counts as routed only when the whole board is done. With at most 5 of 8 connections fixed,
  // "routed" is 0, "largest_fixed" 5 and "total" 8.
  json.field("routed", static_cast<std::uint64_t>(solved ? routed_count : 0));
  json.field("largest_fixed", static_cast<std::uint64_t>(routed_count));
  json.field("total", static_cast<std::uint64_t>(r.total));
  // A board that was solved but whose session could not be written is not reported as complete.
  json.field("complete", solved && r.error.empty());
  json.key("statistics");
  json.begin_object();
  json.field("total_length", r.outcome.total_length);
  json.field("num_vias", static_cast<std::uint64_t>(r.outcome.num_vias));
  json.field("time_elapsed", r.outcome.seconds);
  json.field("num_bayesian_path_finding_calls", static_cast<std::uint64_t>(r.stats.num_bayesian_path_finding_calls()));
  json.field("num_naive_path_finding_calls", static_cast<std::uint64_t>(r.stats.num_naive_path_finding_calls()));
  json.end_object();
  if (r.outcome.polish) {
    // The polish stage: its time, and the state it was given, to weigh what it gained.
    const PolishSummary& polish = *r.outcome.polish;
    json.key("polish");
    json.begin_object();
    json.field("seconds", polish.seconds);
    json.field("searches", static_cast<std::uint64_t>(polish.searches));
    json.field("improved", static_cast<std::uint64_t>(polish.improved));
    json.field("vias_before", static_cast<std::uint64_t>(polish.vias_before));
    json.field("length_before", polish.length_before);
    json.field("retried", static_cast<std::uint64_t>(polish.retried));
    json.field("pad_span", polish.pad_span);
    json.field("reroutes_kept", static_cast<std::uint64_t>(polish.reroutes_kept));
    json.field("vias_needed", static_cast<std::uint64_t>(polish.vias_needed));
    json.end_object();
  }
  json.key("session");
  if (r.session_path.empty()) {
    json.raw("null");
  } else {
    json.value(std::string_view(r.session_path));
  }
  json.field("partial", r.partial_written);
  // Without a verdict the keys "check" and "violations" are absent, not null, so a reader has to
  // test for them.
  if (r.ended.verdict) {
    const SessionVerdict& verdict = *r.ended.verdict;
    json.key("check");
    json.begin_object();
    json.field("valid", verdict.valid());
    write_fault_counts(json, verdict.report);
    json.end_object();
    json.key("violations");
    json.begin_array();
    for (const std::string& v : verdict.violations) json.value(std::string_view(v));
    json.end_array();
  }
  json.key("error");
  if (r.error.empty()) {
    json.raw("null");
  } else {
    json.value(std::string_view(r.error));
  }
  json.end_object();
  out << json.text() << "\n";
}

void print_text_summary(const RouteSummary& r, std::ostream& out) {
  const bool solved = r.outcome.complete();
  const std::size_t routed_count = r.outcome.largest_fixed.size();
  out << fmt::format("design                           {}\n", r.design_name);
  out << fmt::format("connections routed               {} / {}\n", solved ? routed_count : 0, r.total);
  // Shown only for an unfinished board; on a finished one it would repeat the line before it.
  if (!solved) out << fmt::format("largest number fixed at once     {} / {}\n", routed_count, r.total);
  out << fmt::format("total_length                     {:.3f} mm\n", r.outcome.total_length);
  out << fmt::format("num_vias                         {}\n", r.outcome.num_vias);
  out << fmt::format("time_elapsed                     {:.3f} s\n", r.outcome.seconds);
  out << fmt::format("num_bayesian_path_finding_calls  {}\n", r.stats.num_bayesian_path_finding_calls());
  out << fmt::format("num_naive_path_finding_calls     {}\n", r.stats.num_naive_path_finding_calls());
  if (!r.session_path.empty()) {
    out << fmt::format("session                          {}{}\n", r.session_path,
                       r.partial_written ? fmt::format(" (PARTIAL: {} of {} connections)", routed_count, r.total) : "");
  }
  if (r.ended.verdict) {
    out << fmt::format("check                            {}\n", verdict_text(*r.ended.verdict));
    for (const std::string& v : r.ended.verdict->violations) out << "  " << v << "\n";
  }
}

// The --set assignments (and --naive) on the run's settings, in order; the first refused one is
// the error.
std::expected<void, std::string> apply_settings(const RouteOptions& o, Settings& settings) {
  // Stops at the first refusal. Assignments before it have already changed `settings`, which does
  // no harm because run_route then gives up the run.
  for (const std::string& assignment : o.assignments) {
    auto setting = parse_setting_assignment(assignment);
    if (!setting) return std::unexpected(setting.error());
    if (auto set = set_settings(settings, setting->first, setting->second); !set) return std::unexpected(set.error());
  }
  // Comes after the --set assignments, so --naive wins over --set use_bayesian_inference=true. The
  // name and the value are fixed here, so the result is dropped.
  if (o.naive) (void)set_settings(settings, "use_bayesian_inference", SettingsEnum::Bool(false));
  return {};
}

// The design's text and the name it is reported under: a demonstration board or the input file.
struct DesignText {
  std::string text;
  std::string name;
};

// A design that cannot be had: a wrong command line (an unknown demonstration board) or a file
// that cannot be read.
struct DesignTextError {
  // True makes run_route answer with the usage error, false with a plain error and exit code 1.
  bool usage = false;
  std::string message;
};

std::expected<DesignText, DesignTextError> design_text(const RouteOptions& o) {
  if (!o.demo.empty()) {
    // Takes the board name with or without its extension: "echo" and "echo.dsn" find the same
    // file.
    std::string name = o.demo.ends_with(".dsn") ? o.demo : o.demo + ".dsn";
    auto contents = find_embedded_file(name);
    if (!contents) {
      return std::unexpected(DesignTextError{
          true, fmt::format("unknown demonstration board '{}' (choose one of: {})", o.demo, demo_names())});
    }
    return DesignText{std::string(*contents), name};
  }
  auto contents = read_text_file(o.input);
  if (!contents) return std::unexpected(DesignTextError{false, contents.error()});
  // The text is moved out of the result, since a design can be large and is not needed there
  // again.
  return DesignText{std::move(*contents), o.input};
}

// Routes the problem, showing the stage and its progress on `err` as the run goes.
RoutingOutcome route_with_progress(const PcbProblem& problem, const RouteOptions& o, RunEnvironment& env,
                                   std::optional<double> time_limit, std::ostream& err) {
  const std::size_t total = count_connections(problem);
  // With --json the progress is written as plain lines even on a terminal.
  const bool live = !o.json && isatty(STDERR_FILENO);
  ProgressReporter reporter(err, live, false);
  Hooks hooks = Hooks::headless(env.context());
  const auto t0 = std::chrono::steady_clock::now();
  auto seconds_since_start = [&t0] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  // The callback refers to locals of this function. That holds because `hooks` is itself a local
  // and the reporter is finished only after route_problem has returned.
  hooks.on_progress = [&](const RunProgress& p) {
    reporter.update(p.phase, p.fixed_traces.size(), p.total_connections, seconds_since_start(), p.budget_used);
  };
  const bool use_bayesian = env.settings.use_bayesian_inference();
  // Printed before the router makes its first report, so that the user sees something at once.
  reporter.update(use_bayesian ? "starting Bayesian search" : "starting naive search", 0, total, 0.0);
  RoutingOutcome outcome = route_problem(problem, RoutingOptions{use_bayesian, time_limit, o.jobs}, hooks);
  // Closes the live line before run_route prints the summary or an error.
  reporter.finish();
  return outcome;
}

}  // namespace

int run_route(const Subcommand& self, const Arguments& args, std::ostream& out, std::ostream& err) {
  auto parsed = route_options(args);
  if (!parsed) return usage_error(self, parsed.error(), err);
  const RouteOptions& o = *parsed;

  // Settings first, so that a wrong --set is reported before any work.
  RunEnvironment env;
  if (auto applied = apply_settings(o, env.settings); !applied) return usage_error(self, applied.error(), err);
  auto design = design_text(o);
  if (!design) {
    if (design.error().usage) return usage_error(self, design.error().message, err);
    err << "error: " << design.error().message << "\n";
    return kExitFailure;
  }
  // Refers into `design`, which therefore has to stay in place until the summary has been printed.
  const std::string& design_name = design->name;

  // The router's informational lines would mix with the results; keep them for --verbose only.
  env.diagnostics = o.verbose ? DiagnosticsSink([&err](std::string_view t) { err << t; }) : DiagnosticsSink();

  // Warnings are collected first, so that they can be shortened as one text; they are printed
  // whether or not the design opens.
  std::ostringstream warnings;
  auto opened = open_design(design->text, warnings);
  if (!warnings.str().empty()) err << shorten_message(warnings.str());
  if (!opened) {
    const std::string message = "Failed to parse DSN file: " + opened.error().message;
    // A reader of the JSON gets an object on this failure too, with the whole message; standard
    // error gets the shortened one.
    if (o.json) {
      JsonWriter json;
      json.begin_object();
      json.field("design", std::string_view(design_name));
      json.field("error", std::string_view(message));
      json.end_object();
      out << json.text() << "\n";
    }
    err << "error: " << shorten_message(message) << "\n";
    return kExitFailure;
  }
  const PcbProblem& problem = opened->problem;
  const std::size_t total = count_connections(problem);

  // --time-limit, else the time_limit setting (0: none), which the application uses too.
  std::optional<double> time_limit = o.time_limit;
  // The option wins over the setting. route_options refuses 0, so "no limit" can only come from
  // the setting.
  if (!time_limit && env.settings.time_limit() > 0) time_limit = env.settings.time_limit();
  const RoutingOutcome outcome = route_with_progress(problem, o, env, time_limit, err);
  const bool solved = outcome.complete();
  const RunEnd ended = end_run(opened->design, problem, outcome, RunEndOptions{o.partial, o.check, time_limit});
  // A copy that can be changed, because a failed write below replaces the message.
  std::string error = ended.error();
  std::string session_path;
  bool partial_written = false;
  // Without a session nothing is written, and the empty path tells both summaries so.
  if (ended.session) {
    session_path = default_output(o);
    std::string write_error;
    if (!write_file(session_path, *ended.session, write_error)) {
      error = write_error;
      // The path is cleared so that the summary does not name a file that was not written
      // completely; `partial_written` stays false for the same reason.
      session_path.clear();
    } else {
      partial_written = ended.partial;
    }
  }

  // The values follow the order of the fields in RouteSummary. It mostly holds references to the
  // locals above, so it is used here and not passed on.
  const RouteSummary summary{design_name, outcome, env.statistics, total, ended, session_path, partial_written, error};
  if (o.json) {
    print_json_summary(summary, out);
  } else {
    print_text_summary(summary, out);
  }
  if (!error.empty()) {
    err << "error: " << error << "\n";
    // The hint is given only where --partial would have helped: the board is unfinished, the
    // option was not used and at least one connection was fixed.
    if (!solved && !o.partial && !outcome.largest_fixed.empty()) {
      err << fmt::format("note: {} of {} connections were fixed at most; --partial writes that state as a session\n",
                         outcome.largest_fixed.size(), total);
    }
    return kExitFailure;
  }
  // The run and the writing succeeded here, but a session that does not pass its check still gives
  // exit code 1, so a script can rely on the code alone.
  if (ended.verdict && !ended.verdict->valid()) return kExitFailure;
  return kExitOk;
}

}  // namespace corvane
