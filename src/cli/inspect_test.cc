/*
 * Runs the inspect subcommand through a command-line helper and compares exit code, output and
 * error text with exact expectations. The summary tests read the blinker example from the source
 * tree, so their numbers have to follow that file. The bad-input tests share a fixture whose
 * temporary folder receives the broken files, and the last of them makes its input from the same
 * example by swapping the unit. shorten_message is also called directly, to pin down where it
 * cuts.
 */
#include "cli/inspect.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "testing/cli_run.h"
#include "testing/temp_folder.h"
#include "util/text_file.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The tests pass this as a string_view, so it has to be an object that outlives each run, not a
// temporary.
const std::string kBlinker = std::string(CORVANE_SOURCE_DIR) + "/data/examples/blinker.dsn";

using test::CliRun;

// The words are views: the strings behind them have to live until the call returns, as temporaries
// in the same full expression do.
CliRun inspect(std::vector<std::string_view> args) { return test::run_command_line("inspect", std::move(args)); }

TEST(Inspect, SummarisesADesign) {
  const CliRun r = inspect({kBlinker});
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_EQ(r.err, "");
  const std::string design_part = "design       " + kBlinker +
                       "\n"
                       "resolution   um 10\n"
                       "layers       2: F.Cu, B.Cu\n"
                       "boundary     5 points\n"
                       "components   3 (4 places)\n"
                       "images       3 (6 pins)\n"
                       "padstacks    5\n"
                       "nets         4 (8 pin references)\n"
                       "classes      2\n"
                       "  kicad_default: width 250, clearance 200, via Via[0-1]_600:300_um, 2 nets\n"
                       "  Power: width 400, clearance 250, via Via[0-1]_600:300_um, 2 nets\n";
  // substr stops at the end of a shorter output, so missing lines show up as a mismatch and not as
  // an exception.
  EXPECT_EQ(r.out.substr(0, design_part.size()), design_part);
  // The routing problem follows: board box, nets with their pads and spanning-tree connections.
  EXPECT_NE(r.out.find("routing problem: 2 copper layers, board centre (115, -70) mm, size 30 x 20 mm, 4 nets, "
                       "4 connections\n"),
            std::string::npos)
      << r.out;
  // The class values appear converted from um to mm: 400 becomes 0.4 and 250 becomes 0.25. A
  // spanning tree over 3 pads has 2 connections.
  EXPECT_NE(r.out.find("  net GND class Power: width 0.4 mm, clearance 0.25 mm, via 0.6 mm, 3 pads, 2 connections\n"
                       "    pad J1-2 at (104, -72.54) both\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("    ConnectionID(3) R2-2 -> D1-1\n"), std::string::npos);
}

TEST(Inspect, SummarisesAsJson) {
  // The option stands before the file here, which also shows that the two may come in either
  // order.
  const CliRun r = inspect({"--json", kBlinker});
  // A fatal assertion, because parsing the output of a failed run as JSON would throw and hide the
  // error text.
  ASSERT_EQ(r.code, kExitOk) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["file"], kBlinker);
  EXPECT_EQ(j["resolution"]["unit"], "um");
  EXPECT_EQ(j["layers"], nlohmann::json::array({"F.Cu", "B.Cu"}));
  EXPECT_EQ(j["components"], 3);
  EXPECT_EQ(j["places"], 4);
  EXPECT_EQ(j["pins"], 6);
  EXPECT_EQ(j["padstacks"], 5);
  EXPECT_EQ(j["nets"], 4);
  EXPECT_EQ(j["pin_references"], 8);
  // The size is asserted first, because indexing a const JSON array past its end is undefined
  // behaviour.
  ASSERT_EQ(j["classes"].size(), 2u);
  EXPECT_EQ(j["classes"][1]["name"], "Power");
  EXPECT_EQ(j["classes"][1]["width"], 400.0);
  EXPECT_EQ(j["classes"][1]["clearance"], 250.0);
  EXPECT_EQ(j["classes"][1]["via"], "Via[0-1]_600:300_um");
  EXPECT_EQ(j["problem"]["num_layers"], 2);
  ASSERT_EQ(j["problem"]["nets"].size(), 4u);
  const auto& gnd = j["problem"]["nets"][2];
  EXPECT_EQ(gnd["name"], "GND");
  EXPECT_EQ(gnd["class"], "Power");
  EXPECT_EQ(gnd["pads"].size(), 3u);
  EXPECT_EQ(gnd["connections"][1]["start_pad"], "R2-2");
  EXPECT_EQ(gnd["connections"][1]["end_pad"], "D1-1");
}

TEST(Inspect, WrongCommandLines) {
  // The cases are no file, one file too many and an unknown option. Spelling out the type of the
  // first list lets the other braces take the same type.
  for (const auto& args : {std::vector<std::string_view>{}, {"a.dsn", "b.dsn"}, {"--yaml", "a.dsn"}}) {
    const CliRun r = inspect(args);
    EXPECT_EQ(r.code, kExitUsage);
    EXPECT_NE(r.err.find("usage: corvane inspect FILE.dsn [--json]"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// gtest builds a new fixture object for each test, so each has a TempFolder object of its own.
class InspectBadInput : public ::testing::Test {
 protected:
  test::TempFolder temp_;
};

TEST_F(InspectBadInput, EachIsACleanErrorWithExitCodeOne) {
  const std::string blinker = *read_text_file(kBlinker);
  // Deep enough that a parser recursing once per parenthesis would be at risk of exhausting the
  // stack.
  constexpr std::size_t kDepth = 100'000;
  struct Case {
    std::string path;
    std::string err;  // the whole standard error text
  };
  const std::string dir = temp_.dir().string();
  const std::string missing = temp_.path("missing.dsn");
  // Ends just after the opening quote of the remaining input. For the empty and the blank file
  // nothing remains, so the closing quote follows at once.
  const std::string syntax = "error: Failed to parse DSN: Parsing Error: Error { input: \"";
  // Byte offsets count from 0: the NUL is put in after 100 bytes and reported at 100, and the
  // stray byte after the seven characters (pcb "r is reported at 7. The NUL is appended as a char,
  // because a C string would end at it. The atom case is 50 MiB long.
  const Case cases[] = {
      {temp_.write("empty.dsn", ""), syntax + "\", code: TakeWhile1 }\n"},
      {temp_.write("blank.dsn", " \n\r\n\t"), syntax + "\", code: TakeWhile1 }\n"},
      {temp_.write("balanced.dsn", std::string(kDepth, '(') + std::string(kDepth, ')')),
       "error: Expected an atom as the first item in the outermost scope\n"},
      {temp_.write("atom.dsn", std::string(50u << 20, 'a')), "error: Expected a list at the top level\n"},
      {temp_.write("nul.dsn", blinker.substr(0, 100) + '\0' + blinker.substr(100)),
       "error: Failed to parse DSN: the file holds a NUL byte (byte offset 100, line 5), so it is not DSN text\n"},
      {temp_.write("latin1.dsn", "(pcb \"r\xe9sum\xe9.dsn\")"),
       "error: Failed to parse DSN: the file is not valid UTF-8 text (byte offset 7, line 1)\n"},
      {dir, "error: cannot read '" + dir + "': it is a directory, not a file\n"},
      {missing, "error: cannot read '" + missing + "': no such file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const CliRun r = inspect({c.path});
    EXPECT_EQ(r.code, kExitFailure);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(InspectBadInput, LongSyntaxErrorsArePrintedShortened) {
  const std::string blinker = *read_text_file(kBlinker);
  const std::string truncated = blinker.substr(0, blinker.size() / 2);
  const std::string unclosed_atom = "(pcb " + std::string(5u << 20, 'a');
  for (const std::string& text : {truncated, std::string(100'000, '('), unclosed_atom}) {
    const CliRun r = inspect({temp_.write("bad.dsn", text)});
    EXPECT_EQ(r.code, kExitFailure);
    EXPECT_EQ(r.out, "");
    // At most 300 bytes of the message are kept. With "error: " (7), a note holding a seven-digit
    // count (34) and the newline that makes 342, so 400 leaves some room.
    ASSERT_LT(r.err.size(), 400u);
    EXPECT_TRUE(r.err.starts_with("error: Failed to parse DSN: Parsing Error: Error { input: \"" +
                                  text.substr(0, 5)));
    EXPECT_TRUE(r.err.ends_with(" more bytes not shown)\n")) << r.err;
  }
}

TEST(ShortenMessage, CutsAtACharacterBoundary) {
  EXPECT_EQ(shorten_message("short", 300), "short");
  // A text exactly as long as the limit comes back whole and without a note.
  EXPECT_EQ(shorten_message("abcdef", 6), "abcdef");
  EXPECT_EQ(shorten_message("abcdefg", 3), "abc... (4 more bytes not shown)");
  // "é" is two bytes: a cut inside it backs up to its start.
  EXPECT_EQ(shorten_message("ab\u00e9cd", 3), "ab... (4 more bytes not shown)");
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST_F(InspectBadInput, ADesignThatCannotBecomeARoutingProblemIsAnError) {
  std::ifstream in(kBlinker);
  // The extra parentheses around the first iterator keep this from being read as the declaration
  // of a function.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 18 is the length of "(resolution um 10)". Should the example no longer contain that text, find
  // gives npos and replace throws, which fails the test.
  text.replace(text.find("(resolution um 10)"), 18, "(resolution mil 10)");
  const CliRun r = inspect({temp_.write("mil.dsn", text)});
  EXPECT_EQ(r.code, kExitFailure);
  // The design itself reads without error and only the step to a routing problem refuses the unit,
  // so both streams have content.
  EXPECT_EQ(r.err, "error: Unsupported unit: mil\n");
  EXPECT_NE(r.out.find("resolution   mil 10\n"), std::string::npos);  // the design part is still shown
}

}  // namespace
}  // namespace corvane
