/*
 * Validates and decodes UTF-8, classifies code points and trims white space. Decoding does no
 * checking of its own, so text from outside must pass find_invalid_utf8 before decode_utf8 or
 * trim_white_space sees it. White space is tested by direct comparison, while the other two
 * classes use a binary search over sorted range tables.
 */
#include "util/unicode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace corvane {
namespace {

// Both ends are inclusive.
struct CodePointRange {
  char32_t lo;
  char32_t hi;
};

#include "util/unicode_tables.inc"

// Finds the first range starting after c, then tests the one before it; the table must be sorted
// and free of overlaps. With ranges 5-9 and 20-30, c = 12 lands on 20-30, steps back to 5-9 and
// fails because 12 > 9.
template <std::size_t N>
bool in_ranges(const CodePointRange (&table)[N], char32_t c) {
  auto it = std::upper_bound(std::begin(table), std::end(table), c,
                             [](char32_t v, const CodePointRange& r) { return v < r.lo; });
  return it != std::begin(table) && c <= std::prev(it)->hi;
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::optional<std::size_t> find_invalid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Design files are almost all ASCII: skip eight bytes at a time while no high bit is set.
    while (i + 8 <= n) {
      std::uint64_t word;
      // memcpy allows a load from an unaligned address. The mask repeats in each byte, so byte
      // order does not matter.
      std::memcpy(&word, p + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which is
    // overlong.
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;       // overlong
      else if (b == 0xED) hi = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;       // overlong
      else if (b == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return i;
    }
    // Must come before the continuation bytes are read, or a truncated sequence would run past the
    // end.
    if (i + len > n) return i;
    if (p[i + 1] < lo || p[i + 1] > hi) return i;
    for (std::size_t k = 2; k < len; ++k) {
      if (!is_continuation(p[i + k])) return i;
    }
    i += len;
  }
  return std::nullopt;
}

char32_t decode_utf8(std::string_view text, std::size_t& pos) {
  // The lead byte alone selects the length, and each later byte adds six bits: C3 A9 gives (3 <<
  // 6) | 0x29 = 0xE9.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
  const unsigned char b = p[0];
  if (b < 0x80) {
    pos += 1;
    return b;
  }
  if (b < 0xE0) {
    pos += 2;
    return (char32_t(b & 0x1F) << 6) | (p[1] & 0x3F);
  }
  if (b < 0xF0) {
    pos += 3;
    return (char32_t(b & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
  }
  pos += 4;
  return (char32_t(b & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) |
         (p[3] & 0x3F);
}

bool is_unicode_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_printable(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return true;
  return !in_ranges(kNotPrintable, c);
}

bool is_grapheme_extend(char32_t c) { return c >= 0x300 && in_ranges(kGraphemeExtend, c); }

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_unicode_white_space(decode_utf8(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Steps back from the last byte to the lead byte of its character: for U+3000, stored as E3 80
    // 80, start moves back two bytes.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t next = start;
    if (!is_unicode_white_space(decode_utf8(text, next))) break;
    end = start;
  }
  // The result views the caller's bytes, so they must outlive it.
  return text.substr(begin, end - begin);
}

}  // namespace corvane
