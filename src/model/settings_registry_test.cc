/*
 * Exercises the settings and statistics by name, as the commands and the command line do. The
 * fixture tests write through set_settings, then look at the result either through get_settings or
 * through the accessors of the Settings object, so a name wired to the wrong cell shows up.
 * Refusals are checked for their message and for leaving the old value in place. One test takes
 * its cases from kSettingDecls itself and so follows changes to the table, while the others spell
 * out names, defaults and messages that must be edited along with it. The last two tests cover
 * parsing of assignments and need no run.
 */
#include "model/settings_registry.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/test_run.h"

#include "model/hyperparameters.h"
#include "model/settings_table.h"

namespace corvane {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

// The test framework builds a new fixture for each test, so every test starts with default
// settings and zeroed statistics, whatever an earlier one wrote.
class SettingsRegistryTest : public ::testing::Test {
 protected:
  test::TestRun run_{0};
  // value() throws when the name is unknown, so a misspelt name fails the test instead of
  // comparing against nothing.
  std::string json_of(std::string_view setting) { return get_settings(run_.settings, setting).value().to_json(); }
};

TEST_F(SettingsRegistryTest, FreshDefaultsInPageOrder) {
  struct Case {
    std::string_view name;
    const char* json;
  };
  // Comparing JSON text checks the tag together with the number: {"Usize":3} and {"Float":3.0}
  // differ. The order of the rows matters too, since each one is matched with the name at the same
  // index.
  const Case cases[] = {
      {"use_bayesian_inference", R"({"Bool":true})"},
      {"astar_max_expansions", R"({"Usize":3000})"},
      {"astar_stride", R"({"Float":1.0})"},
      {"trace_score_halved", R"({"Float":10.0})"},
      {"opportunity_cost_halved", R"({"Float":0.5})"},
      {"max_trace_generation_attempts", R"({"Usize":4})"},
      {"first_iteration_prior_probability", R"({"Float":0.8})"},
      {"second_iteration_prior_probability", R"({"Float":0.6})"},
      {"second_iteration_num_traces", R"({"Usize":3})"},
      {"via_cost", R"({"Float":5.0})"},
      {"num_top_ranked_to_try", R"({"Usize":3})"},
      {"sample_iterations", R"({"Usize":2})"},
      {"update_probability_skip_stride", R"({"Usize":2})"},
      {"pad_escape_stage", R"({"Bool":true})"},
      {"search_work_share", R"({"Float":0.04})"},
      {"rip_up_stage", R"({"Bool":true})"},
      {"rip_up_iterations", R"({"Usize":2000})"},
      {"rip_up_expansion_factor", R"({"Usize":4})"},
      {"rip_up_toll", R"({"Float":0.0})"},
      {"time_limit", R"({"Float":0.0})"},
      {"polish_stage", R"({"Bool":true})"},
      {"polish_searches", R"({"Usize":3})"},
      {"polish_joins", R"({"Bool":true})"},
      {"polish_moves", R"({"Bool":true})"},
      {"work_budget", R"({"Usize":200000})"},
  };
  // A setting added to the table without a row here fails at this line. The assertion also keeps
  // the loop from indexing past the shorter list.
  ASSERT_EQ(setting_names().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(setting_names()[i], cases[i].name);
    EXPECT_EQ(json_of(cases[i].name), cases[i].json) << cases[i].name;
  }
  // The stride's stored form is checked as well, because the JSON above shows it only after
  // conversion: 1.0 × 65536 = 65536.
  EXPECT_EQ(run_.settings.astar_stride().raw(), 65536);
}

TEST_F(SettingsRegistryTest, EverySettingWritesThroughToItsRouterAccessor) {
  // Each value written below differs from that setting's default, so an accessor that still
  // returns its default cannot pass. Several are also the smallest value allowed, such as 0 for
  // astar_max_expansions and 1 for sample_iterations.
  ASSERT_TRUE(set_settings(run_.settings, "use_bayesian_inference", SettingsEnum::Bool(false)));
  ASSERT_TRUE(set_settings(run_.settings, "astar_max_expansions", SettingsEnum::Usize(0)));
  ASSERT_TRUE(set_settings(run_.settings, "astar_stride", SettingsEnum::Float(0.5)));
  ASSERT_TRUE(set_settings(run_.settings, "trace_score_halved", SettingsEnum::Float(2.5)));
  ASSERT_TRUE(set_settings(run_.settings, "opportunity_cost_halved", SettingsEnum::Float(0.25)));
  ASSERT_TRUE(set_settings(run_.settings, "max_trace_generation_attempts", SettingsEnum::Usize(0)));
  ASSERT_TRUE(set_settings(run_.settings, "first_iteration_prior_probability", SettingsEnum::Float(1.0)));
  ASSERT_TRUE(set_settings(run_.settings, "second_iteration_prior_probability", SettingsEnum::Float(0.01)));
  ASSERT_TRUE(set_settings(run_.settings, "second_iteration_num_traces", SettingsEnum::Usize(7)));
  ASSERT_TRUE(set_settings(run_.settings, "via_cost", SettingsEnum::Float(0.0)));
  ASSERT_TRUE(set_settings(run_.settings, "num_top_ranked_to_try", SettingsEnum::Usize(0)));
  ASSERT_TRUE(set_settings(run_.settings, "sample_iterations", SettingsEnum::Usize(1)));
  ASSERT_TRUE(set_settings(run_.settings, "update_probability_skip_stride", SettingsEnum::Usize(1)));
  ASSERT_TRUE(set_settings(run_.settings, "time_limit", SettingsEnum::Float(2.5)));

  EXPECT_FALSE(run_.settings.use_bayesian_inference());
  EXPECT_EQ(run_.settings.astar_max_expansions(), 0u);
  // 0.5 × 65536 = 32768, already whole and even, so neither rounding step changes it.
  EXPECT_EQ(run_.settings.astar_stride().raw(), 32768);
  EXPECT_EQ(run_.settings.trace_score_halved(), 2.5);
  EXPECT_EQ(run_.settings.opportunity_cost_halved(), 0.25);
  EXPECT_EQ(run_.settings.max_trace_generation_attempts(), 0u);
  EXPECT_EQ(run_.settings.first_iteration_prior_probability(), 1.0);
  EXPECT_EQ(run_.settings.second_iteration_prior_probability(), 0.01);
  EXPECT_EQ(run_.settings.second_iteration_num_traces(), 7u);
  EXPECT_EQ(run_.settings.via_cost(), 0.0);
  EXPECT_EQ(run_.settings.num_top_ranked_to_try(), 0u);
  EXPECT_EQ(run_.settings.sample_iterations(), 1u);
  EXPECT_EQ(run_.settings.update_probability_skip_stride(), 1u);
  EXPECT_EQ(run_.settings.time_limit(), 2.5);
  EXPECT_EQ(json_of("sample_iterations"), R"({"Usize":1})");

  const Settings fresh;  // another owner's settings are untouched
  EXPECT_EQ(fresh.sample_iterations(), 2u);
  EXPECT_TRUE(fresh.use_bayesian_inference());
}

TEST_F(SettingsRegistryTest, StrideRoundsToNearestEvenRawValue) {
  struct Case {
    double value;
    std::int32_t raw;
  };
  // Each row names the raw value expected after rounding to nearest and then moving an odd result
  // up by one. 3 / 65536 gives raw 3 and so 4, whereas 4.5 / 65536 is a tie that goes to 4 at once
  // and needs no second step. The smallest stride gives 0.0000305 × 65536 = 1.998848, which rounds
  // to 2, and the largest gives 16384 × 65536 = 2^30.
  const Case cases[] = {
      {1.27, 83232},              // 83230.72 rounds to 83231, odd, so 83232
      {0.01, 656},                // 655.36 rounds to 655, odd, so 656
      {1.0, 65536},
      {3.0 / 65536, 4},           // odd raw goes up
      {4.5 / 65536, 4},           // tie to even
      {5.5 / 65536, 6},           // tie to even
      {0.0000305, 2},             // the smallest stride
      {16384.0, 1 << 30},         // the largest stride
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(set_settings(run_.settings, "astar_stride", SettingsEnum::Float(c.value))) << c.value;
    EXPECT_EQ(run_.settings.astar_stride().raw(), c.raw) << c.value;
    // Dividing by 65536, a power of two, is exact in a double, so the value read back can be
    // compared for plain equality.
    EXPECT_EQ(get_settings(run_.settings, "astar_stride"), SettingsEnum::Float(c.raw / 65536.0)) << c.value;
  }
  ASSERT_TRUE(set_settings(run_.settings, "astar_stride", SettingsEnum::Float(1.27)));
  // What comes back is 83232 / 65536 = 1.27001953125, so a caller must not expect to read the very
  // number it wrote.
  EXPECT_NE(get_settings(run_.settings, "astar_stride")->as_float(), 1.27);
}

TEST_F(SettingsRegistryTest, RefusesValuesTheRouterCannotUseAndKeepsTheOldOne) {
  struct Case {
    std::string_view name;
    SettingsEnum value;
    const char* message;
  };
  // The text after "got" comes from the value and not from the declaration: fmt prints 0.00003 as
  // 3e-05, and 40000.0 without a fraction. The rows lie outside the range on either side or are
  // not finite; 0 is refused for the probabilities because their lower end is open.
  const Case cases[] = {
      {"astar_stride", SettingsEnum::Float(0.0), "astar_stride must be a number between 0.0000305 and 16384 (got 0)"},
      {"astar_stride", SettingsEnum::Float(-1.0), "astar_stride must be a number between 0.0000305 and 16384 (got -1)"},
      {"astar_stride", SettingsEnum::Float(0.00003), "astar_stride must be a number between 0.0000305 and 16384 (got 3e-05)"},
      {"astar_stride", SettingsEnum::Float(16384.5), "astar_stride must be a number between 0.0000305 and 16384 (got 16384.5)"},
      {"astar_stride", SettingsEnum::Float(40000.0), "astar_stride must be a number between 0.0000305 and 16384 (got 40000)"},
      {"astar_stride", SettingsEnum::Float(kNaN), "astar_stride must be a number between 0.0000305 and 16384 (got NaN)"},
      {"astar_stride", SettingsEnum::Float(kInf), "astar_stride must be a number between 0.0000305 and 16384 (got inf)"},
      {"first_iteration_prior_probability", SettingsEnum::Float(0.0),
       "first_iteration_prior_probability must be a number greater than 0 and at most 1 (got 0)"},
      {"first_iteration_prior_probability", SettingsEnum::Float(1.5),
       "first_iteration_prior_probability must be a number greater than 0 and at most 1 (got 1.5)"},
      {"second_iteration_prior_probability", SettingsEnum::Float(-0.2),
       "second_iteration_prior_probability must be a number greater than 0 and at most 1 (got -0.2)"},
      {"second_iteration_prior_probability", SettingsEnum::Float(kNaN),
       "second_iteration_prior_probability must be a number greater than 0 and at most 1 (got NaN)"},
      {"trace_score_halved", SettingsEnum::Float(0.0), "trace_score_halved must be a finite number of at least 0.1 (got 0)"},
      {"trace_score_halved", SettingsEnum::Float(0.01),
       "trace_score_halved must be a finite number of at least 0.1 (got 0.01)"},
      {"trace_score_halved", SettingsEnum::Float(kInf), "trace_score_halved must be a finite number of at least 0.1 (got inf)"},
      {"opportunity_cost_halved", SettingsEnum::Float(-0.5),
       "opportunity_cost_halved must be a finite number of at least 0.01 (got -0.5)"},
      {"opportunity_cost_halved", SettingsEnum::Float(0.001),
       "opportunity_cost_halved must be a finite number of at least 0.01 (got 0.001)"},
      {"opportunity_cost_halved", SettingsEnum::Float(kNaN),
       "opportunity_cost_halved must be a finite number of at least 0.01 (got NaN)"},
      {"via_cost", SettingsEnum::Float(-1.0), "via_cost must be a finite number of at least 0 (got -1)"},
      {"via_cost", SettingsEnum::Float(-kInf), "via_cost must be a finite number of at least 0 (got -inf)"},
      {"via_cost", SettingsEnum::Float(kInf), "via_cost must be a finite number of at least 0 (got inf)"},
      {"update_probability_skip_stride", SettingsEnum::Usize(0), "update_probability_skip_stride must be at least 1 (got 0)"},
      {"sample_iterations", SettingsEnum::Usize(0), "sample_iterations must be 1 or 2 (got 0)"},
      {"sample_iterations", SettingsEnum::Usize(3), "sample_iterations must be 1 or 2 (got 3)"},
      {"search_work_share", SettingsEnum::Float(0.0), "search_work_share must be a number greater than 0 and at most 1 (got 0)"},
      {"search_work_share", SettingsEnum::Float(1.01),
       "search_work_share must be a number greater than 0 and at most 1 (got 1.01)"},
      {"rip_up_expansion_factor", SettingsEnum::Usize(0), "rip_up_expansion_factor must be a whole number from 1 to 1000 (got 0)"},
      {"rip_up_expansion_factor", SettingsEnum::Usize(1001),
       "rip_up_expansion_factor must be a whole number from 1 to 1000 (got 1001)"},
      {"time_limit", SettingsEnum::Float(-1.0), "time_limit must be 0 (no limit) or a number of seconds up to 1e9 (got -1)"},
      {"time_limit", SettingsEnum::Float(kNaN), "time_limit must be 0 (no limit) or a number of seconds up to 1e9 (got NaN)"},
      {"time_limit", SettingsEnum::Float(kInf), "time_limit must be 0 (no limit) or a number of seconds up to 1e9 (got inf)"},
      {"work_budget", SettingsEnum::Usize(0), "work_budget must be at least 1 (got 0)"},
  };
  for (const Case& c : cases) {
    // Taken anew for each case and compared again after the refusal, so a write that happened
    // before the range check would be caught. As JSON text it covers the tag as well as the
    // number.
    const std::string before = json_of(c.name);
    const auto result = set_settings(run_.settings, c.name, c.value);
    // Reading error() from a successful result is undefined, so an accepted value has to end the
    // test here.
    ASSERT_FALSE(result.has_value()) << c.name << " " << to_string(c.value);
    EXPECT_EQ(result.error(), c.message);
    EXPECT_EQ(json_of(c.name), before) << c.name;
  }
  EXPECT_EQ(run_.settings.astar_stride().raw(), 65536);
  // Accepted edges next to the refusals.
  EXPECT_TRUE(set_settings(run_.settings, "via_cost", SettingsEnum::Float(-0.0)));
  // The upper end 1 belongs to the range, unlike the lower end 0, which was refused above.
  EXPECT_TRUE(set_settings(run_.settings, "first_iteration_prior_probability", SettingsEnum::Float(1.0)));
  EXPECT_TRUE(set_settings(run_.settings, "sample_iterations", SettingsEnum::Usize(2)));
  EXPECT_TRUE(set_settings(run_.settings, "search_work_share", SettingsEnum::Float(1.0)));
  EXPECT_TRUE(set_settings(run_.settings, "rip_up_expansion_factor", SettingsEnum::Usize(1)));
  EXPECT_TRUE(set_settings(run_.settings, "time_limit", SettingsEnum::Float(0.0)));
  // The largest limit allowed; the message's "up to 1e9" includes 1e9 itself.
  EXPECT_TRUE(set_settings(run_.settings, "time_limit", SettingsEnum::Float(1e9)));
}

// Every setting of the table: it starts at its default, both ends of its range are accepted, and
// the nearest value beyond an end is refused with the setting's words, keeping the old value.
TEST_F(SettingsRegistryTest, EverySettingStartsAtItsDefaultAndKeepsToItsRange) {
  // The table keeps defaults and bounds as doubles for every kind, so they must be turned into the
  // tag the setting expects, or set_settings would answer "Invalid value type" before looking at
  // the range. A stride takes the same path as a Float.
  const auto value_of = [](const SettingDecl& s, double v) {
    switch (s.kind) {
      case SettingKind::Bool: return SettingsEnum::Bool(v != 0.0);
      case SettingKind::Usize: return SettingsEnum::Usize(static_cast<std::size_t>(v));
      case SettingKind::Float:
      case SettingKind::Stride: break;
    }
    return SettingsEnum::Float(v);
  };
  ASSERT_EQ(setting_names().size(), std::size(kSettingDecls));
  for (const SettingDecl& s : kSettingDecls) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(get_settings(run_.settings, s.name), value_of(s, s.default_value));
    // A setting that accepts everything has no end to probe; only its default is checked.
    if (s.range.any()) continue;
    const bool whole = s.kind == SettingKind::Usize;
    // One end of a range: the bound itself, whether the bound is excluded, and the nearest value
    // outside it.
    struct End {
      double at;
      bool open;
      double beyond;
    };
    // The next value outside is one step away for whole numbers and one representable double away
    // otherwise. For sample_iterations, with the range 1 to 2, the values beyond are 0 and 3.
    const End ends[] = {
        {s.range.low, s.range.low_open, whole ? s.range.low - 1 : std::nextafter(s.range.low, -kInf)},
        {s.range.high, s.range.high_open, whole ? s.range.high + 1 : std::nextafter(s.range.high, kInf)},
    };
    for (const End& end : ends) {
      // An infinite bound has nothing past it. A Usize range starting at 0 would have -1 beyond
      // it, and converting a negative double to size_t is undefined, so that end is skipped as
      // well.
      if (std::isinf(end.at) || (whole && end.beyond < 0)) continue;  // no value lies beyond it
      // At an open end the bound itself is the nearest refused value: a probability must be
      // greater than 0, so 0 is tried there. At its closed end 1, the next double above 1 is tried
      // instead.
      const double refused = end.open ? end.at : end.beyond;
      // Read again for each end, because the accepted write at the bottom of this loop changes the
      // setting before the second end is tried.
      const SettingsEnum before = get_settings(run_.settings, s.name).value();
      const auto result = set_settings(run_.settings, s.name, value_of(s, refused));
      ASSERT_FALSE(result.has_value()) << refused;
      // Only the start of the message is compared, up to "(got ", since the printed form of the
      // refused value depends on the number.
      EXPECT_TRUE(result.error().starts_with(fmt::format("{} must be {} (got ", s.name, s.wanted))) << result.error();
      EXPECT_EQ(get_settings(run_.settings, s.name), before);
      // Done after the refusal has been checked, as it overwrites the value. The bound stays in
      // the setting, which does no harm because each setting is visited once and its default was
      // compared first.
      if (!end.open) {
        EXPECT_TRUE(set_settings(run_.settings, s.name, value_of(s, end.at))) << end.at;
      }
    }
    // NaN exists only for the floating kinds; converting it to size_t would be undefined. It needs
    // a test of its own because it lies beyond neither end and would slip through a check written
    // as v < low || v > high.
    if (s.kind != SettingKind::Usize) {
      EXPECT_FALSE(set_settings(run_.settings, s.name, value_of(s, kNaN)).has_value());
    }
  }
}

