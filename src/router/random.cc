/*
 * Turns a 64-bit seed into repeatable random words, doubles and weighted index draws. The seed
 * becomes a key, refill mixes that key with the block counter into sixteen words, and next_u32
 * hands them out in order, refilling when they run out. The wider draws are built on next_u32, so
 * adding, dropping or reordering one call shifts what every later call on that generator returns.
 */
#include "router/random.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "util/error.h"

namespace corvane {
namespace {

constexpr std::uint64_t kPcgMultiplier = 6364136223846793005ULL;
constexpr std::uint64_t kPcgIncrement = 11634580027462260723ULL;  // −6812164046247290893 mod 2^64
constexpr int kChaChaRounds = 12;

inline void quarter_round(std::array<std::uint32_t, 16>& x, int a, int b, int c, int d) {
  x[a] += x[b];
  x[d] = std::rotl(x[d] ^ x[a], 16);
  x[c] += x[d];
  x[b] = std::rotl(x[b] ^ x[c], 12);
  x[a] += x[b];
  x[d] = std::rotl(x[d] ^ x[a], 8);
  x[c] += x[d];
  x[b] = std::rotl(x[b] ^ x[c], 7);
}

}  // namespace

std::array<std::uint32_t, 8> pcg32_key_words(std::uint64_t seed) {
  std::array<std::uint32_t, 8> key{};
  std::uint64_t s = seed;
  for (std::uint32_t& word : key) {
    // The state steps before each word is taken from it, so the raw seed is never output directly;
    // swapping the order would change the keys.
    s = s * kPcgMultiplier + kPcgIncrement;
    const auto xorshifted = static_cast<std::uint32_t>(((s >> 18) ^ s) >> 27);
    word = std::rotr(xorshifted, static_cast<int>(s >> 59));
  }
  return key;
}

ChaCha12Rng::ChaCha12Rng(const std::array<std::uint32_t, 8>& key) : key_(key) {}

void ChaCha12Rng::refill() {
  // "expand 32-byte k", the key, the 64-bit block counter (low word first), a nonce of 0.
  std::array<std::uint32_t, 16> input{0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
  std::copy(key_.begin(), key_.end(), input.begin() + 4);
  input[12] = static_cast<std::uint32_t>(block_counter_);
  input[13] = static_cast<std::uint32_t>(block_counter_ >> 32);
  input[14] = 0;
  input[15] = 0;
  block_ = input;
  // Each pass does two rounds, first the columns and then the diagonals, so 12 rounds take 6
  // passes.
  for (int round = 0; round < kChaChaRounds; round += 2) {
    quarter_round(block_, 0, 4, 8, 12);
    quarter_round(block_, 1, 5, 9, 13);
    quarter_round(block_, 2, 6, 10, 14);
    quarter_round(block_, 3, 7, 11, 15);
    quarter_round(block_, 0, 5, 10, 15);
    quarter_round(block_, 1, 6, 11, 12);
    quarter_round(block_, 2, 7, 8, 13);
    quarter_round(block_, 3, 4, 9, 14);
  }
  for (std::size_t i = 0; i < 16; ++i) block_[i] += input[i];
  ++block_counter_;
  next_word_ = 0;
}

std::uint32_t ChaCha12Rng::next_u32() {
  if (next_word_ == block_.size()) refill();
  return block_[next_word_++];
}

std::uint64_t ChaCha12Rng::next_u64() {
  // Separate statements fix which word is drawn first; two calls inside one expression could run
  // in either order.
  const std::uint64_t low = next_u32();
  const std::uint64_t high = next_u32();
  return (high << 32) | low;
}

double ChaCha12Rng::next_double() {
  // The top 52 bits of the draw become the fraction of a double in [1, 2), so subtracting 1.0 is
  // exact.
  const std::uint64_t bits = (next_u64() >> 12) | 0x3ff0000000000000ULL;
  return std::bit_cast<double>(bits) - 1.0;
}

std::size_t weighted_choice(std::span<const double> weights, ChaCha12Rng& rng) {
  constexpr const char* kRefused = "called `Result::unwrap()` on an `Err` value";
  if (weights.empty()) invariant_failure(kRefused);
  std::vector<double> cumulative;
  cumulative.reserve(weights.size() - 1);
  double total = 0.0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    const double w = weights[i];
    if (!std::isfinite(w) || w < 0.0) invariant_failure(kRefused);
    // Pushing before adding leaves the full total out: 0.25, 0.125, 0.375, 0.25 give 0.25, 0.375,
    // 0.75, and x = 0.5266 passes two entries, giving index 2.
    if (i > 0) cumulative.push_back(total);
    total += w;
  }
  // Finite weights can still overflow to an infinite sum. Refused weights consume no draw.
  if (!(total > 0.0) || !std::isfinite(total)) invariant_failure(kRefused);
  const double x = total * rng.next_double();
  // Cumulative sums never decrease, so bisection counts the entries ≤ x.
  return static_cast<std::size_t>(
      std::upper_bound(cumulative.begin(), cumulative.end(), x) - cumulative.begin());
}

}  // namespace corvane
