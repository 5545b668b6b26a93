// Corpus tier: every real design of the corpus through the reader, the board layout and the problem
// builder. Prints what became a problem and the failures grouped by kind; asserts that every
// layout failure is one of the layout builder's own messages and that every problem is well formed.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsn/board_layout.h"
#include "dsn/dsn_reader.h"
#include "dsn/problem_builder.h"
#include "testing/corpus.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Sorted because directory iteration has no fixed order; the first example kept for each kind of
// failure then stays the same between runs. The extension test is case-sensitive. Iterating throws
// if the directory does not exist, so the caller checks for the corpus first.
std::vector<fs::path> corpus_designs() {
  std::vector<fs::path> out;
  for (const auto& entry : fs::recursive_directory_iterator(test::corpus_dir())) {
    if (entry.is_regular_file() && entry.path().extension() == ".dsn") out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Binary mode hands the bytes over without line-ending conversion. A file that cannot be opened
// yields an empty string, not an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The layout builder's messages, each as (kind, pattern).
const std::vector<std::pair<std::string, std::regex>>& layout_messages() {
  // Static, so the patterns are compiled once and not again for each failing design. A new or
  // reworded layout message needs its entry here, or the corpus test fails on it.
  static const std::vector<std::pair<std::string, std::regex>> messages = {
      {"Unsupported unit", std::regex("Unsupported unit: .*")},
      {"Invalid number of layers", std::regex("Invalid number of layers: [0-9]+, must be even and greater than 0")},
      {"Via not found", std::regex("Via '.*' not found for net '.*'")},
      {"Invalid via", std::regex("Invalid via '.*' for net '.*': not circular")},
      {"Net without netclass", std::regex("Net '.*' doesn't belong to any netclass")},
      {"Image not found", std::regex("Image not found: .*")},
      {"Pad stack not found", std::regex("Pad stack not found: .*")},
      {"Polygon vertices", std::regex("Polygon must have at least 3 vertices")},
      {"Pad not found", std::regex("Pad .*-.* not found")},
  };
  return messages;
}

// Tally for one kind of failure; only the first design that hits it is kept as the example.
struct Failure {
  std::size_t count = 0;
  std::string example;  // file: message
};

// Reader failures are only counted and printed, whereas a layout failure must match a known
// message. Checks inside the loop are non-fatal, so one bad design does not hide the rest or the
// summary.
TEST(ProblemCorpus, EveryDesignBecomesAProblemOrFailsWithALayoutMessage) {
  if (!test::have_corpus()) GTEST_SKIP() << test::no_corpus();
  const std::vector<fs::path> designs = corpus_designs();
  if (designs.empty()) GTEST_SKIP() << "no designs in " << test::corpus_dir().string();

  std::size_t problems = 0, nets = 0, pads = 0, connections = 0, largest_net = 0;
  std::map<std::string, Failure> reader_failures, layout_failures;
  for (const fs::path& path : designs) {
    // Adds the design's path to each check that fails in this round of the loop.
    SCOPED_TRACE(path.string());
    const std::string name = fs::relative(path, test::corpus_dir()).string();
    std::ostringstream warnings;
    // The file's text is a temporary that is gone after this statement, so the record must own
    // whatever it keeps.
    const auto design = parse_dsn(read_file(path), warnings);
    if (!design) {
      // Grouped by the text before the first colon; without a colon, find returns npos and the
      // whole message is the key.
      Failure& f = reader_failures[design.error().substr(0, design.error().find(':'))];
      if (f.count++ == 0) f.example = name + ": " + design.error();
      continue;
    }
    const auto layout = parse_to_display(*design);
    if (!layout) {
      std::string kind;
      for (const auto& [k, pattern] : layout_messages()) {
        // The pattern must cover the whole message. There is no early exit, so if two patterns
        // matched, the later one would name the kind.
        if (std::regex_match(layout.error(), pattern)) kind = k;
      }
      EXPECT_FALSE(kind.empty()) << "not a layout message: " << layout.error();
      // An unknown message is filed under its own text, so it still appears in the summary.
      Failure& f = layout_failures[kind.empty() ? layout.error() : kind];
      if (f.count++ == 0) f.example = name + ": " + layout.error();
      // With the variable set, even to nothing, each layout failure is printed and not just the
      // first of its kind.
      if (std::getenv("CORVANE_CORPUS_VERBOSE")) std::cout << name << ": " << layout.error() << "\n";
      continue;
    }
    const PcbProblem problem = parse_to_pcbproblem(*layout);
    ++problems;
    EXPECT_EQ(problem.nets.size(), layout->nets.size());
    EXPECT_EQ(problem.num_layers % 2, 0u);
    std::set<std::size_t> ids;
    std::size_t problem_connections = 0;
    for (const auto& [net_name, net] : problem.nets) {
      nets += 1;
      pads += net.pads.size();
      largest_net = std::max(largest_net, net.pads.size());
      problem_connections += net.connections.size();
      // Real designs have finite coordinates: every net is one tree over the groups of pads its
      // pre-routed copper leaves apart (each pad alone without such copper).
      const std::vector<std::size_t> groups = prerouted_groups(net, problem.prerouted, problem.num_layers);
      // A group is named by one representative, so the number of distinct values is the number of
      // separate pieces.
      const std::size_t apart = std::set<std::size_t>(groups.begin(), groups.end()).size();
      // Five pads in three groups need two connections: 2 + 1 = 3. The max covers a net without
      // pads, which has zero groups and zero connections.
      EXPECT_EQ(net.connections.size() + 1, std::max<std::size_t>(apart, 1)) << net_name.str();
      for (const auto& [id, connection] : net.connections) {
        ids.insert(id.value());
        EXPECT_TRUE(net.pads.contains(connection->start_pad) && net.pads.contains(connection->end_pad));
      }
    }
    connections += problem_connections;
    EXPECT_EQ(ids.size(), problem_connections);
    // A design may need no connections at all; the empty set then has no largest id to read.
    if (!ids.empty()) {
      EXPECT_EQ(*ids.rbegin(), problem_connections - 1);
    }
  }

  std::cout << designs.size() << " designs: " << problems << " problems (" << nets << " nets, " << pads
            << " pads, " << connections << " connections, largest net " << largest_net << " pads)\n";
  // Kinds come out in alphabetical order, as the maps are sorted by key.
  for (const auto* group : {&reader_failures, &layout_failures}) {
    std::cout << (group == &reader_failures ? "reader failures:\n" : "layout failures:\n");
    for (const auto& [kind, f] : *group) std::cout << "  " << f.count << " × " << kind << " (e.g. " << f.example << ")\n";
  }
}

}  // namespace
}  // namespace corvane