TEST_F(SettingsRegistryTest, CopyTakesEverySettingAndLeavesTheSourceAlone) {
  // The four writes cover the four kinds of cell: the fixed point stride, a Usize, a Bool and a
  // Float. All of them move away from the default, which matters because the copy starts out with
  // defaults and would match an unchanged setting even if nothing were copied.
  ASSERT_TRUE(set_settings(run_.settings, "astar_stride", SettingsEnum::Float(0.5)));
  ASSERT_TRUE(set_settings(run_.settings, "rip_up_iterations", SettingsEnum::Usize(7)));
  ASSERT_TRUE(set_settings(run_.settings, "use_bayesian_inference", SettingsEnum::Bool(false)));
  ASSERT_TRUE(set_settings(run_.settings, "via_cost", SettingsEnum::Float(1.25)));
  Settings copy;
  copy_settings(run_.settings, copy);
  // Equality of the two results also requires both to hold a value, or the same error, and
  // compares tags along with payloads.
  for (std::string_view name : setting_names()) {
    EXPECT_EQ(get_settings(copy, name), get_settings(run_.settings, name)) << name;
  }
  // Writes straight into the copy's cell, past the registry, to show that the two objects share no
  // storage.
  copy.cells.via_cost.store(9.0);
  EXPECT_EQ(run_.settings.via_cost(), 1.25);
}

