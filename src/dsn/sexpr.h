// The S-expression reader: turns the whole text of a Specctra DSN file into a tree of atoms and
// lists. It knows no DSN keywords; the design reader (dsn_reader.h) gives the tree its meaning.
//
// Grammar (the text must be valid UTF-8 without NUL bytes; anything else is refused up front):
//   separator   space, tab, carriage return, line feed; any run may stand before an expression
//               and before the closing parenthesis of a list
//   expression  after separators: a list, else a quoted atom, else a bare atom
//   list        "(" { separators expression } separators ")"
//   quoted atom '"' every character up to the next '"' '"' -- no escapes; may be empty
//   bare atom   one or more characters up to a parenthesis or Unicode White_Space (which is
//               wider than the separators: a form feed or a no-break space ends an atom but
//               cannot be skipped)
// A quoted atom without a closing quote is read as a bare atom that starts with the quote. A
// failure inside a list fails every enclosing list, so a syntax error always reports the text
// from the first expression's start.
//
// The reader keeps its own stack, so the nesting depth is limited only by memory; the tree it
// returns is likewise destroyed, compared and rendered without recursion. SExpr is move-only so
// that a large tree is never copied by accident. Thread-safe: no shared state.
#pragma once

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

// How an atom was written: as a quoted string or a bare word, and whether it was glued to the
// element before it in its list (no separator between them, as in "a"b, "a""b" or (a)b).
struct AtomForm {
  bool quoted = false;
  bool glued = false;
};

class SExpr {
 public:
  using List = std::vector<SExpr>;

  static SExpr atom(std::string text, AtomForm form = {}) { return SExpr(std::move(text), form); }
  static SExpr list(List items) { return SExpr(std::move(items)); }
  explicit SExpr(std::string text, AtomForm form = {})
      : text_(std::move(text)), is_list_(false), form_(pack(form)) {}
  explicit SExpr(List items) : items_(std::move(items)), is_list_(true), form_(0) {}
  // An atom whose text is copied from `text`, for building elements in place.
  struct AtomText {
    std::string_view text;
    AtomForm form = {};
  };
  explicit SExpr(AtomText atom) : text_(atom.text), is_list_(false), form_(pack(atom.form)) {}

  SExpr(SExpr&& other) noexcept : is_list_(other.is_list_), form_(other.form_) {
    if (is_list_) {
      std::construct_at(&items_, std::move(other.items_));
    } else {
      std::construct_at(&text_, std::move(other.text_));
    }
  }
  SExpr& operator=(SExpr&& other) noexcept {
    // Through a temporary, since `other` may live inside this tree.
    SExpr moved(std::move(other));
    destroy();
    std::construct_at(this, std::move(moved));
    return *this;
  }
  SExpr(const SExpr&) = delete;
  SExpr& operator=(const SExpr&) = delete;
  ~SExpr() { destroy(); }

  bool is_atom() const { return !is_list_; }
  bool is_list() const { return is_list_; }
  // The atom's text, or null for a list.
  const std::string* as_atom() const { return is_list_ ? nullptr : &text_; }
  // The list's elements, or null for an atom.
  const List* as_list() const { return is_list_ ? &items_ : nullptr; }
  // The atom's written form; both false for a list.
  bool quoted() const { return (form_ & kQuoted) != 0; }
  bool glued() const { return (form_ & kGlued) != 0; }

  // Deep structural equality of texts and nesting; the written form of atoms is not compared.
  friend bool operator==(const SExpr& a, const SExpr& b);

 private:
  void destroy() noexcept {
    if (is_list_) {
      if (!items_.empty()) flatten();
      std::destroy_at(&items_);
    } else {
      std::destroy_at(&text_);
    }
  }
  // Empties every nested list bottom-up, so that destruction never recurses.
  void flatten() noexcept;

  static constexpr std::uint8_t kQuoted = 1;
  static constexpr std::uint8_t kGlued = 2;
  static constexpr std::uint8_t pack(AtomForm form) {
    return static_cast<std::uint8_t>((form.quoted ? kQuoted : 0) | (form.glued ? kGlued : 0));
  }

  // A hand-made tagged union rather than std::variant, so that the form byte shares the tag's
  // padding and an element stays 40 bytes: trees of real designs hold millions of them.
  union {
    std::string text_;
    List items_;
  };
  bool is_list_;
  std::uint8_t form_;
};

// The debug rendering used in error messages: Atom("text") for an atom (escaped as by
// debug_quoted), List([a, b]) for a list, elements joined by ", ".
std::string debug_string(const SExpr& expr);
void append_debug_string(std::string& out, const SExpr& expr);

// Lets test frameworks print a tree.
void PrintTo(const SExpr& expr, std::ostream* os);

// A word KiCad may write as several atoms glued together: a quoted part glued to the rest
// ("Adafruit Feather"-5), or a name that holds double quotes, written between quotes without
// escaping them ("/Gate Array/"A"" for the net /Gate Array/"A"). `text` is the word's name and
// `end` the index after its last atom. A word that starts and ends with a quote and holds more
// quotes inside is the text between its outer quotes, except the pin form "REF"-"PIN"; any other
// word is its atoms' texts concatenated. REQUIRES: items[index] is an atom.
struct GluedWord {
  std::string text;
  std::size_t end;
};
GluedWord glued_word(const SExpr::List& items, std::size_t index);

// Reads one S-expression from the start of `text` (after leading separators).
// On success returns the tree; when the rest of the text is not white space only, writes
// "Warning: leftover input: " + the rest + "\n" to `warnings` and still succeeds.
// On a syntax error returns
//   Failed to parse DSN: Parsing Error: Error { input: "<rest>", code: TakeWhile1 }
// where <rest> is the debug-escaped text from the failure (the first expression's start) to the
// end. Text that is not valid UTF-8 or holds a NUL byte is refused with a message naming the
// byte offset and line.
std::expected<SExpr, std::string> parse_sexpr(std::string_view text, std::ostream& warnings);
std::expected<SExpr, std::string> parse_sexpr(std::string_view text);  // warnings to std::cerr

}  // namespace corvane
