#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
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

constexpr std::string_view kUsage =
    "usage: corvane route (INPUT.dsn | --demo NAME) [-o OUTPUT.ses] [--naive] [--set NAME=VALUE]...\n"
    "                     [--time-limit SECONDS] [--jobs N] [--partial] [--no-check] [--json] [--verbose]\n";

struct RouteOptions {
  std::string input;
  std::string demo;
  std::string output;
  bool naive = false;
  std::vector<std::string> assignments;
  std::optional<double> time_limit;
  std::size_t jobs = 0;  // 0: one thread per core
  bool partial = false;
  bool check = true;  // read the written session back and check it
  bool json = false;
  bool verbose = false;
};

std::expected<RouteOptions, std::string> parse_options(std::span<const std::string_view> args) {
  RouteOptions o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    auto value = [&](std::string_view flag) -> std::expected<std::string, std::string> {
      if (i + 1 >= args.size()) return std::unexpected(fmt::format("{} needs a value", flag));
      return std::string(args[++i]);
    };
    if (a == "-o" || a == "--output") {
      auto v = value(a);
      if (!v) return std::unexpected(v.error());
      o.output = *v;
    } else if (a == "--demo") {
      auto v = value(a);
      if (!v) return std::unexpected(v.error());
      o.demo = *v;
    } else if (a == "--set") {
      auto v = value(a);
      if (!v) return std::unexpected(v.error());
      o.assignments.push_back(*v);
    } else if (a == "--time-limit") {
      auto v = value(a);
      if (!v) return std::unexpected(v.error());
      char* end = nullptr;
      const double seconds = std::strtod(v->c_str(), &end);
      if (v->empty() || *end != '\0' || !(seconds > 0) || seconds > 1e9) {
        return std::unexpected(fmt::format("--time-limit needs a positive number of seconds, got '{}'", *v));
      }
      o.time_limit = seconds;
    } else if (a == "--jobs") {
      auto v = value(a);
      if (!v) return std::unexpected(v.error());
      char* end = nullptr;
      const long long n = std::strtoll(v->c_str(), &end, 10);
      if (v->empty() || *end != '\0' || n < 1 || n > 1024) {
        return std::unexpected(fmt::format("--jobs needs a number of threads from 1 to 1024, got '{}'", *v));
      }
      o.jobs = static_cast<std::size_t>(n);
    } else if (a == "--naive") {
      o.naive = true;
    } else if (a == "--partial") {
      o.partial = true;
    } else if (a == "--check") {
      o.check = true;
    } else if (a == "--no-check") {
      o.check = false;
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "--verbose" || a == "-v") {
      o.verbose = true;
    } else if (a.starts_with("-")) {
      return std::unexpected(fmt::format("unknown option '{}'", a));
    } else if (o.input.empty()) {
      o.input = std::string(a);
    } else {
      return std::unexpected(fmt::format("unexpected argument '{}'", a));
    }
  }
  if (o.input.empty() == o.demo.empty()) return std::unexpected("give either INPUT.dsn or --demo NAME");
  return o;
}

std::string demo_names() {
  std::string names;
  for (const EmbeddedFile& f : embedded_files()) {
    if (!names.empty()) names += ", ";
    names += std::string(f.name.substr(0, f.name.rfind(".dsn")));
  }
  return names;
}

std::string default_output(const RouteOptions& o) {
  if (!o.output.empty()) return o.output;
  std::string base = o.demo.empty() ? o.input : o.demo;
  if (base.ends_with(".dsn")) base.resize(base.size() - 4);
  return base + ".ses";
}

// Progress on stderr: a live line rewritten in place on a terminal, plain lines otherwise.
class ProgressReporter {
 public:
  ProgressReporter(std::ostream& err, bool live, bool quiet) : err_(err), live_(live), quiet_(quiet) {}

