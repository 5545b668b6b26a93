/*
 * Maps setting and statistic names to the storage behind them and guards each write by name. A
 * setting name is looked up in a table built once, whose entries join the declaration, the
 * expected tag and a pointer to the member that holds the value. Reads and writes then go through
 * read_cell and write_cell, which dispatch on the member's type; set_settings puts the tag and
 * range checks in front of the write. parse_setting_assignment uses the same table to choose how
 * to parse command line text, but touches no settings.
 */
#include "model/settings_registry.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <variant>

#include <fmt/format.h>

#include "model/hyperparameters.h"
#include "model/settings_table.h"

namespace corvane {
namespace {

// Where a setting lives in the store.
using Cell = std::variant<std::atomic<bool> SettingsCells::*, std::atomic<std::size_t> SettingsCells::*,
                          AtomicF64 SettingsCells::*, AtomicStride SettingsCells::*>;

using S = SettingsCells;

// The cell is a pointer to member, not an address, so one shared table serves every Settings
// object.
struct SettingEntry {
  const SettingDecl* decl;
  SettingsEnum::Tag tag;
  Cell cell;
};

// A stride is kept in fixed point but presented to callers as a Float, so two kinds share that
// tag.
constexpr SettingsEnum::Tag tag_of(SettingKind kind) {
  switch (kind) {
    case SettingKind::Bool: return SettingsEnum::Tag::Bool;
    case SettingKind::Usize: return SettingsEnum::Tag::Usize;
    case SettingKind::Float:
    case SettingKind::Stride: return SettingsEnum::Tag::Float;
  }
  return SettingsEnum::Tag::Float;
}

constexpr std::size_t kSettingCount = std::size(kSettingDecls);

const std::array<SettingEntry, kSettingCount>& setting_table() {
  static const std::array<SettingEntry, kSettingCount> table = [] {
    std::array<SettingEntry, kSettingCount> out{};
    std::size_t i = 0;
// Expands once per setting in CORVANE_SETTINGS and uses only the name. Entry i pairs
// kSettingDecls[i] with the cell of the i-th name in the macro, so both lists must run in the same
// order; otherwise a name would lead to another setting's cell.
#define CORVANE_SETTING_ENTRY(name, ...)                                                            \
  out[i] = SettingEntry{&kSettingDecls[i], tag_of(kSettingDecls[i].kind), Cell(&SettingsCells::name)}; \
  ++i;
    CORVANE_SETTINGS(CORVANE_SETTING_ENTRY)
#undef CORVANE_SETTING_ENTRY
    return out;
  }();
  return table;
}

const SettingEntry* find_setting(std::string_view name) {
  for (const SettingEntry& e : setting_table()) {
    if (e.decl->name == name) return &e;
  }
  return nullptr;
}

std::string unknown_setting(std::string_view name) { return fmt::format("Unknown setting: {}", name); }

// A number as the refusal messages print it: "0", "1.5", "NaN", "inf".
std::string got_text(double v) {
  // fmt would print "nan", so the spelling used in the messages is produced by hand.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  return fmt::format("{}", v);
}

// v × 65536 rounded to nearest (ties to even), made even by adding 1 when odd.
// REQUIRES: v within the stride's range.
FixedScalar stride_from(double v) {
  std::int32_t raw = FixedScalar::from_f64(v).raw();
  // 1.27 × 65536 is 83230.72, which rounds to 83231 and becomes 83232 here. The largest stride
  // gives 2^30, far enough below the int32 limit for the increment to fit.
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
    SettingsEnum operator()(AtomicStride S::*c) const { return SettingsEnum::Float((settings.cells.*c).load().to_f64()); }
  };
  return std::visit(Visitor{settings}, cell);
}

// REQUIRES: value carries the cell's tag.
void write_cell(Settings& settings, const Cell& cell, const SettingsEnum& value) {
  struct Visitor {
    Settings& settings;
    const SettingsEnum& value;
    // The dereferences in this visitor are undefined for an empty optional, which is why the tag
    // must be checked before write_cell is called. The old value returned by exchange is dropped.
    void operator()(std::atomic<bool> S::*c) const { (settings.cells.*c).exchange(*value.as_bool()); }
    void operator()(std::atomic<std::size_t> S::*c) const { (settings.cells.*c).exchange(*value.as_usize()); }
    void operator()(AtomicF64 S::*c) const { (settings.cells.*c).store(*value.as_float()); }
    void operator()(AtomicStride S::*c) const { (settings.cells.*c).store(stride_from(*value.as_float())); }
  };
  std::visit(Visitor{settings, value}, cell);
}

std::expected<void, std::string> check_range(const SettingEntry& entry, const SettingsEnum& value) {
  const SettingDecl& decl = *entry.decl;
  switch (entry.tag) {
    case SettingsEnum::Tag::Bool: return {};
    case SettingsEnum::Tag::Usize: {
      const std::size_t n = *value.as_usize();
      // The range is tested on the nearest double, which can differ from n above 2^53; the message
      // prints n itself.
      if (decl.range.accepts(static_cast<double>(n))) return {};
      return std::unexpected(fmt::format("{} must be {} (got {})", decl.name, decl.wanted, n));
    }
    case SettingsEnum::Tag::Float: {
      const double v = *value.as_float();
      if (decl.range.accepts(v)) return {};
      return std::unexpected(fmt::format("{} must be {} (got {})", decl.name, decl.wanted, got_text(v)));
    }
  }
  return {};
}

// These must stay in step with the comparisons in get_stats: a name listed here but not handled
// there would be reported as unknown.
constexpr std::array<std::string_view, 5> kStatNames = {
    "total_length", "num_vias", "time_elapsed", "num_bayesian_path_finding_calls", "num_naive_path_finding_calls",
};

}  // namespace