TEST_F(SettingsRegistryTest, WrongTagIsRefusedForEverySetting) {
  for (std::string_view name : setting_names()) {
    const SettingsEnum current = get_settings(run_.settings, name).value();
    // One candidate per tag, so whichever tag a setting has, the other two are tried on it.
    for (const SettingsEnum& wrong : {SettingsEnum::Bool(true), SettingsEnum::Usize(5), SettingsEnum::Float(5.0)}) {
      if (wrong.tag() == current.tag()) continue;
      const auto result = set_settings(run_.settings, name, wrong);
      ASSERT_FALSE(result.has_value()) << name;
      EXPECT_EQ(result.error(), "Invalid value type") << name;
      EXPECT_EQ(get_settings(run_.settings, name), current) << name;
    }
  }
  // via_cost starts at 5.0 and was offered Usize(5), so a number that would match after conversion
  // still does not get past the tag check.
  EXPECT_EQ(run_.settings.via_cost(), 5.0);
}

TEST_F(SettingsRegistryTest, NamesMatchExactly) {
  // Covers wrong case, a space on either side, the empty name, a prefix of a real name, and a name
  // built like second_iteration_num_traces that the table does not have. The name is repeated
  // unchanged in the message, spaces included.
  for (std::string_view name : {"Via_cost", "VIA_COST", "via_cost ", " via_cost", "", "via", "first_iteration_num_traces"}) {
    EXPECT_EQ(get_settings(run_.settings, name).error(), "Unknown setting: " + std::string(name));
    EXPECT_EQ(set_settings(run_.settings, name, SettingsEnum::Float(1.0)).error(), "Unknown setting: " + std::string(name));
  }
  // An unknown name wins over a wrong tag.
  EXPECT_EQ(set_settings(run_.settings, "Via_cost", SettingsEnum::Bool(true)).error(), "Unknown setting: Via_cost");
  // The last name is a valid setting, which shows that settings and statistics are looked up
  // separately.
  for (std::string_view name : {"Num_vias", "NUM_VIAS", "num_vias ", "", "use_bayesian_inference"}) {
    EXPECT_EQ(get_stats(run_.statistics, name).error(), "Unknown stat: " + std::string(name));
  }
}

