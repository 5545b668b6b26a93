/*
 * Pins the random source to fixed results for seed 42, layer by layer: key words, raw words,
 * 64-bit draws, doubles and weighted indexes. Each test that draws starts its own generator, so
 * they do not depend on running order and they look at the same keystream from its beginning. When
 * several fail together, the lowest failing layer is the place to start.
 */
#include "router/random.h"

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "util/error.h"
#include "testing/invariant_message.h"

namespace corvane {
namespace {

// Values computed independently with public ChaCha12 / PCG32 implementations for seed 42.
TEST(RandomSource, KeyWordsFromSeed42) {
  const std::array<std::uint32_t, 8> expected{0x7ba18fa4, 0x0a3d3258, 0xcca1b8ea, 0xb8140169,
                                              0x75c88c2b, 0x54f7b418, 0xa16e448d, 0xf220dfe4};
  EXPECT_EQ(pcg32_key_words(42), expected);
}

TEST(RandomSource, KeystreamWordsAcrossTheFirstBlockBoundary) {
  ChaCha12Rng rng = ChaCha12Rng::seed_from_u64(42);
  std::vector<std::uint32_t> words;
  for (int i = 0; i < 20; ++i) words.push_back(rng.next_u32());
  const std::vector<std::uint32_t> first{0x222724a2, 0x86cc7763, 0x3fad517d, 0x8af00a13,
                                         0xde5134d1, 0xa2ef6071, 0xfd7630b2, 0x67e92d78};
  EXPECT_EQ(std::vector<std::uint32_t>(words.begin(), words.begin() + 8), first);
  const std::vector<std::uint32_t> around_boundary{0x2f8eb737, 0xd9688d9b, 0xa11c835e,
                                                   0x219b7e47, 0x7aba3a1e, 0x00d5211f};
  // Words 14 and 15 end the first block and words 16 to 19 begin the second, so this catches a
  // block counter that does not advance or a word skipped at the refill.
  EXPECT_EQ(std::vector<std::uint32_t>(words.begin() + 14, words.end()), around_boundary);
}

TEST(RandomSource, SixtyFourBitDrawTakesTheFirstWordAsLowHalf) {
  ChaCha12Rng rng = ChaCha12Rng::seed_from_u64(42);
  EXPECT_EQ(rng.next_u64(), 0x86cc7763'222724a2ULL);
  // The third word of the keystream must come next, which shows that the 64-bit draw used exactly
  // two.
  EXPECT_EQ(rng.next_u32(), 0x3fad517dU);
}

TEST(RandomSource, DoublesInUnitInterval) {
  // The reference values are written with 17 digits after the point.
  ChaCha12Rng rng = ChaCha12Rng::seed_from_u64(42);
  const std::array<const char*, 6> expected{"0.52655740900277381", "0.54272520990314388", "0.63646509914389493",
                                            "0.40590175823077668", "0.03434281795495608", "0.41495684618536011"};
  for (const char* e : expected) EXPECT_EQ(fmt::format("{:.17f}", rng.next_double()), e);
}

// The weights are exact binary fractions summing to 1, so x equals the double drawn and the bounds
// are 0.25, 0.375 and 0.75. The first six draws are the doubles of the test above: 0.0343 falls
// below 0.25 and gives index 0, while the other five lie between 0.375 and 0.75 and give 2.
TEST(RandomSource, WeightedChoiceSequence) {
  ChaCha12Rng rng = ChaCha12Rng::seed_from_u64(42);
  const std::array<double, 4> weights{0.25, 0.125, 0.375, 0.25};
  std::vector<std::size_t> drawn;
  for (int i = 0; i < 12; ++i) drawn.push_back(weighted_choice(weights, rng));
  EXPECT_EQ(drawn, (std::vector<std::size_t>{2, 2, 2, 2, 0, 2, 2, 3, 0, 0, 3, 2}));
}

TEST(RandomSource, WeightedChoiceEdges) {
  ChaCha12Rng rng = ChaCha12Rng::seed_from_u64(42);
  // A single weight (a connection without candidates: only "no candidate") is always index 0.
  const std::array<double, 1> only{1.0};
  EXPECT_EQ(weighted_choice(only, rng), 0u);
  // Zero weights are never drawn, whatever the draw.
  const std::array<double, 3> middle{0.0, 2.0, 0.0};
  // The cumulative entries are 0 and 2 and x lies in [0, 2), so exactly one entry is at most x,
  // even for a draw of 0.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(weighted_choice(middle, rng), 1u);
}

TEST(RandomSource, WeightedChoiceRefusesInvalidWeights) {
  // The pair 0.5 and -0.1 has a positive sum, so only the check on each weight refuses it; two
  // zeros pass that check and are refused by their sum.
  const std::vector<std::vector<double>> cases{
      {}, {0.0, 0.0}, {0.5, -0.1}, {std::numeric_limits<double>::quiet_NaN()},
      {std::numeric_limits<double>::infinity(), 1.0}};
  for (const auto& weights : cases) {
    ChaCha12Rng rng = ChaCha12Rng::seed_from_u64(42);
    EXPECT_EQ(test::invariant_message([&] { weighted_choice(weights, rng); }),
              "called `Result::unwrap()` on an `Err` value");
  }
}

}  // namespace
}  // namespace corvane
