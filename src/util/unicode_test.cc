/*
 * Tests UTF-8 validation, the character classes, decoding and trimming on small literal inputs.
 * The validation table pairs each text with the offset expected back, or nullopt for valid text.
 * The class tests pick range ends and near misses, and the last test decodes one character of each
 * encoded length in sequence.
 */
#include "util/unicode.h"

#include <string>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::string_view_literals;

TEST(FindInvalidUtf8, ReportsTheFirstBadByte) {
  struct Case {
    std::string_view text;
    std::optional<std::size_t> bad;
  };
  // The offset is where the bad sequence starts, not the byte that breaks it: "abc\xe2\x82x" gives
  // 3 although the fault shows at 5. The sv suffix keeps the text after the embedded NUL.
  const Case cases[] = {
      {"", std::nullopt},
      {"plain (ascii) text\0with nul"sv, std::nullopt},
      {"\u00e9\u20ac\U0001F600\U0010FFFF", std::nullopt},
      {"abcdefghijklmnop\x80", 16},       // after the eight-byte fast path
      {"ab\xc0\x80", 2},                  // overlong two-byte
      {"ab\xe0\x80\x80", 2},              // overlong three-byte
      {"\xf0\x80\x80\x80", 0},            // overlong four-byte
      {"x\xed\xa0\x80", 1},               // surrogate
      {"\xf4\x90\x80\x80", 0},            // above U+10FFFF
      {"\xf5\x80\x80\x80", 0},
      {"\xff", 0},
      {"abc\xe2\x82", 3},                 // truncated at the end
      {"abc\xe2\x82x", 3},                // continuation missing
      {"\xc3\xa9\xc3", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(find_invalid_utf8(c.text), c.bad);
  }
}

TEST(Unicode, Classes) {
  for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00a0', U'\u1680', U'\u2000',
                     U'\u200a', U'\u2028', U'\u2029', U'\u202f', U'\u205f', U'\u3000'}) {
    EXPECT_TRUE(is_unicode_white_space(c)) << static_cast<unsigned>(c);
  }
  // U+200B, U+180E and U+FEFF have no visible width but lack the White_Space property.
  for (char32_t c : {U'a', U'\0', U'\u200b', U'\u180e', U'\ufeff'}) EXPECT_FALSE(is_unicode_white_space(c));

  // U+0301 is a combining mark that counts as printable and, further down, as Grapheme_Extend; the
  // classes overlap.
  for (char32_t c : {U' ', U'~', U'\u00e9', U'\u20ac', U'\U0001F600', U'\u0301'}) EXPECT_TRUE(is_printable(c));
  for (char32_t c : {U'\x01', U'\x7f', U'\u0085', U'\u00a0', U'\u00ad', U'\u200b', U'\u2028', U'\ue000',
                     U'\u0378', U'\U000E0001'}) {
    EXPECT_FALSE(is_printable(c)) << static_cast<unsigned>(c);
  }
  EXPECT_TRUE(is_grapheme_extend(U'\u0301'));
  EXPECT_TRUE(is_grapheme_extend(U'\u200c'));
  EXPECT_FALSE(is_grapheme_extend(U'a'));
}

TEST(Unicode, DecodeAndTrim) {
  const std::string_view text = "a\u00e9\u20ac\U0001F600";
  std::size_t pos = 0;
  EXPECT_EQ(decode_utf8(text, pos), U'a');
  EXPECT_EQ(decode_utf8(text, pos), U'\u00e9');
  EXPECT_EQ(decode_utf8(text, pos), U'\u20ac');
  EXPECT_EQ(decode_utf8(text, pos), U'\U0001F600');
  // The lengths 1, 2, 3 and 4 add up to 10 bytes.
  EXPECT_EQ(pos, text.size());

  EXPECT_EQ(trim_white_space(" \u3000\t x y\u00a0\n"), "x y");
  // The last byte, A9, is a continuation byte, so trimming from the end must step back to C3
  // before it decodes.
  EXPECT_EQ(trim_white_space("\u00e9"), "\u00e9");
  // The forward pass consumes everything, leaving nothing for the backward one.
  EXPECT_EQ(trim_white_space("\u2003\f"), "");
}

}  // namespace
}  // namespace corvane