TEST_F(SettingsRegistryTest, StatisticsCarryTheirTagsAndValues) {
  // Lists the statistics in the order stat_names() must return them, with the JSON of their
  // starting values. Writing 0.0 or 0 fixes which ones are Float and which are Usize.
  const std::pair<std::string_view, const char*> fresh[] = {
      {"total_length", R"({"Float":0.0})"},
      {"num_vias", R"({"Usize":0})"},
      {"time_elapsed", R"({"Float":0.0})"},
      {"num_bayesian_path_finding_calls", R"({"Usize":0})"},
      {"num_naive_path_finding_calls", R"({"Usize":0})"},
  };
  // Keeps the loop within both lists and fails when a statistic is added without a row here.
  ASSERT_EQ(stat_names().size(), std::size(fresh));
  for (std::size_t i = 0; i < std::size(fresh); ++i) {
    EXPECT_EQ(stat_names()[i], fresh[i].first);
    EXPECT_EQ(get_stats(run_.statistics, fresh[i].first)->to_json(), fresh[i].second) << fresh[i].first;
  }

  run_.statistics.set_total_length(42.25);
  run_.statistics.set_num_vias(7);
  run_.statistics.set_time_elapsed(1.5);
  // Two increments here against one for the naive counter, so swapping the two names in get_stats
  // would give 1 and 2 instead of 2 and 1.
  run_.statistics.increment_bayesian_path_finding_calls();
  run_.statistics.increment_bayesian_path_finding_calls();
  run_.statistics.increment_naive_path_finding_calls();
  EXPECT_EQ(get_stats(run_.statistics, "total_length"), StatsEnum::Float(42.25));
  EXPECT_EQ(get_stats(run_.statistics, "num_vias"), StatsEnum::Usize(7));
  EXPECT_EQ(get_stats(run_.statistics, "time_elapsed"), StatsEnum::Float(1.5));
  EXPECT_EQ(get_stats(run_.statistics, "num_bayesian_path_finding_calls"), StatsEnum::Usize(2));
  EXPECT_EQ(get_stats(run_.statistics, "num_naive_path_finding_calls"), StatsEnum::Usize(1));

  // A new run resets only the counters.
  run_.statistics.reset_path_finding_counters();
  // The via count set earlier must outlive the reset, while the counter that stood at 2 goes back
  // to 0.
  EXPECT_EQ(get_stats(run_.statistics, "num_vias"), StatsEnum::Usize(7));
  EXPECT_EQ(get_stats(run_.statistics, "num_bayesian_path_finding_calls"), StatsEnum::Usize(0));
}

