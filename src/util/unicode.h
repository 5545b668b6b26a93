// Small Unicode helpers for reading design text: UTF-8 validation and decoding, and the character
// classes that the S-expression reader and the debug rendering of text need (White_Space,
// printable, Grapheme_Extend).
//
// All functions are pure and thread-safe. The printable and Grapheme_Extend tables are generated
// by scripts/gen_unicode_tables.py.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace corvane {

// The byte offset of the first byte that does not start a well-formed UTF-8 sequence (a stray
// continuation byte, a truncated or overlong sequence, a surrogate, a value above U+10FFFF), or
// nullopt when the whole text is valid UTF-8.
std::optional<std::size_t> find_invalid_utf8(std::string_view text);

// Decodes the code point that starts at `text[pos]` and advances `pos` past it.
// REQUIRES: `text` is valid UTF-8 and pos < text.size().
char32_t decode_utf8(std::string_view text, std::size_t& pos);

// The Unicode White_Space property: tab, line feed, vertical tab, form feed, carriage return,
// space, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_unicode_white_space(char32_t c);

// False for control, format, surrogate, private-use, unassigned and separator characters (the
// space U+0020 excepted): characters that a debug rendering writes as an escape.
bool is_printable(char32_t c);

// The Grapheme_Extend property (combining marks and the like).
bool is_grapheme_extend(char32_t c);

// `text` with leading and trailing White_Space removed. REQUIRES: `text` is valid UTF-8.
std::string_view trim_white_space(std::string_view text);

}  // namespace corvane