  // `budget_used`: the share of the run's work budget used so far, when known.
  void update(std::string_view phase, std::size_t fixed, std::size_t total, double seconds,
              std::optional<double> budget_used = std::nullopt) {
    if (quiet_) return;
    const double interval = live_ ? 0.1 : 2.0;
    const bool phase_changed = phase != last_phase_;
    if (!phase_changed && seconds - last_print_ < interval) return;
    last_print_ = seconds;
    last_phase_ = std::string(phase);
    std::string line = fmt::format("{:>5}/{:<5} connections fixed  {:<22} {:7.1f}s", fixed, total, phase, seconds);
    // Whole per cent, rounded down: "100 %" only once the budget is spent.
    if (budget_used) line += fmt::format("  {:3d} % of budget", static_cast<int>(std::floor(*budget_used * 100.0)));
    if (live_) {
      err_ << '\r' << line << "\x1b[K" << std::flush;
      dirty_ = true;
    } else {
      err_ << line << '\n' << std::flush;
    }
  }
  void finish() {
    if (dirty_) err_ << '\n' << std::flush;
    dirty_ = false;
  }

 private:
  std::ostream& err_;
  bool live_;
  bool quiet_;
  double last_print_ = -1e9;
  std::string last_phase_;
  bool dirty_ = false;
};

bool write_file(const std::string& path, const std::string& text, std::string& error) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) {
    error = fmt::format("cannot write '{}'", path);
    return false;
  }
  file << text;
  file.close();
  if (!file) {
    error = fmt::format("cannot write '{}'", path);
    return false;
  }
  return true;
}

