// The router's random source: a seedable ChaCha stream with 12 rounds, and the weighted choice
// the probabilistic model draws its worlds with.
//
// The exact sequence matters: the same seed must give the same draws on every machine, so that a
// board routes the same way every time. A u64 seed is expanded into the eight 32-bit key words by
// PCG32 steps; the stream runs with a 64-bit block counter from 0 and a 64-bit nonce of 0, and its
// 32-bit words are consumed in order. A 64-bit draw is two words, the first the low half.
//
// Thread-safety: a generator is a plain value owned by one caller; nothing is shared.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace corvane {

// The eight key words that PCG32 steps make from `seed`.
std::array<std::uint32_t, 8> pcg32_key_words(std::uint64_t seed);

class ChaCha12Rng {
 public:
  explicit ChaCha12Rng(const std::array<std::uint32_t, 8>& key);
  static ChaCha12Rng seed_from_u64(std::uint64_t seed) { return ChaCha12Rng(pcg32_key_words(seed)); }

  std::uint32_t next_u32();
  // Two words, the first as the low half.
  std::uint64_t next_u64();
  // A double in [0, 1): the bits (u >> 12) | 0x3ff0000000000000 of a 64-bit draw u, minus 1.0.
  double next_double();

 private:
  void refill();

  std::array<std::uint32_t, 8> key_;
  std::uint64_t block_counter_ = 0;
  std::array<std::uint32_t, 16> block_{};
  std::size_t next_word_ = 16;  // index into block_; 16 means "generate the next block"
};

// Draws an index among `weights` (w0 … wn): with cumulative = [w0, w0 + w1, …, w0 + … + w(n−1)]
// and total the sum of all weights (added in index order), x = total × next_double(), and the
// index is the number of cumulative entries ≤ x. Consumes one 64-bit draw.
// REQUIRES: at least one weight, every weight finite and not negative, a positive sum; otherwise
// throws InvariantError "called `Result::unwrap()` on an `Err` value".
std::size_t weighted_choice(std::span<const double> weights, ChaCha12Rng& rng);

}  // namespace corvane
