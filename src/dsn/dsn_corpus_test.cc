// The real-board tier: every design of the corpus (KiCad exports of public hardware projects) must
// read and hang together: each placed image and each pin's padstack exists, and each pin reference
// of a net names a placed component whose image has that pin. The last check holds the reader to
// splitting references and pin names that hold hyphens or KiCad's quoting ("ESP-12"-15, U18--,
// U12-"D-") where KiCad meant.
#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsn/dsn_reader.h"
#include "testing/corpus.h"
#include "util/text_file.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

TEST(DsnCorpus, EveryDesignReads) {
  if (!test::have_corpus()) GTEST_SKIP() << test::no_corpus();
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(test::corpus_dir())) {
    if (entry.is_regular_file() && entry.path().extension() == ".dsn") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());

  std::size_t read = 0;
  for (const fs::path& file : files) {
    const std::string name = fs::relative(file, test::corpus_dir()).generic_string();
    SCOPED_TRACE(name);
    auto text = read_text_file(file.string());
    ASSERT_TRUE(text.has_value()) << text.error();
    std::ostringstream warnings;
    auto design = parse_dsn(*text, warnings);
    EXPECT_EQ(warnings.str(), "");
    ASSERT_TRUE(design.has_value()) << design.error().substr(0, 300);
    ++read;
    EXPECT_FALSE(design->structure.layers.empty());
    EXPECT_GE(design->structure.boundary.size(), 3u);
    EXPECT_FALSE(design->network.classes.empty());
    std::map<std::string, const DsnImage*> placed;
    for (const DsnComponent& component : design->placement) {
      const DsnImage* image = design->library.images.find(component.name);
      EXPECT_NE(image, nullptr) << component.name;
      for (const DsnPlace& place : component.places) placed[place.reference] = image;
    }
    for (const auto& [image_name, image] : design->library.images) {
      for (const auto& [number, pin] : image.pins) {
        EXPECT_TRUE(design->library.padstacks.contains(pin.padstack)) << image_name << " pin " << number;
      }
    }
    for (const DsnNet& net : design->network.nets) {
      for (const DsnPinRef& ref : net.pins) {
        auto it = placed.find(ref.component);
        EXPECT_TRUE(it != placed.end() && it->second != nullptr && it->second->pins.contains(ref.pin))
            << "net " << net.name << ": " << ref.component << " pin " << ref.pin;
      }
    }
  }
  EXPECT_EQ(read, files.size());
  RecordProperty("designs_read", static_cast<int>(read));
}

}  // namespace
}  // namespace corvane
