#include "model/settings_registry.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <variant>

#include <fmt/format.h>

#include "model/hyperparameters.h"

namespace corvane {
namespace {

// The stride the grid can hold: at least raw 2 (an even positive raw value), at most raw 2^30
// (16384 mm), which leaves room for a board coordinate plus a stride within 32 bits.
constexpr double kMinStride = 0.0000305;
constexpr double kMaxStride = 16384.0;

// Where a setting lives in the store.
struct StrideCell {};
using Cell = std::variant<std::atomic<bool> SettingsCells::*, std::atomic<std::size_t> SettingsCells::*,
                          AtomicF64 SettingsCells::*, StrideCell>;

// What a setting accepts beyond its tag: a predicate and the words of the refusal message.
struct Rule {
  bool (*accepts_float)(double) = nullptr;
  bool (*accepts_usize)(std::size_t) = nullptr;
  std::string_view wanted;  // "NAME must be WANTED (got X)"
};

struct SettingEntry {
  std::string_view name;
  SettingsEnum::Tag tag;
  Cell cell;
  Rule rule;
};

// Halving lengths below these make every score or opportunity underflow on a real board: the
// model then knows nothing.
bool score_halving(double v) { return std::isfinite(v) && v >= 0.1; }
bool opportunity_halving(double v) { return std::isfinite(v) && v >= 0.01; }
bool probability(double v) { return v > 0.0 && v <= 1.0; }
bool non_negative_finite(double v) { return std::isfinite(v) && v >= 0.0; }
bool stride_range(double v) { return v >= kMinStride && v <= kMaxStride; }
bool one_or_two(std::size_t n) { return n == 1 || n == 2; }
bool at_least_one(std::size_t n) { return n >= 1; }
bool share(double v) { return v > 0.0 && v <= 1.0; }
// The multiplied budget stays far from overflowing a count of expansions.
bool factor_range(std::size_t n) { return n >= 1 && n <= 1000; }
// The command line's --time-limit accepts up to 1e9 seconds too.
bool time_limit_range(double v) { return v >= 0.0 && v <= 1e9; }

using S = SettingsCells;
using T = SettingsEnum::Tag;

const std::array<SettingEntry, 22>& setting_table() {
  static const std::array<SettingEntry, 22> table = {{
      {"use_bayesian_inference", T::Bool, &S::use_bayesian_inference, {}},
      {"astar_max_expansions", T::Usize, &S::astar_max_expansions, {}},
      {"astar_stride", T::Float, StrideCell{}, {stride_range, nullptr, "a number between 0.0000305 and 16384"}},
      {"trace_score_halved", T::Float, &S::trace_score_halved, {score_halving, nullptr, "a finite number of at least 0.1"}},
      {"opportunity_cost_halved", T::Float, &S::opportunity_cost_halved,
       {opportunity_halving, nullptr, "a finite number of at least 0.01"}},
      {"max_trace_generation_attempts", T::Usize, &S::max_trace_generation_attempts, {}},
      {"first_iteration_prior_probability", T::Float, &S::first_iteration_prior_probability,
       {probability, nullptr, "a number greater than 0 and at most 1"}},
      {"second_iteration_prior_probability", T::Float, &S::second_iteration_prior_probability,
       {probability, nullptr, "a number greater than 0 and at most 1"}},
      {"second_iteration_num_traces", T::Usize, &S::second_iteration_num_traces, {}},
      {"via_cost", T::Float, &S::via_cost, {non_negative_finite, nullptr, "a finite number of at least 0"}},
      {"num_top_ranked_to_try", T::Usize, &S::num_top_ranked_to_try, {}},
      {"sample_iterations", T::Usize, &S::sample_iterations, {nullptr, one_or_two, "1 or 2"}},
      {"update_probability_skip_stride", T::Usize, &S::update_probability_skip_stride, {nullptr, at_least_one, "at least 1"}},
      {"pad_escape_stage", T::Bool, &S::pad_escape_stage, {}},
      {"search_work_share", T::Float, &S::search_work_share, {share, nullptr, "a number greater than 0 and at most 1"}},
      {"rip_up_stage", T::Bool, &S::rip_up_stage, {}},
      {"rip_up_iterations", T::Usize, &S::rip_up_iterations, {}},
      {"rip_up_expansion_factor", T::Usize, &S::rip_up_expansion_factor,
       {nullptr, factor_range, "a whole number from 1 to 1000"}},
      {"time_limit", T::Float, &S::time_limit, {time_limit_range, nullptr, "0 (no limit) or a number of seconds up to 1e9"}},
      {"polish_stage", T::Bool, &S::polish_stage, {}},
      {"polish_searches", T::Usize, &S::polish_searches, {}},
      {"work_budget", T::Usize, &S::work_budget, {nullptr, at_least_one, "at least 1"}},
  }};
  return table;
}

const SettingEntry* find_setting(std::string_view name) {
  for (const SettingEntry& e : setting_table()) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

std::string unknown_setting(std::string_view name) { return fmt::format("Unknown setting: {}", name); }

// A number as the refusal messages print it: "0", "1.5", "NaN", "inf".
std::string got_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  return fmt::format("{}", v);
}

// v × 65536 rounded to nearest (ties to even), made even by adding 1 when odd.
// REQUIRES: stride_range(v).
FixedScalar stride_from(double v) {
  std::int32_t raw = FixedScalar::from_f64(v).raw();
  if (raw % 2 != 0) raw += 1;
  return FixedScalar::from_raw(raw);
}

SettingsEnum read_cell(const Settings& settings, const Cell& cell) {
  struct Visitor {
    const Settings& settings;
    SettingsEnum operator()(std::atomic<bool> S::*c) const { return SettingsEnum::Bool((settings.cells.*c).load()); }
    SettingsEnum operator()(std::atomic<std::size_t> S::*c) const {
      return SettingsEnum::Usize((settings.cells.*c).load());
    }
    SettingsEnum operator()(AtomicF64 S::*c) const { return SettingsEnum::Float((settings.cells.*c).load()); }
    SettingsEnum operator()(StrideCell) const { return SettingsEnum::Float(settings.astar_stride().to_f64()); }
  };
  return std::visit(Visitor{settings}, cell);
}

// REQUIRES: value carries the cell's tag.
void write_cell(Settings& settings, const Cell& cell, const SettingsEnum& value) {
  struct Visitor {
    Settings& settings;
    const SettingsEnum& value;
    void operator()(std::atomic<bool> S::*c) const { (settings.cells.*c).exchange(*value.as_bool()); }
    void operator()(std::atomic<std::size_t> S::*c) const { (settings.cells.*c).exchange(*value.as_usize()); }
    void operator()(AtomicF64 S::*c) const { (settings.cells.*c).store(*value.as_float()); }
    void operator()(StrideCell) const { settings.set_astar_stride(stride_from(*value.as_float())); }
  };
  std::visit(Visitor{settings, value}, cell);
}

std::expected<void, std::string> check_rule(const SettingEntry& entry, const SettingsEnum& value) {
  const Rule& rule = entry.rule;
  if (rule.accepts_float != nullptr) {
    const double v = *value.as_float();
    if (!rule.accepts_float(v)) {
      return std::unexpected(fmt::format("{} must be {} (got {})", entry.name, rule.wanted, got_text(v)));
    }
  }
  if (rule.accepts_usize != nullptr) {
    const std::size_t n = *value.as_usize();
    if (!rule.accepts_usize(n)) {
      return std::unexpected(fmt::format("{} must be {} (got {})", entry.name, rule.wanted, n));
    }
  }
  return {};
}

constexpr std::array<std::string_view, 5> kStatNames = {
    "total_length", "num_vias", "time_elapsed", "num_bayesian_path_finding_calls", "num_naive_path_finding_calls",
};

}  // namespace

std::expected<SettingsEnum, std::string> get_settings(const Settings& settings, std::string_view setting) {
  const SettingEntry* entry = find_setting(setting);
  if (entry == nullptr) return std::unexpected(unknown_setting(setting));
  return read_cell(settings, entry->cell);
}

std::expected<void, std::string> set_settings(Settings& settings, std::string_view setting,
                                              const SettingsEnum& value) {
  const SettingEntry* entry = find_setting(setting);
  if (entry == nullptr) return std::unexpected(unknown_setting(setting));
  if (value.tag() != entry->tag) return std::unexpected(std::string("Invalid value type"));
  if (auto ok = check_rule(*entry, value); !ok) return ok;
  write_cell(settings, entry->cell, value);
  return {};
}

void copy_settings(const Settings& from, Settings& to) {
  for (const SettingEntry& entry : setting_table()) write_cell(to, entry.cell, read_cell(from, entry.cell));
}

std::expected<StatsEnum, std::string> get_stats(const Statistics& stats, std::string_view stat) {
  if (stat == "total_length") return StatsEnum::Float(stats.total_length());
  if (stat == "num_vias") return StatsEnum::Usize(stats.num_vias());
  if (stat == "time_elapsed") return StatsEnum::Float(stats.time_elapsed());
  if (stat == "num_bayesian_path_finding_calls") return StatsEnum::Usize(stats.num_bayesian_path_finding_calls());
  if (stat == "num_naive_path_finding_calls") return StatsEnum::Usize(stats.num_naive_path_finding_calls());
  return std::unexpected(fmt::format("Unknown stat: {}", stat));
}

std::span<const std::string_view> setting_names() {
  static const std::array<std::string_view, 22> names = [] {
    std::array<std::string_view, 22> out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = setting_table()[i].name;
    return out;
  }();
  return names;
}
std::span<const std::string_view> stat_names() { return kStatNames; }

std::expected<std::pair<std::string, SettingsEnum>, std::string> parse_setting_assignment(std::string_view text) {
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos || eq == 0) {
    return std::unexpected(fmt::format("Expected NAME=VALUE, got '{}'", text));
  }
  const std::string_view name = text.substr(0, eq);
  const std::string_view value = text.substr(eq + 1);
  const SettingEntry* entry = find_setting(name);
  if (entry == nullptr) return std::unexpected(unknown_setting(name));
  const char* first = value.data();
  const char* last = value.data() + value.size();
  switch (entry->tag) {
    case SettingsEnum::Tag::Bool:
      if (value == "true") return std::pair{std::string(name), SettingsEnum::Bool(true)};
      if (value == "false") return std::pair{std::string(name), SettingsEnum::Bool(false)};
      return std::unexpected(fmt::format("{} expects true or false (got '{}')", name, value));
    case SettingsEnum::Tag::Usize: {
      std::uint64_t n = 0;
      const auto [end, ec] = std::from_chars(first, last, n);
      if (value.empty() || ec != std::errc() || end != last) {
        return std::unexpected(fmt::format("{} expects a non-negative integer (got '{}')", name, value));
      }
      return std::pair{std::string(name), SettingsEnum::Usize(n)};
    }
    case SettingsEnum::Tag::Float: {
      double v = 0.0;
      const auto [end, ec] = std::from_chars(first, last, v);
      if (value.empty() || ec != std::errc() || end != last || !std::isfinite(v)) {
        return std::unexpected(fmt::format("{} expects a decimal number (got '{}')", name, value));
      }
      return std::pair{std::string(name), SettingsEnum::Float(v)};
    }
  }
  return std::unexpected(unknown_setting(name));
}

}  // namespace corvane
