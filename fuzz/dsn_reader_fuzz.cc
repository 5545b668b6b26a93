// libFuzzer target for the design reader: feeds arbitrary bytes to parse_dsn and checks that it
// returns a value or a message (never crashes, hangs or trips a sanitizer). For text the reader
// accepts, a small recursive reader written straight from the grammar runs beside the real one
// and both must agree on the tree and the leftover text.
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

  std::optional<SExpr> expression(std::size_t& pos) const {
    std::size_t p = separators(pos);
    std::optional<SExpr> e = list(p);
    if (!e) e = quoted(p);
    if (!e) e = bare(p);
    if (e) pos = p;
    return e;
  }

 private:
  std::optional<SExpr> list(std::size_t& pos) const {
    if (pos >= s_.size() || s_[pos] != '(') return std::nullopt;
    std::size_t p = pos + 1;
    SExpr::List items;
    while (true) {
      std::size_t q = separators(p);
      auto e = expression(q);
      if (!e) break;
      items.push_back(std::move(*e));
      p = q;
    }
    p = separators(p);
    if (p >= s_.size() || s_[p] != ')') return std::nullopt;
    pos = p + 1;
    return SExpr::list(std::move(items));
  }

  std::optional<SExpr> quoted(std::size_t& pos) const {
    if (pos >= s_.size() || s_[pos] != '"') return std::nullopt;
    const std::size_t close = s_.find('"', pos + 1);
    if (close == std::string_view::npos) return std::nullopt;
    SExpr atom = SExpr::atom(std::string(s_.substr(pos + 1, close - pos - 1)));
    pos = close + 1;
    return atom;
  }

  std::optional<SExpr> bare(std::size_t& pos) const {
    std::size_t p = pos;
    while (p < s_.size()) {
      std::size_t next = p;
      const char32_t c = corvane::decode_utf8(s_, next);
      if (c == U'(' || c == U')' || corvane::is_unicode_white_space(c)) break;
      p = next;
    }
    if (p == pos) return std::nullopt;
    SExpr atom = SExpr::atom(std::string(s_.substr(pos, p - pos)));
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