TEST(ParseSettingAssignment, ConvertsToTheSettingsOwnType) {
  struct Case {
    const char* text;
    std::string_view name;
    SettingsEnum value;
  };
  // The setting's tag decides the conversion, not the look of the text: "via_cost=3" has to give
  // Float(3.0) although 3 is a valid integer. Values outside the range, such as -1 for via_cost,
  // still parse. The largest Usize is there because it would lose digits if it passed through a
  // double.
  const Case cases[] = {
      {"use_bayesian_inference=false", "use_bayesian_inference", SettingsEnum::Bool(false)},
      {"use_bayesian_inference=true", "use_bayesian_inference", SettingsEnum::Bool(true)},
      {"astar_max_expansions=18446744073709551615", "astar_max_expansions",
       SettingsEnum::Usize(std::numeric_limits<std::size_t>::max())},
      {"sample_iterations=0", "sample_iterations", SettingsEnum::Usize(0)},  // range is set_settings' job
      {"astar_stride=1.27", "astar_stride", SettingsEnum::Float(1.27)},
      {"via_cost=3", "via_cost", SettingsEnum::Float(3.0)},
      {"via_cost=-1", "via_cost", SettingsEnum::Float(-1.0)},
      {"trace_score_halved=1e1", "trace_score_halved", SettingsEnum::Float(10.0)},
  };
  for (const Case& c : cases) {
    const auto result = parse_setting_assignment(c.text);
    // The streamed error() is evaluated only when the assertion fails, so it is never called on a
    // successful result.
    ASSERT_TRUE(result.has_value()) << c.text << ": " << result.error();
    EXPECT_EQ(result->first, c.name);
    // Equality includes the tag, so the right number in the wrong variant fails here.
    EXPECT_EQ(result->second, c.value) << c.text;
  }
}

