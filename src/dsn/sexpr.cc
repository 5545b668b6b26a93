#include "dsn/sexpr.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iostream>
#include <iterator>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "util/debug_text.h"
#include "util/unicode.h"

namespace corvane {

void SExpr::flatten() noexcept {
  // Destroying a deep tree member by member would recurse once per level. Instead the nested
  // lists are moved out onto a work list first, so every element is destroyed when already flat.
  std::vector<List> pending;
  pending.push_back(std::move(items_));
  while (!pending.empty()) {
    List flat = std::move(pending.back());
    pending.pop_back();
    for (SExpr& e : flat) {
      if (e.is_list_ && !e.items_.empty()) pending.push_back(std::move(e.items_));
    }
  }
}

bool operator==(const SExpr& a, const SExpr& b) {
  struct Pair {
    const SExpr::List* a;
    const SExpr::List* b;
    std::size_t next;
  };
  std::vector<Pair> stack;
  auto shallow_equal = [&stack](const SExpr& x, const SExpr& y) {
    if (x.is_atom() != y.is_atom()) return false;
    if (x.is_atom()) return *x.as_atom() == *y.as_atom();
    if (x.as_list()->size() != y.as_list()->size()) return false;
    stack.push_back({x.as_list(), y.as_list(), 0});
    return true;
  };
  if (!shallow_equal(a, b)) return false;
  while (!stack.empty()) {
    Pair& p = stack.back();
    if (p.next == p.a->size()) {
      stack.pop_back();
      continue;
    }
    const std::size_t i = p.next++;
    if (!shallow_equal((*p.a)[i], (*p.b)[i])) return false;
  }
  return true;
}

void append_debug_string(std::string& out, const SExpr& expr) {
  struct Frame {
    const SExpr::List* list;
    std::size_t next;
  };
  std::vector<Frame> stack;
  auto open = [&](const SExpr& e) {
    if (const std::string* text = e.as_atom()) {
      out += "Atom(";
      append_debug_quoted(out, *text);
      out += ')';
    } else {
      out += "List([";
      stack.push_back({e.as_list(), 0});
    }
  };
  open(expr);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.list->size()) {
      out += "])";
      stack.pop_back();
      continue;
    }
    if (f.next > 0) out += ", ";
    const SExpr& e = (*f.list)[f.next++];
    open(e);  // may grow the stack; `f` is not used afterwards
  }
}

GluedWord glued_word(const SExpr::List& items, std::size_t index) {
  GluedWord word{*items[index].as_atom(), index + 1};
  std::string written = items[index].quoted() ? '"' + word.text + '"' : word.text;
  while (word.end < items.size() && items[word.end].is_atom() && items[word.end].glued()) {
    const std::string& text = *items[word.end].as_atom();
    word.text += text;
    written += items[word.end].quoted() ? '"' + text + '"' : text;
    ++word.end;
  }
  // KiCad quotes a name without escaping the quotes it holds: the outer pair goes, the rest stays.
  if (written.size() >= 2 && written.front() == '"' && written.back() == '"') {
    const std::string_view inside = std::string_view(written).substr(1, written.size() - 2);
    const std::size_t first = inside.find('"');
    const bool pin_form = first != std::string_view::npos && inside.substr(first, 3) == "\"-\"" &&
                          inside.find('"', first + 3) == std::string_view::npos;
    if (first != std::string_view::npos && !pin_form) word.text = inside;
  }
  return word;
}

std::string debug_string(const SExpr& expr) {
  std::string out;
  append_debug_string(out, expr);
  return out;
}

void PrintTo(const SExpr& expr, std::ostream* os) { *os << debug_string(expr); }

namespace {

// Byte classes for the scanner.
enum : unsigned char {
  kOrdinary = 0,
  kSeparator = 1,   // space, tab, CR, LF: skipped between expressions, ends a bare atom
  kStop = 2,        // parenthesis, vertical tab, form feed: ends a bare atom, never skipped
  kMaybeSpace = 3,  // lead byte of a multi-byte White_Space character
};

constexpr std::array<unsigned char, 256> make_classes() {
  std::array<unsigned char, 256> t{};
  t[' '] = t['\t'] = t['\r'] = t['\n'] = kSeparator;
  t['('] = t[')'] = t['\v'] = t['\f'] = kStop;
  t[0xC2] = t[0xE1] = t[0xE2] = t[0xE3] = kMaybeSpace;
  return t;
}
constexpr std::array<unsigned char, 256> kClasses = make_classes();

// Whether the multi-byte character at `p[0..n)` is Unicode White_Space (U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool multibyte_white_space(const unsigned char* p, std::size_t n) {
  if (n < 2) return false;
  switch (p[0]) {
    case 0xC2: return p[1] == 0x85 || p[1] == 0xA0;
    case 0xE1: return n >= 3 && p[1] == 0x9A && p[2] == 0x80;
    case 0xE2:
      if (n < 3) return false;
      if (p[1] == 0x80) return p[2] <= 0x8A || p[2] == 0xA8 || p[2] == 0xA9 || p[2] == 0xAF;
      return p[1] == 0x81 && p[2] == 0x9F;
    case 0xE3: return n >= 3 && p[1] == 0x80 && p[2] == 0x80;
    default: return false;
  }
}

class Reader {
 public:
  explicit Reader(std::string_view text)
      : text_(text), bytes_(reinterpret_cast<const unsigned char*>(text.data())) {}

  std::size_t skip_separators(std::size_t pos) const {
    while (pos < text_.size() && kClasses[bytes_[pos]] == kSeparator) ++pos;
    return pos;
  }

