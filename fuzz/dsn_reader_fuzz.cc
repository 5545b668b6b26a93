// libFuzzer target for the design reader: feeds arbitrary bytes to parse_dsn and checks that it
// returns a value or a message (never crashes, hangs or trips a sanitizer). For text the reader
// accepts, a small recursive reader written straight from the grammar runs beside the real one
// and both must agree on the tree, the written form of every atom (quoted, glued to the element
// before it) and the leftover text.
//
//   scripts/build fuzz
//   mkdir -p /tmp/fuzzseed && cp data/examples/blinker.dsn /tmp/fuzzseed/
//   build/fuzz/dsn_reader_fuzz -dict=fuzz/dsn.dict -max_len=65536 -max_total_time=600 /tmp/fuzzseed
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "dsn/dsn_reader.h"
#include "dsn/sexpr.h"
#include "util/unicode.h"

namespace {

using corvane::SExpr;

// The grammar as combinators with back-tracking: expression = list | quoted | bare.
class ReferenceReader {
 public:
  explicit ReferenceReader(std::string_view text) : s_(text) {}

  std::size_t separators(std::size_t p) const {
    while (p < s_.size() && (s_[p] == ' ' || s_[p] == '\t' || s_[p] == '\r' || s_[p] == '\n')) ++p;
    return p;
  }

  // `glued`: the expression follows an element of the same list with no separator between.
  std::optional<SExpr> expression(std::size_t& pos, bool glued = false) const {
    std::size_t p = separators(pos);
    glued = glued && p == pos;
    std::optional<SExpr> e = list(p);
    if (!e) e = quoted(p, glued);
    if (!e) e = bare(p, glued);
    if (e) pos = p;
    return e;
  }

 private:
  std::optional<SExpr> list(std::size_t& pos) const {
    if (pos >= s_.size() || s_[pos] != '(') return std::nullopt;
    std::size_t p = pos + 1;
    SExpr::List items;
    while (true) {
      std::size_t q = p;
      auto e = expression(q, !items.empty());
      if (!e) break;
      items.push_back(std::move(*e));
      p = q;
    }
    p = separators(p);
    if (p >= s_.size() || s_[p] != ')') return std::nullopt;
    pos = p + 1;
    return SExpr::list(std::move(items));
  }

  std::optional<SExpr> quoted(std::size_t& pos, bool glued) const {
    if (pos >= s_.size() || s_[pos] != '"') return std::nullopt;
    const std::size_t close = s_.find('"', pos + 1);
    if (close == std::string_view::npos) return std::nullopt;
    SExpr atom = SExpr::atom(std::string(s_.substr(pos + 1, close - pos - 1)), {.quoted = true, .glued = glued});
    pos = close + 1;
    return atom;
  }

  std::optional<SExpr> bare(std::size_t& pos, bool glued) const {
    std::size_t p = pos;
    while (p < s_.size()) {
      std::size_t next = p;
      const char32_t c = corvane::decode_utf8(s_, next);
      if (c == U'(' || c == U')' || corvane::is_unicode_white_space(c)) break;
      p = next;
    }
    if (p == pos) return std::nullopt;
    SExpr atom = SExpr::atom(std::string(s_.substr(pos, p - pos)), {.quoted = false, .glued = glued});
    pos = p;
    return atom;
  }

  std::string_view s_;
};

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "reference reader disagrees: %s\n", what);
    std::abort();
  }
}

// Whether every atom of the two trees (already equal) was written in the same form.
bool same_forms(const SExpr& a, const SExpr& b) {
  if (a.quoted() != b.quoted() || a.glued() != b.glued()) return false;
  if (!a.is_list()) return true;
  for (std::size_t i = 0; i < a.as_list()->size(); ++i) {
    if (!same_forms((*a.as_list())[i], (*b.as_list())[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::ostringstream warnings;
  auto tree = corvane::parse_sexpr(text, warnings);

  const bool text_accepted = !corvane::find_invalid_utf8(text) && text.find('\0') == std::string_view::npos;
  check(text_accepted || !tree, "refused text read");
  // The reference recurses once per nesting level; keep it to shallow inputs.
  if (text_accepted && std::count(text.begin(), text.end(), '(') <= 400) {
    ReferenceReader reference(text);
    std::size_t pos = 0;
    auto expected = reference.expression(pos);
    check(expected.has_value() == tree.has_value(), "success");
    if (expected) {
      check(*expected == *tree, "tree");
      check(same_forms(*expected, *tree), "written forms");
      const std::string_view leftover = text.substr(pos);
      const std::string warning = corvane::trim_white_space(leftover).empty()
                                      ? std::string()
                                      : "Warning: leftover input: " + std::string(leftover) + "\n";
      check(warnings.str() == warning, "leftover");
    } else {
      check(tree.error().starts_with("Failed to parse DSN: Parsing Error: Error { input: \""), "message");
    }
  }

  if (tree) {
    auto design = corvane::parse_to_struct(*tree);
    if (!design) check(!design.error().empty(), "empty message");
  }
  return 0;
}
