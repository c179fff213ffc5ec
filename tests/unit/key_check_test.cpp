// Warnings for keys of the configuration that nothing read.
#include "core/key_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/cfg.h"
#include "eval/evaluator.h"
#include "log_capture.h"

namespace {

using Lines = std::vector<std::string>;

// Each test writes one configuration file into a fresh temporary directory, loads it, plays the
// program's lookups with config_get_raw and then compares the count and log lines of
// key_check_report. Which keys were looked up is kept outside the fixture, so the configuration
// and the key check are both reset before and after every test.
class KeyCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_exit();
    key_check_reset();
    char pattern[] = "/tmp/statorium-keys-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/k.conf";
  }
  void TearDown() override {
    config_exit();
    key_check_reset();
    eval_free_variables();
    std::filesystem::remove_all(dir_);
  }
  void load(const std::string& content) {
    // The temporary stream closes at the end of this statement, so the whole text is on disk
    // before config_load opens the file.
    std::ofstream(path_) << content;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_EQ(config_load(path_.c_str()), 0);
  }
  // An empty hint leaves out the question at the end.
  std::string unknown(const std::string& key, int line, const std::string& hint = "") {
    return "unknown key '" + key + "' in " + path_ + " line " + std::to_string(line) +
           (hint.empty() ? "" : "; did you mean '" + hint + "'?");
  }
  std::string not_read(const std::string& key, int line) {
    return "cfg: key '" + key + "' in " + path_ + " line " + std::to_string(line) + " was not read";
  }
  std::string dir_, path_;
};

TEST_F(KeyCheckTest, NamesUnreadKeysOfUsedSections) {
  load("Display 'N'\n"              // 1
       "Layout 'L'\n"                // 2
       "Dispaly 'X'\n"               // 3
       "Display N {\n"               // 4
       "  Driver 'NULL'\n"           // 5
       "  Sise '20x4'\n"             // 6
       "}\n"                         // 7
       "Display Other {\n"           // 8: not chosen, never looked at
       "  Drvier 'NULL'\n"           // 9
       "}\n"                         // 10
       "Widget W {\n"                // 11
       "  class 'Text'\n"            // 12
       "  widht 10\n"                // 13
       "  Colour 'red'\n"            // 14: nothing near it
       "}\n"                         // 15
       "Layout L {\n"                // 16
       "  Rwo1.Col1 'W'\n"           // 17
       "  Row2.Col1 'W'\n"           // 18
       "}\n");
  // What start-up reads: present keys and keys looked up in vain.
  for (const char* key : {"Display", "Layout", "Quiet"}) config_get_raw(nullptr, key, nullptr);
  // "Size" is not in the file. The lookup in vain still makes it a known name, which is how "Sise"
  // gets its hint; "width" does the same for "widht".
  for (const char* key : {"Driver", "Size"}) config_get_raw("Display:N", key, nullptr);
  for (const char* key : {"class", "expression", "width", "update"}) config_get_raw("Widget:W", key, nullptr);
  config_get_raw("Layout:L", "row2.col1", nullptr);

  LogCapture log(1);
  EXPECT_EQ(key_check_report(), 3);
  // Keys near a known one are named as mistakes; the others (some keys are
  // read only in some set-ups) as information.
  EXPECT_EQ(log.all(), (Lines{unknown("Dispaly", 3, "Display"), unknown("Sise", 6, "Size"),
                              not_read("Rwo1.Col1", 17), not_read("Colour", 14), unknown("widht", 13, "width")}));

  // Once only; lookups after the report change nothing.
  log.clear();
  config_get_raw(nullptr, "Dispaly", nullptr);
  EXPECT_EQ(key_check_report(), 0);
  EXPECT_TRUE(log.all().empty());
}

TEST_F(KeyCheckTest, SubsectionKeysAreComparedWithinTheirSubsection) {
  load("Display N {\n  Timing {\n    CY 1000\n    INTI1 4100\n    AH 20\n    GPO_PW 230\n  }\n}\n");
  // Of these four only Timing.CY is in the file. The other three are known names that the unread
  // keys are compared with.
  for (const char* key : {"Timing.CY", "Timing.INIT1", "Timing.AS", "Timing.PW"}) {
    config_get_raw("Display:N", key, nullptr);
  }
  LogCapture log(1);
  EXPECT_EQ(key_check_report(), 1);
  // AH is not taken for AS, nor GPO_PW for PW: an output's timing is read
  // only where outputs are wired.
  EXPECT_EQ(log.all(), (Lines{not_read("Timing.AH", 5), not_read("Timing.GPO_PW", 6),
                              unknown("Timing.INTI1", 4, "Timing.INIT1")}));
}

TEST_F(KeyCheckTest, AfterAFailedStartOnlyTyposAreNamed) {
  load("Dispaly 'N'\nLayout 'L'\nWidget W {\n  class 'Icon'\n  Bitmap.Row1 '*'\n}\n");
  config_get_raw(nullptr, "Display", nullptr);
  config_get_raw("Widget:W", "class", nullptr);
  LogCapture log(1);
  // With true, keys without a near match are left out: Layout and Bitmap.Row1 were never looked
  // up, and verbosity 1 would show their lines, yet only "Dispaly" is logged and counted.
  EXPECT_EQ(key_check_report(true), 1);
  EXPECT_EQ(log.all(), Lines{unknown("Dispaly", 1, "Display")});
}

TEST_F(KeyCheckTest, KeysFromTheCommandLineAndReadKeysAreQuiet) {
  // Nothing looks up Extra, so it would be reported if it stood in the file; a key set by
  // config_override has no file line to name.
  ASSERT_EQ(config_override("Extra='x'"), 0);
  load("display 'N'\nLayout 'L'\n");
  config_get_raw(nullptr, "DISPLAY", nullptr);  // lookups ignore case
  config_get_raw(nullptr, "Layout", nullptr);
  LogCapture log;
  EXPECT_EQ(key_check_report(), 0);
  EXPECT_TRUE(log.all().empty()) << log.joined();
}

}  // namespace