  // Reads the expression at `pos` (separators already skipped), advancing `pos` past it.
  std::optional<SExpr> read_expression(std::size_t& pos) {
    if (pos < text_.size() && text_[pos] == '(') return read_list(pos);
    items_.clear();
    if (!read_atom(pos, false, items_)) return std::nullopt;
    return std::move(items_.back());
  }

 private:
  // Appends the quoted atom, or else the bare atom, at `pos` to `out`; false when neither can be
  // read there. `glued`: no separator stands between this atom and the element before it.
  bool read_atom(std::size_t& pos, bool glued, std::vector<SExpr>& out) {
    if (pos >= text_.size()) return false;
    if (text_[pos] == '"' && !no_quote_after_) {
      const void* close = std::memchr(bytes_ + pos + 1, '"', text_.size() - pos - 1);
      if (close != nullptr) {
        const std::size_t end = static_cast<std::size_t>(static_cast<const unsigned char*>(close) - bytes_);
        out.emplace_back(SExpr::AtomText{text_.substr(pos + 1, end - pos - 1), {.quoted = true, .glued = glued}});
        pos = end + 1;
        return true;
      }
      // No later quote exists, so no later quoted atom can close either.
      no_quote_after_ = true;
    }
    const std::size_t end = scan_bare(pos);
    if (end == pos) return false;
    out.emplace_back(SExpr::AtomText{text_.substr(pos, end - pos), {.quoted = false, .glued = glued}});
    pos = end;
    return true;
  }

  // The end of the bare atom that starts at `pos`.
  std::size_t scan_bare(std::size_t pos) const {
    const std::size_t n = text_.size();
    while (pos < n) {
      const unsigned char cls = kClasses[bytes_[pos]];
      if (cls == kOrdinary) {
        ++pos;
      } else if (cls == kMaybeSpace) {
        if (multibyte_white_space(bytes_ + pos, n - pos)) break;
        ++pos;
      } else {
        break;
      }
    }
    return pos;
  }

  // The list whose opening parenthesis is at `pos`. The elements of every open list are kept in
  // one flat vector; closing a list moves its elements into an exactly sized vector.
  std::optional<SExpr> read_list(std::size_t& pos) {
    open_.clear();
    items_.clear();
    open_.push_back(0);
    ++pos;
    bool after_element = false;  // an element of the innermost open list ends at `pos`
    while (true) {
      const std::size_t element_start = pos;
      pos = skip_separators(pos);
      if (pos >= text_.size()) return std::nullopt;
      const char c = text_[pos];
      if (c == '(') {
        open_.push_back(items_.size());
        ++pos;
        after_element = false;
        continue;
      }
      if (c == ')') {
        ++pos;
        const auto first = items_.begin() + static_cast<std::ptrdiff_t>(open_.back());
        open_.pop_back();
        SExpr::List list(std::make_move_iterator(first), std::make_move_iterator(items_.end()));
        items_.erase(first, items_.end());
        if (open_.empty()) return SExpr::list(std::move(list));
        items_.emplace_back(std::move(list));
        after_element = true;
        continue;
      }
      const bool glued = after_element && pos == element_start;
      // When no element can be read here (a White_Space character that is not a separator), the
      // list cannot close, and neither can any enclosing list.
      if (!read_atom(pos, glued, items_)) return std::nullopt;
      after_element = true;
    }
  }

  std::string_view text_;
  const unsigned char* bytes_;
  bool no_quote_after_ = false;
  std::vector<std::size_t> open_;
  std::vector<SExpr> items_;
};

std::size_t line_of(std::string_view text, std::size_t offset) {
  return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// Refuses text the grammar is not meant for: invalid UTF-8, and NUL bytes, which mark a binary
// file or a UTF-16 export rather than DSN text.
std::optional<std::string> check_text(std::string_view text) {
  if (std::optional<std::size_t> bad = find_invalid_utf8(text)) {
    return fmt::format("Failed to parse DSN: the file is not valid UTF-8 text (byte offset {}, line {})",
                       *bad, line_of(text, *bad));
  }
  if (const void* nul = std::memchr(text.data(), '\0', text.size())) {
    const auto offset = static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
    return fmt::format(
        "Failed to parse DSN: the file holds a NUL byte (byte offset {}, line {}), so it is not DSN text",
        offset, line_of(text, offset));
  }
  return std::nullopt;
}

}  // namespace

std::expected<SExpr, std::string> parse_sexpr(std::string_view text, std::ostream& warnings) {
  if (std::optional<std::string> refused = check_text(text)) return std::unexpected(std::move(*refused));
  Reader reader(text);
  std::size_t pos = reader.skip_separators(0);
  const std::size_t start = pos;
  std::optional<SExpr> expr = reader.read_expression(pos);
  if (!expr) {
    // Whatever failed, the failure surfaces at the first expression's start: an element that
    // cannot be read leaves its list unclosed, and so on outwards.
    std::string message = "Failed to parse DSN: Parsing Error: Error { input: ";
    append_debug_quoted(message, text.substr(start));
    message += ", code: TakeWhile1 }";
    return std::unexpected(std::move(message));
  }
  const std::string_view leftover = text.substr(pos);
  if (!trim_white_space(leftover).empty()) {
    warnings << "Warning: leftover input: " << leftover << "\n";
  }
  return std::move(*expr);
}

std::expected<SExpr, std::string> parse_sexpr(std::string_view text) { return parse_sexpr(text, std::cerr); }

}  // namespace corvane
