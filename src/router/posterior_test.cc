/*
 * Checks the probability arithmetic of the router's candidate traces against values worked out by
 * hand. Models are built directly, without any sampling: candidates are added under a connection,
 * rivals are linked in the collision adjacency, and then one function under test runs. The tests
 * follow a probability from the posterior update, through normalization within a connection, to
 * the opacity it is drawn with. Inputs that break the arithmetic must end in an invariant failure
 * with an exact message.
 */
#include "router/posterior.h"
#include "router/search_pictures.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_run.h"

#include "model/hyperparameters.h"
#include "testing/invariant_message.h"
#include "testing/router_boards.h"

namespace corvane {
namespace {

using test::add_candidate;
using test::candidate;
using test::invariant_message;
using test::make_rivals;
using test::of_length;

// gtest constructs a new fixture for each test, so each one starts from its own newly constructed
// settings_.
class Posterior : public ::testing::Test {
 protected:
  // The expected numbers rest on the defaults: prior 0.8 in iteration 1 and 0.6 in iteration 2, a
  // score that halves for every 10 of length, and a factor that halves for every 0.5 of rival
  // mass. Changing a default means reworking them.
  Settings settings_;
};

TEST_F(Posterior, OnePassFromLengthRivalsAndPrior) {
  struct Case {
    const char* name;
    double length;
    std::size_t iteration;
    std::vector<double> rival_posteriors;  // rivals of another net, already updated
    double expected;
  };
  // The fourth case multiplies all three factors: length 20 scores 0.25, rival mass 0.25 + 0.25 =
  // 0.5 halves that, and the iteration 2 prior of 0.6 gives 0.075.
  const std::vector<Case> cases{
      {"no rivals: score × prior", 10.0, 1, {}, 0.5 * 0.8},
      {"length 0 scores 1", 0.0, 2, {}, 0.6},
      {"rival mass equal to the halving mass halves", 0.0, 1, {0.5}, 0.5 * 0.8},
      {"two rivals add their mass", 20.0, 2, {0.25, 0.25}, 0.25 * 0.5 * 0.6},
      {"rivals without mass cost nothing", 10.0, 1, {0.0, 0.0}, 0.4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbaModel model;
    auto subject = candidate(0, 0, "A", of_length(c.length), c.iteration);
    add_candidate(model, subject);
    // The subject holds trace and connection id 0, so rivals start at 1, each on a connection of
    // its own.
    for (std::size_t i = 0; i < c.rival_posteriors.size(); ++i) {
      add_candidate(model, candidate(i + 1, i + 1, "B", of_length(0.0), 1, c.rival_posteriors[i]));
      make_rivals(model, 0, i + 1);
    }
    update_posterior(model, settings_);
    ASSERT_TRUE(subject->posterior.has_value());
    EXPECT_NEAR(*subject->posterior, c.expected, 1e-15);
    // A finished pass leaves no pending value behind; the result has to be in posterior, where the
    // next pass reads it.
    EXPECT_FALSE(subject->pending_posterior.has_value());
  }
}

TEST_F(Posterior, EveryPassReadsTheRivalsOldValues) {
  // Two colliding candidates of different nets: in the first pass each one's rival mass is the
  // other's prior; in the second it is the other's first-pass posterior.
  ProbaModel model;
  auto a = candidate(0, 0, "A", of_length(0.0), 1);
  auto b = candidate(1, 1, "B", of_length(0.0), 1);
  add_candidate(model, a);
  add_candidate(model, b);
  make_rivals(model, 0, 1);

  update_posterior(model, settings_);
  // Neither candidate has a posterior yet, so each reads the other's prior: 0.8 × 2^(-0.8 / 0.5) ≈
  // 0.264.
  const double first = 0.8 * std::exp(0.8 * (-std::log(2.0) / 0.5));
  EXPECT_NEAR(*a->posterior, first, 1e-15);
  // Exact equality catches an update in place: b would then read a's new 0.264 instead of 0.8 and
  // come out near 0.555.
  EXPECT_EQ(*a->posterior, *b->posterior);  // the order of the candidates does not matter

  update_posterior(model, settings_);
  // The weaker rival now costs less, so the value rises again: 0.8 × 2^(-0.264 / 0.5) ≈ 0.555.
  const double second = 0.8 * std::exp(first * (-std::log(2.0) / 0.5));
  EXPECT_NEAR(*a->posterior, second, 1e-15);
  EXPECT_EQ(*a->posterior, *b->posterior);
}

TEST_F(Posterior, BrokenArithmeticIsFatal) {
  {
    ProbaModel model;
    add_candidate(model, candidate(0, 0, "A", of_length(1.0)));
    // Even a candidate without rivals needs an entry in the adjacency, if only an empty set; a
    // missing entry is an error, not zero mass.
    model.collision_adjacency.clear();
    EXPECT_EQ(invariant_message([&] { update_posterior(model, settings_); }), "No adjacent traces for ProbaTraceID(0)");
  }
  {
    ProbaModel model;
    add_candidate(model, candidate(0, 0, "A", of_length(1.0)));
    model.collision_adjacency[ProbaTraceID(0)].insert(ProbaTraceID(9));
    EXPECT_EQ(invariant_message([&] { update_posterior(model, settings_); }), "No ProbaTraceID(9) found in proba_traces");
  }
  {
    ProbaModel model;
    add_candidate(model, candidate(0, 0, "A", of_length(1.0)));
    // The stored 1.5 is reported as an existing posterior, a different message from the one for a
    // newly computed value.
    add_candidate(model, candidate(1, 1, "B", of_length(1.0), 1, 1.5));
    make_rivals(model, 0, 1);
    EXPECT_EQ(invariant_message([&] { update_posterior(model, settings_); }), "Posterior must be between 0 and 1, got: 1.5");
  }
  {
    // With length 0 and no rivals both factors are 1, so the prior of 1.5 reaches the range check
    // on the result unchanged.
    settings_.cells.first_iteration_prior_probability.store(1.5);
    ProbaModel model;
    add_candidate(model, candidate(0, 0, "A", of_length(0.0)));
    EXPECT_EQ(invariant_message([&] { update_posterior(model, settings_); }),
              "New posterior must be between 0 and 1, got: 1.5");
  }
  {
    ProbaModel model;
    // Priors exist for iterations 1 and 2 only, so a candidate of iteration 3 fails in
    // prior_probability.
    add_candidate(model, candidate(0, 0, "A", of_length(0.0), 3));
    EXPECT_EQ(invariant_message([&] { update_posterior(model, settings_); }),
              "assertion failed: self.iteration == NonZeroUsize::new(1).unwrap() ||\n"
              "    self.iteration == NonZeroUsize::new(2).unwrap()");
  }
}

// With n candidates the weights sum to n / (n + 1), and sampling uses the remainder as the weight
// of drawing none. Each weight is p / (sum × (n + 1) / n): for 0.2 beside 0.6 that is 0.2 / 1.2 =
// 1/6.
TEST_F(Posterior, NormalizationLeavesRoomForNoCandidate) {
  ProbaModel model;
  add_candidate(model, candidate(0, 0, "A", of_length(0.0), 1, 0.3));   // n = 1
  add_candidate(model, candidate(1, 1, "B", of_length(0.0), 1, 0.2));   // n = 2
  add_candidate(model, candidate(2, 1, "B", of_length(0.0), 1, 0.6));
  add_candidate(model, candidate(3, 2, "C", of_length(0.0), 2));        // no posterior: prior 0.6
  model.connection_to_traces.emplace(ConnectionID(3), ProbaTraces{});  // no candidates, no weights
  model.connection_to_traces.emplace(ConnectionID(4), FixedTrace{NetName("D"), test::straight(0, 0, 1, 0),
                                                                   ConnectionID(4)});

  const std::map<ProbaTraceID, double> normalized = normalized_posteriors(model, settings_);
  ASSERT_EQ(normalized.size(), 4u);
  // A lone candidate gets 1/2 whatever its probability, since 0.3 / (0.3 × 2) cancels.
  EXPECT_DOUBLE_EQ(normalized.at(ProbaTraceID(0)), 0.5);
  EXPECT_DOUBLE_EQ(normalized.at(ProbaTraceID(1)), 0.2 / (3 * 0.8 / 2));
  EXPECT_DOUBLE_EQ(normalized.at(ProbaTraceID(2)), 0.6 / (3 * 0.8 / 2));
  EXPECT_DOUBLE_EQ(normalized.at(ProbaTraceID(1)) + normalized.at(ProbaTraceID(2)), 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(normalized.at(ProbaTraceID(3)), 0.5);
}

// Long candidates under a steep score can all underflow to zero: they are then equally likely,
// and the run goes on instead of ending on a NaN.
TEST_F(Posterior, AllZeroProbabilitiesShareTheirConnectionEqually) {
  ProbaModel model;
  add_candidate(model, candidate(0, 0, "A", of_length(0.0), 1, 0.0));
  add_candidate(model, candidate(1, 0, "A", of_length(0.0), 1, 0.0));
  const std::map<ProbaTraceID, double> normalized = normalized_posteriors(model, settings_);
  // Dividing by the zero sum would give NaN; each of the two gets 1 / (n + 1) instead, which still
  // leaves 1/3 for no candidate.
  EXPECT_DOUBLE_EQ(normalized.at(ProbaTraceID(0)), 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(normalized.at(ProbaTraceID(1)), 1.0 / 3.0);
}

TEST_F(Posterior, CandidateOpacity) {
  struct Case {
    double probability, min, max;
    float expected;
  };
  const std::vector<Case> cases{
      {0.4, 0.4, 0.4, 1.0f},  // every candidate equal: drawn fully opaque
      {0.2, 0.2, 0.6, 0.2f},  // the least probable
      {0.6, 0.2, 0.6, 1.0f},  // the most probable
      {0.4, 0.2, 0.6, 0.6f},
      {1.5, 0.2, 0.6, 1.0f},  // clamped
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(candidate_alpha(c.probability, c.min, c.max), c.expected) << c.probability;
  }
}

TEST_F(Posterior, PictureDrawsFixedTracesAndCandidatesByProbability) {
  const PcbProblem problem = test::board({
      {"A", {{"A1", -5, 0}, {"A2", 5, 0}, {"A3", 5, 5}}, {{0, "A1", "A2"}, {1, "A2", "A3"}}, {0.0f, 1.0f, 0.0f}},
  });
  ProbaModel model;
  model.connection_to_traces.emplace(ConnectionID(0),
                                     FixedTrace{NetName("A"), test::straight(-5, 0, 5, 0), ConnectionID(0)});
  // The probabilities 0.1 and 0.3 are the minimum and maximum here, so the two candidates get the
  // end opacities 0.2 and 1.
  add_candidate(model, candidate(0, 1, "A", test::straight(5, 0, 5, 5), 1, 0.1));
  add_candidate(model, candidate(1, 1, "A", test::straight(5, 0, 5, 5, 1), 1, 0.3));

  const PcbRenderModel picture = proba_model_picture(problem, model, settings_);
  EXPECT_EQ(picture.width, 20.0f);
  EXPECT_EQ(picture.pad_shape_renderables.renderables.size(), 6u);  // three pads, bare and widened
  // Each trace takes two batches, with its halo in the second, hence the odd indices below. The
  // assertion stops the test before they could run past the end.
  ASSERT_EQ(picture.trace_shape_renderables.size(), 6u);           // fixed trace, then two candidates
  // The clearance halo carries the net colour at half the trace's opacity.
  const auto halo_alpha = [&](std::size_t batch) {
    return picture.trace_shape_renderables[batch].renderables.at(0).color[3];
  };
  EXPECT_FLOAT_EQ(halo_alpha(1), 0.5f);        // fixed: opacity 1
  EXPECT_FLOAT_EQ(halo_alpha(3), 0.2f * 0.5f);  // least probable candidate
  EXPECT_FLOAT_EQ(halo_alpha(5), 1.0f * 0.5f);  // most probable candidate
  // Green stays at the net's full 1.0 even for the faintest candidate: probability changes alpha,
  // not the colour.
  EXPECT_EQ(picture.trace_shape_renderables[3].renderables.at(0).color[1], 1.0f);
}

}  // namespace
}  // namespace corvane
