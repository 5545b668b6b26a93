// The router's settings and the statistics of the last routing run.
//
// Settings (declared in settings_table.h): the router reads each one at the moment it needs it,
// so a change made while a run is going takes effect at the router's next read. Every setting is
// an atomic cell; reads and writes are thread-safe and take no lock. Statistics: the three measurements of the last successful run each under its own
// mutex, the two path-search counters atomic.
//
// Both objects belong to whoever runs the router (the application state, a command-line run, a
// test) and reach the router through its run context (run_context.h). The named interface
// (get_settings / set_settings / get_stats) is in settings_registry.h.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "geometry/vec2.h"
#include "model/settings_table.h"

namespace corvane {

// A 64-bit float held as its bit pattern in an atomic cell.
class AtomicF64 {
 public:
  explicit AtomicF64(double v) : bits_(std::bit_cast<std::uint64_t>(v)) {}
  double load() const { return std::bit_cast<double>(bits_.load()); }
  void store(double v) { bits_.exchange(std::bit_cast<std::uint64_t>(v)); }

 private:
  std::atomic<std::uint64_t> bits_;
};

// The stride: a fixed scalar whose raw value is kept in an atomic cell.
class AtomicStride {
 public:
  // REQUIRES: mm × 65536 is an even positive whole number.
  explicit AtomicStride(double mm) : raw_(FixedScalar::from_f64(mm).raw()) {}
  FixedScalar load() const { return FixedScalar::from_raw(raw_.load()); }
  void store(FixedScalar v) { raw_.exchange(v.raw()); }

 private:
  std::atomic<std::int32_t> raw_;
};

// The cell type of each kind of setting (settings_table.h).
template <SettingKind K> struct SettingCell;
template <> struct SettingCell<SettingKind::Bool> { using type = std::atomic<bool>; };
template <> struct SettingCell<SettingKind::Usize> { using type = std::atomic<std::size_t>; };
template <> struct SettingCell<SettingKind::Float> { using type = AtomicF64; };
template <> struct SettingCell<SettingKind::Stride> { using type = AtomicStride; };

// One cell per setting of the table, its default as initialiser.
struct SettingsCells {
#define CORVANE_SETTING_CELL(name, kind, def, ...) SettingCell<SettingKind::kind>::type name{def};
  CORVANE_SETTINGS(CORVANE_SETTING_CELL)
#undef CORVANE_SETTING_CELL
};

class Settings {
 public:
  // Router-side reads, one per setting of the table, named after it: a bool, a std::size_t, a
  // double, or for astar_stride a FixedScalar (raw always even and positive).
#define CORVANE_SETTING_READ(name, ...) \
  auto name() const { return cells.name.load(); }
  CORVANE_SETTINGS(CORVANE_SETTING_READ)
#undef CORVANE_SETTING_READ
  // Fixed, not a setting: traces wanted per connection in the first sampling iteration.
  static constexpr std::size_t first_iteration_num_traces() { return 1; }

  SettingsCells cells;
};

class Statistics {
 public:
  // The three measurements of the last successful run, each under its own mutex.
  void set_total_length(double mm);
  void set_num_vias(std::size_t count);
  void set_time_elapsed(double seconds);
  double total_length() const;
  std::size_t num_vias() const;
  double time_elapsed() const;

  // Path searches started in the current or last run (atomic counters; reset before each run).
  void increment_bayesian_path_finding_calls() { bayesian_calls_.fetch_add(1); }
  void increment_naive_path_finding_calls() { naive_calls_.fetch_add(1); }
  std::size_t num_bayesian_path_finding_calls() const { return bayesian_calls_.load(); }
  std::size_t num_naive_path_finding_calls() const { return naive_calls_.load(); }
  void reset_path_finding_counters();

 private:
  mutable std::mutex total_length_mutex_;
  double total_length_ = 0.0;
  mutable std::mutex num_vias_mutex_;
  std::size_t num_vias_ = 0;
  mutable std::mutex time_elapsed_mutex_;
  double time_elapsed_ = 0.0;
  std::atomic<std::size_t> bayesian_calls_{0};
  std::atomic<std::size_t> naive_calls_{0};
};

}  // namespace corvane
