// The real-board tier: every design of the corpus (KiCad exports of public hardware projects) is
// read. The designs must read and hang together (each placed image and each pin's padstack
// exists), except the few that the reader's pin-reference and quoting rules reject; those must fail
// with exactly the recorded message, so any change in what the reader accepts shows up here.
#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsn/dsn_reader.h"
#include "util/text_file.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Designs the reader rejects, by path below the corpus folder. A pin reference must split at its
// hyphens into exactly two parts, and the reader does not honour KiCad's string_quote: a quoted
// reference or pin name glued to the hyphen ("Adafruit Feather"-5, U12-"D-") and a quote inside a
// quoted net name do not read as KiCad meant them.
const std::map<std::string, std::string>& known_rejections() {
  static const std::map<std::string, std::string> known = {
      {"dac2020/DAC2020_bm01.dsn",
       "Invalid pin format: expected 'COMPONENT-PINNUM', got 'U18--'"},
      {"dac2020/DAC2020_bm02.dsn",
       "Invalid pin format: expected 'COMPONENT-PINNUM', got 'B1--'"},
      {"dac2020/DAC2020_bm06.dsn",
       "Invalid pin format: expected 'COMPONENT-PINNUM', got 'U12-\"D-\"'"},
      {"pcbench/Aleste-520EX_aleste.dsn",
       "Pins must be a list"},
      {"pcbench/Apple-M0110-BT_Apple_M0110.dsn",
       "Invalid pin format: expected 'COMPONENT-PINNUM', got 'Adafruit Feather'"},
      {"pcbench/Electronics-MainBoard_MainBoard.dsn",
       "Invalid pin format: expected 'COMPONENT-PINNUM', got 'U7-\"T_-\"'"},
      {"pcbench/MAVRIC_Hardware__autosave-Motherboard.dsn",
       "Invalid pin format: expected 'COMPONENT-PINNUM', got 'RFD900 DB9'"},
      {"pcbench/OpenAVRc_Mega_2560_core_mini_full_2.0.dsn",
       "Invalid pin format: expected 'COMPONENT-PINNUM', got 'P22-\"SPK-\"'"},
      {"pcbench/Solar_Project_Solar.dsn",
       "Invalid pin format: expected 'COMPONENT-PINNUM', got 'JST-S2B-PH-K_right-angle-jack'"},
      {"pcbench/cleanhawk250_cleanhawk250-pdb.dsn",
       "Invalid pin format: expected 'COMPONENT-PINNUM', got 'W1--'"},
      {"pcbench/elec-power-bms_rLoopPowerBms.dsn",
       "Invalid pin format: expected 'COMPONENT-PINNUM', got '28 mil Id via'"},
      {"pcbench/kicad-esp8266-led-shld_ESP8266_LED_shld.dsn",
       "Invalid pin format: expected 'COMPONENT-PINNUM', got 'J5-\"D-\"'"},
      {"pcbench/kitspace_Potentiometer_mount_16LED.dsn",
       "Invalid pin format: expected 'COMPONENT-PINNUM', got 'LED 1'"},
      {"pcbench/kitspace_Spikeling_ESP32.dsn",
       "Invalid pin format: expected 'COMPONENT-PINNUM', got 'Synapse In 1'"},
      {"pcbench/newer-motor-controllers_busparts.dsn",
       "Invalid pin format: expected 'COMPONENT-PINNUM', got '--1'"},
      {"pcbench/newer-motor-controllers_si31-3.dsn",
       "Invalid pin format: expected 'COMPONENT-PINNUM', got '--1'"},
      {"pcbench/rufs_spv1040_power_controller.dsn",
       "Invalid pin format: expected 'COMPONENT-PINNUM', got 'DC IN'"},
      {"pcbench/solar-lora_solar-lora.dsn",
       "Invalid pin format: expected 'COMPONENT-PINNUM', got 'reg in'"},
      {"pcbench/tinyFISH_tinyFISH.dsn",
       "Invalid pin format: expected 'COMPONENT-PINNUM', got '~{RESET1}'"},
      {"pcbench/uSKY_uSKY.dsn",
       "Invalid pin format: expected 'COMPONENT-PINNUM', got '~{RESET1}'"},
  };
  return known;
}

TEST(DsnCorpus, EveryDesignReadsOrFailsAsRecorded) {
  if (!fs::is_directory(CORVANE_CORPUS_DIR)) GTEST_SKIP() << "no corpus at " << CORVANE_CORPUS_DIR;
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(CORVANE_CORPUS_DIR)) {
    if (entry.is_regular_file() && entry.path().extension() == ".dsn") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());

  std::size_t read = 0;
  std::size_t rejected = 0;
  for (const fs::path& file : files) {
    const std::string name = fs::relative(file, CORVANE_CORPUS_DIR).generic_string();
    SCOPED_TRACE(name);
    auto text = read_text_file(file.string());
    ASSERT_TRUE(text.has_value()) << text.error();
    std::ostringstream warnings;
    auto design = parse_dsn(*text, warnings);
    EXPECT_EQ(warnings.str(), "");

    auto known = known_rejections().find(name);
    if (known != known_rejections().end()) {
      ++rejected;
      EXPECT_EQ(design.has_value() ? std::string("(read)") : design.error(), known->second);
      continue;
    }
    ++read;
    ASSERT_TRUE(design.has_value()) << design.error().substr(0, 300);
    EXPECT_FALSE(design->structure.layers.empty());
    EXPECT_GE(design->structure.boundary.size(), 3u);
    EXPECT_FALSE(design->network.classes.empty());
    for (const DsnComponent& component : design->placement) {
      EXPECT_TRUE(design->library.images.contains(component.name)) << component.name;
    }
    for (const auto& [image_name, image] : design->library.images) {
      for (const auto& [number, pin] : image.pins) {
        EXPECT_TRUE(design->library.padstacks.contains(pin.padstack)) << image_name << " pin " << number;
      }
    }
  }
  // Every recorded rejection must still be in the corpus.
  EXPECT_EQ(rejected, known_rejections().size());
  RecordProperty("designs_read", static_cast<int>(read));
}

}  // namespace
}  // namespace corvane
