#include "dsn/sexpr.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// What a text reads as: the tree's debug rendering and the warning printed.
struct Read {
  std::string tree;
  std::string warning;
};

Read read(std::string_view text) {
  std::ostringstream warnings;
  auto tree = parse_sexpr(text, warnings);
  return {tree ? debug_string(*tree) : "error: " + tree.error(), warnings.str()};
}

std::string syntax_error(std::string_view escaped_input) {
  return "error: Failed to parse DSN: Parsing Error: Error { input: \"" + std::string(escaped_input) +
         "\", code: TakeWhile1 }";
}

TEST(ParseSexpr, ReadsTheGrammar) {
  struct Case {
    std::string_view text;
    std::string_view tree;
    std::string_view warning = "";
  };
  const Case cases[] = {
      {"(a \"\" b)", R"(List([Atom("a"), Atom(""), Atom("b")]))"},
      {"\"x y\"", R"(Atom("x y"))"},
      {"()", "List([])"},
      {" \r\n\t( a\t(b (c))\r\n ( ) \n)", R"(List([Atom("a"), List([Atom("b"), List([Atom("c")])]), List([])]))"},
      // A quoted atom needs no separator after it; a quote inside a bare atom is ordinary.
      {"(\"a\"b c\"d\")", R"(List([Atom("a"), Atom("b"), Atom("c\"d\"")]))"},
      // A backslash is an ordinary character; a quoted atom may hold parentheses and line breaks.
      {"(\"a\\\" \"(\n)\")", R"~(List([Atom("a\\"), Atom("(\n)")]))~"},
      // No closing quote: the bare atom starting with the quote is read instead.
      {"(a \"b)", R"(List([Atom("a"), Atom("\"b")]))"},
      {"\"abc def", R"(Atom("\"abc"))", "Warning: leftover input:  def\n"},
      {"(a)b", R"(List([Atom("a")]))", "Warning: leftover input: b\n"},
      {"a(b)", R"(Atom("a"))", "Warning: leftover input: (b)\n"},
      {"(a)\n", R"(List([Atom("a")]))"},
      // Trailing Unicode white space is still white space for the leftover check.
      {"(a) \u00a0\u3000\f", R"(List([Atom("a")]))"},
      // Non-separator white space ends a bare atom.
      {"a\u00a0b", R"(Atom("a"))", "Warning: leftover input: \u00a0b\n"},
      {"a\u2003b", R"(Atom("a"))", "Warning: leftover input: \u2003b\n"},
      {"(\u00e9t\u00e9 \u2002x)", "error: Failed to parse DSN: Parsing Error: Error { input: \"(\u00e9t\u00e9 \\u{2002}x)\", code: TakeWhile1 }"},
      // KiCad's parser scope: the lone quote of string_quote runs to the next quote in the file.
      {"(parser (string_quote \")\n (space_in_quoted_tokens on)\n (host_cad \"KiCad's Pcbnew\")\n"
       " (host_version \"9.0.2\"))",
       "List([Atom(\"parser\"), List([Atom(\"string_quote\"), Atom(\")\\n (space_in_quoted_tokens on)\\n (host_cad \"), "
       "Atom(\"KiCad's\"), Atom(\"Pcbnew\\\"\")]), List([Atom(\"host_version\"), Atom(\"9.0.2\")])])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Read r = read(c.text);
    EXPECT_EQ(r.tree, c.tree);
    EXPECT_EQ(r.warning, c.warning);
  }
}

// The written form of each element of the list `text` reads as: q for a quoted atom, b for a bare
// one, L for a list; a leading + marks an atom glued to the element before it.
std::string forms(std::string_view text) {
  auto tree = parse_sexpr(text);
  if (!tree || !tree->is_list()) return "not a list";
  std::string out;
  for (const SExpr& e : *tree->as_list()) {
    if (!out.empty()) out += ' ';
    if (e.glued()) out += '+';
    out += e.is_list() ? 'L' : e.quoted() ? 'q' : 'b';
  }
  return out;
}

TEST(ParseSexpr, RecordsHowEachAtomWasWritten) {
  struct Case {
    std::string_view text;
    std::string_view forms;
  };
  const Case cases[] = {
      {"(a \"b\" \"\"\tc)", "b q q b"},
      {"(\"a\")", "q"},
      // KiCad's quoted names glued to the rest of a word.
      {"(\"Adafruit Feather\"-5 U12-\"D-\" \"/Gate Array/\"A\"\")", "q +b b q +b"},
      {"(\"a\"\"b\"(c)\"d\"e)", "q +q L +q +b"},
      {"(a(b)c (d))", "b L +b L"},
      // No closing quote: a bare atom.
      {"(a \"b)", "b b"},
  };
  for (const Case& c : cases) EXPECT_EQ(forms(c.text), c.forms) << c.text;
  EXPECT_TRUE(parse_sexpr("\"a b\"")->quoted());
  EXPECT_FALSE(parse_sexpr("a")->quoted());
  EXPECT_FALSE(parse_sexpr("(a)")->quoted() || parse_sexpr("(a)")->glued());
  // The written form is not part of equality.
  EXPECT_TRUE(*parse_sexpr("(\"a\"\"b\")") == *parse_sexpr("(a b)"));
  EXPECT_TRUE(SExpr::atom("a", {.quoted = true, .glued = true}) == SExpr::atom("a"));
}