TEST(ParseSettingAssignment, ExplainsWhatIsWrong) {
  struct Case {
    const char* text;
    const char* message;
  };
  // A missing '=' and an empty name share the first message. Nothing is trimmed, so "via_cost "
  // with its space is an unknown setting. The number rows stop at different checks: "1.27mm"
  // leaves text unread, "1e999" is out of range, "inf" is read but is not finite, and 'a=b' shows
  // that only the first '=' splits.
  const Case cases[] = {
      {"via_cost", "Expected NAME=VALUE, got 'via_cost'"},
      {"=3", "Expected NAME=VALUE, got '=3'"},
      {"Via_cost=3", "Unknown setting: Via_cost"},
      {"via_cost =3", "Unknown setting: via_cost "},
      {"use_bayesian_inference=1", "use_bayesian_inference expects true or false (got '1')"},
      {"use_bayesian_inference=True", "use_bayesian_inference expects true or false (got 'True')"},
      {"astar_max_expansions=-1", "astar_max_expansions expects a non-negative integer (got '-1')"},
      {"astar_max_expansions=3.0", "astar_max_expansions expects a non-negative integer (got '3.0')"},
      {"astar_max_expansions=", "astar_max_expansions expects a non-negative integer (got '')"},
      {"astar_max_expansions=18446744073709551616",
       "astar_max_expansions expects a non-negative integer (got '18446744073709551616')"},
      {"astar_stride=", "astar_stride expects a decimal number (got '')"},
      {"astar_stride=1.27mm", "astar_stride expects a decimal number (got '1.27mm')"},
      {"astar_stride=nan", "astar_stride expects a decimal number (got 'nan')"},
      {"astar_stride=inf", "astar_stride expects a decimal number (got 'inf')"},
      {"astar_stride=1e999", "astar_stride expects a decimal number (got '1e999')"},
      {"astar_stride=a=b", "astar_stride expects a decimal number (got 'a=b')"},
  };
  for (const Case& c : cases) {
    const auto result = parse_setting_assignment(c.text);
    // Stops the test before error() is read from a result that holds a value.
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error(), c.message);
  }
}

}  // namespace
}  // namespace corvane