// What a routing run's summary reports, for either form of printing.
struct RouteSummary {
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
  json.key("design");
  json.value(std::string_view(r.design_name));
  json.key("routed");
  json.value(static_cast<std::uint64_t>(solved ? routed_count : 0));
  json.key("largest_fixed");
  json.value(static_cast<std::uint64_t>(routed_count));
  json.key("total");
  json.value(static_cast<std::uint64_t>(r.total));
  json.key("complete");
  json.value(solved && r.error.empty());
  json.key("statistics");
  json.begin_object();
  json.key("total_length");
  json.value(r.outcome.total_length);
  json.key("num_vias");
  json.value(static_cast<std::uint64_t>(r.outcome.num_vias));
  json.key("time_elapsed");
  json.value(r.outcome.seconds);
  json.key("num_bayesian_path_finding_calls");
  json.value(static_cast<std::uint64_t>(r.stats.num_bayesian_path_finding_calls()));
  json.key("num_naive_path_finding_calls");
  json.value(static_cast<std::uint64_t>(r.stats.num_naive_path_finding_calls()));
  json.end_object();
  if (r.outcome.polish) {
    // The polish stage: its time, and the state it was given, to weigh what it gained.
    const PolishSummary& polish = *r.outcome.polish;
    json.key("polish");
    json.begin_object();
    json.key("seconds");
    json.value(polish.seconds);
    json.key("searches");
    json.value(static_cast<std::uint64_t>(polish.searches));
    json.key("improved");
    json.value(static_cast<std::uint64_t>(polish.improved));
    json.key("vias_before");
    json.value(static_cast<std::uint64_t>(polish.vias_before));
    json.key("length_before");
    json.value(polish.length_before);
    json.key("retried");
    json.value(static_cast<std::uint64_t>(polish.retried));
    json.key("pad_span");
    json.value(polish.pad_span);
    json.key("reroutes_kept");
    json.value(static_cast<std::uint64_t>(polish.reroutes_kept));
    json.key("vias_needed");
    json.value(static_cast<std::uint64_t>(polish.vias_needed));
    json.end_object();
  }
  json.key("session");
  if (r.session_path.empty()) {
    json.raw("null");
  } else {
    json.value(std::string_view(r.session_path));
  }
  json.key("partial");
  json.value(r.partial_written);
  if (r.ended.verdict) {
    const SessionVerdict& verdict = *r.ended.verdict;
    json.key("check");
    json.begin_object();
    json.key("valid");
    json.value(verdict.valid());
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

}  // namespace

int run_route(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  auto parsed = parse_options(args);
  if (!parsed) {
    err << "corvane route: " << parsed.error() << "\n" << kUsage;
    return kExitUsage;
  }
  const RouteOptions& o = *parsed;

  // Settings first, so that a wrong --set is reported before any work.
  RunEnvironment env;
  for (const std::string& assignment : o.assignments) {
    auto setting = parse_setting_assignment(assignment);
    if (!setting) {
      err << "corvane route: " << setting.error() << "\n";
      return kExitUsage;
    }
    if (auto set = set_settings(env.settings, setting->first, setting->second); !set) {
      err << "corvane route: " << set.error() << "\n";
      return kExitUsage;
    }
  }
  if (o.naive) (void)set_settings(env.settings, "use_bayesian_inference", SettingsEnum::Bool(false));

  std::string text;
  std::string design_name;
  if (!o.demo.empty()) {
    std::string name = o.demo.ends_with(".dsn") ? o.demo : o.demo + ".dsn";
    auto contents = find_embedded_file(name);
    if (!contents) {
      err << fmt::format("corvane route: unknown demonstration board '{}' (choose one of: {})\n", o.demo, demo_names());
      return kExitUsage;
    }
    text = std::string(*contents);
    design_name = name;
  } else {
    auto contents = read_text_file(o.input);
    if (!contents) {
      err << "error: " << contents.error() << "\n";
      return kExitFailure;
    }
    text = std::move(*contents);
    design_name = o.input;
  }

  // The router's informational lines would mix with the results; keep them for --verbose only.
  env.diagnostics = o.verbose ? DiagnosticsSink([&err](std::string_view t) { err << t; }) : DiagnosticsSink();

  std::ostringstream warnings;
  auto opened = open_design(text, warnings);
  if (!warnings.str().empty()) err << shorten_message(warnings.str());
  if (!opened) {
    const std::string message = "Failed to parse DSN file: " + opened.error().message;
    if (o.json) {
      JsonWriter json;
      json.begin_object();
      json.key("design");
      json.value(std::string_view(design_name));
      json.key("error");
      json.value(std::string_view(message));
      json.end_object();
      out << json.text() << "\n";
    }
    err << "error: " << shorten_message(message) << "\n";
    return kExitFailure;
  }
  const PcbProblem& problem = opened->problem;

  const std::size_t total = count_connections(problem);
  const bool live = !o.json && isatty(STDERR_FILENO);
  ProgressReporter reporter(err, live, false);
  Hooks hooks = Hooks::headless(env.context());
  const auto t0 = std::chrono::steady_clock::now();
  auto seconds_since_start = [&t0] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  hooks.on_progress = [&](const RunProgress& p) {
    reporter.update(p.phase, p.fixed_traces.size(), p.total_connections, seconds_since_start(), p.budget_used);
  };

  const bool use_bayesian = env.settings.use_bayesian_inference();
  // --time-limit, else the time_limit setting (0: none), which the application uses too.
  std::optional<double> time_limit = o.time_limit;
  if (!time_limit && env.settings.time_limit() > 0) time_limit = env.settings.time_limit();
  reporter.update(use_bayesian ? "starting Bayesian search" : "starting naive search", 0, total, 0.0);
  const RoutingOutcome outcome = route_problem(problem, RoutingOptions{use_bayesian, time_limit, o.jobs}, hooks);
  reporter.finish();
  const bool solved = outcome.complete();
  const RunEnd ended = end_run(opened->design, problem, outcome, RunEndOptions{o.partial, o.check, time_limit});
  std::string error = ended.error();
  std::string session_path;
  bool partial_written = false;
  if (ended.session) {
    session_path = default_output(o);
    std::string write_error;
    if (!write_file(session_path, *ended.session, write_error)) {
      error = write_error;
      session_path.clear();
    } else {
      partial_written = ended.partial;
    }
  }

  const RouteSummary summary{design_name, outcome, env.statistics, total, ended, session_path, partial_written, error};
  if (o.json) {
    print_json_summary(summary, out);
  } else {
    print_text_summary(summary, out);
  }
  if (!error.empty()) {
    err << "error: " << error << "\n";
    if (!solved && !o.partial && !outcome.largest_fixed.empty()) {
      err << fmt::format("note: {} of {} connections were fixed at most; --partial writes that state as a session\n",
                         outcome.largest_fixed.size(), total);
    }
    return kExitFailure;
  }
  if (ended.verdict && !ended.verdict->valid()) return kExitFailure;
  return kExitOk;
}

}  // namespace corvane