std::expected<SettingsEnum, std::string> get_settings(const Settings& settings, std::string_view setting) {
  const SettingEntry* entry = find_setting(setting);
  if (entry == nullptr) return std::unexpected(unknown_setting(setting));
  return read_cell(settings, entry->cell);
}

// The checks run from name to tag to range, and each relies on the one before: check_range and
// write_cell both unwrap the payload by the entry's tag. The write comes last, so a refusal leaves
// the old value in place.
std::expected<void, std::string> set_settings(Settings& settings, std::string_view setting,
                                              const SettingsEnum& value) {
  const SettingEntry* entry = find_setting(setting);
  if (entry == nullptr) return std::unexpected(unknown_setting(setting));
  if (value.tag() != entry->tag) return std::unexpected(std::string("Invalid value type"));
  if (auto ok = check_range(*entry, value); !ok) return ok;
  write_cell(settings, entry->cell, value);
  return {};
}

void copy_settings(const Settings& from, Settings& to) {
  // Each setting is copied on its own, so a writer changing `from` meanwhile may be seen for some
  // settings and not for others. No range check is made. An even raw stride survives the trip
  // through double unchanged, because dividing by 65536 is exact.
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
  static const std::array<std::string_view, kSettingCount> names = [] {
    std::array<std::string_view, kSettingCount> out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = kSettingDecls[i].name;
    return out;
  }();
  return names;
}
std::span<const std::string_view> stat_names() { return kStatNames; }

std::expected<std::pair<std::string, SettingsEnum>, std::string> parse_setting_assignment(std::string_view text) {
  const std::size_t eq = text.find('=');
  // The split is at the first '=', so "astar_stride=a=b" has the value "a=b", which the Float
  // branch then refuses.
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
      // from_chars skips no spaces and takes no minus sign for an unsigned type. "3.0" stops at
      // the dot, so end != last; 2^64 sets ec as out of range.
      const auto [end, ec] = std::from_chars(first, last, n);
      if (value.empty() || ec != std::errc() || end != last) {
        return std::unexpected(fmt::format("{} expects a non-negative integer (got '{}')", name, value));
      }
      return std::pair{std::string(name), SettingsEnum::Usize(n)};
    }
    case SettingsEnum::Tag::Float: {
      double v = 0.0;
      const auto [end, ec] = std::from_chars(first, last, v);
      // from_chars reads "nan" and "inf" without an error, so they need the isfinite test; "1e999"
      // already fails through ec.
      if (value.empty() || ec != std::errc() || end != last || !std::isfinite(v)) {
        return std::unexpected(fmt::format("{} expects a decimal number (got '{}')", name, value));
      }
      return std::pair{std::string(name), SettingsEnum::Float(v)};
    }
  }
  return std::unexpected(unknown_setting(name));
}

}  // namespace corvane