TEST(ParseSexpr, SyntaxErrorsReportTheTextFromTheFirstExpression) {
  struct Case {
    std::string_view text;
    std::string_view input;  // as escaped in the message
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {")", ")"},
      {"  (a (b c)", "(a (b c)"},
      {"(a (b (c d)", "(a (b (c d)"},
      {"\n(a\fb)", "(a\\u{c}b)"},
      {"(a\vb)", "(a\\u{b}b)"},
      {"\u00a0(a)", "\\u{a0}(a)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read(c.text).tree, syntax_error(c.input));
  }
  // The whole remaining text is escaped like an atom: quotes, backslashes, line breaks, tabs.
  EXPECT_EQ(read("(pcb \"a\\b\"\r\n\t(x").tree, syntax_error(R"((pcb \"a\\b\"\r\n\t(x)"));
  EXPECT_EQ(read("(a))(\n").warning, "Warning: leftover input: )(\n\n");
}

TEST(ParseSexpr, RefusesTextThatIsNotUtf8OrHoldsNul) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"(a \xff)", "Failed to parse DSN: the file is not valid UTF-8 text (byte offset 3, line 1)"},
      {"(pcb\n  (a \xc3\x28))", "Failed to parse DSN: the file is not valid UTF-8 text (byte offset 10, line 2)"},
      {"(a)\n\n\xe2\x82", "Failed to parse DSN: the file is not valid UTF-8 text (byte offset 5, line 3)"},
      {"(a\0b)"sv, "Failed to parse DSN: the file holds a NUL byte (byte offset 2, line 1), so it is not DSN text"},
      {"\0"sv, "Failed to parse DSN: the file holds a NUL byte (byte offset 0, line 1), so it is not DSN text"},
  };
  for (const Case& c : cases) {
    auto tree = parse_sexpr(c.text);
    ASSERT_FALSE(tree.has_value());
    EXPECT_EQ(tree.error(), c.message);
  }
}

TEST(ParseSexpr, DeepNestingNeedsNoRecursion) {
  constexpr std::size_t kDepth = 100'000;
  const std::string balanced = std::string(kDepth, '(') + "x" + std::string(kDepth, ')');
  auto tree = parse_sexpr(balanced);
  ASSERT_TRUE(tree.has_value());
  std::size_t depth = 0;
  const SExpr* e = &*tree;
  while (const SExpr::List* list = e->as_list()) {
    ASSERT_EQ(list->size(), 1u);
    e = &list->front();
    ++depth;
  }
  EXPECT_EQ(depth, kDepth);
  EXPECT_EQ(*e->as_atom(), "x");
  // Comparing, rendering and destroying the tree walk it without recursion too.
  auto again = parse_sexpr(balanced);
  EXPECT_TRUE(*tree == *again);
  EXPECT_EQ(debug_string(*tree).size(), kDepth * std::string("List([])").size() + std::string("Atom(\"x\")").size());

  const std::string unclosed = " " + std::string(kDepth, '(');
  auto error = parse_sexpr(unclosed);
  ASSERT_FALSE(error.has_value());
  EXPECT_EQ(error.error(), "Failed to parse DSN: Parsing Error: Error { input: \"" + std::string(kDepth, '(') +
                               "\", code: TakeWhile1 }");
}

TEST(SExpr, EqualityAndRendering) {
  SExpr::List inner;
  inner.push_back(SExpr::atom("b"));
  SExpr::List outer;
  outer.push_back(SExpr::atom("a"));
  outer.push_back(SExpr::list(std::move(inner)));
  outer.push_back(SExpr::atom("it's\"q\"\\"));
  const SExpr built = SExpr::list(std::move(outer));
  EXPECT_EQ(debug_string(built), R"(List([Atom("a"), List([Atom("b")]), Atom("it's\"q\"\\")]))");
  EXPECT_TRUE(built == *parse_sexpr("(a (b) it's\"q\"\\)"));
  EXPECT_FALSE(built == *parse_sexpr("(a (b) c)"));
  EXPECT_FALSE(built == *parse_sexpr("(a (b c) c)"));
  EXPECT_FALSE(SExpr::atom("a") == SExpr::list({}));
}

TEST(SExpr, MovesCarryTheValueAndTheWrittenForm) {
  SExpr tree = std::move(parse_sexpr("(a (b \"c\"d))").value());
  SExpr atom = SExpr::atom("x", {.quoted = true, .glued = true});
  SExpr moved(std::move(tree));
  EXPECT_EQ(debug_string(moved), R"(List([Atom("a"), List([Atom("b"), Atom("c"), Atom("d")])]))");
  EXPECT_TRUE((*(*moved.as_list())[1].as_list())[2].glued());
  moved = std::move(atom);  // a list replaced by an atom, and back
  EXPECT_TRUE(moved.is_atom() && moved.quoted() && moved.glued());
  EXPECT_EQ(*moved.as_atom(), "x");
  moved = SExpr::list({});
  EXPECT_TRUE(moved.is_list() && !moved.quoted() && !moved.glued());
}

}  // namespace
}  // namespace corvane
