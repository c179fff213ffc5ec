// A top-level section of a kind that nothing reads is named after the
// configuration is read, with its line and the nearest kind by spelling;
// nested sections are not its business.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/section_kinds.h"
#include "tests/temp_dir.h"
#include "tests/unit/log_capture.h"

namespace {

TEST(SectionKinds, UnknownKindsAreNamedWithTheNearestKind) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> errors;  // CONF: the file
  };
  const Case cases[] = {
      {"misspelt widget", "Display 'N'\nWidgte Load {\n  class 'Text'\n}\n",
       {"unknown section kind 'Widgte' in CONF line 2 (section 'Widgte Load'); did you mean 'Widget'?"}},
      {"kinds in any letter case, nested sections of every name",
       "widget Load {\n  class 'Text'\n}\nLAYOUT L {\n  Row1 {\n    Col1 'Load'\n  }\n  Lyaer {\n  }\n}\n"
       "Display N {\n  Timing {\n    fuzz 100\n  }\n}\nPlugin POP3 {\n}\nVariables {\n  n 1\n}\n",
       {}},
      {"unlabelled and empty sections, a kind far from every other",
       "Variabels {\n  tick 500\n}\n\nDisplya N {\n}\nRow1 {\n  Col1 'X'\n}\n",
       {"unknown section kind 'Variabels' in CONF line 1 (section 'Variabels'); did you mean 'Variables'?",
        "unknown section kind 'Displya' in CONF line 5 (section 'Displya N'); did you mean 'Display'?",
        "unknown section kind 'Row1' in CONF line 7 (section 'Row1'): nothing reads it; the kinds are 'Display', "
        "'Layout', 'Widget', 'Variables', 'Plugin' or 'Server'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string conf = dir.write("c.conf", c.file);
    LogCapture log;
    ASSERT_EQ(config_load(conf.c_str()), 0);
    EXPECT_EQ(section_kinds_report(conf.c_str()), static_cast<int>(c.errors.size()));
    std::vector<std::string> expected;
    for (std::string e : c.errors) expected.push_back(e.replace(e.find("CONF"), 4, conf));
    EXPECT_EQ(log.all(), expected);
    config_exit();
  }
}

// What a read that failed part-way noted is forgotten by the next read.
TEST(SectionKinds, AFailedReadLeavesNothingForTheNext) {
  TempDir dir;
  LogCapture log;
  std::string broken = dir.write("b.conf", "Widgte A {\n  class 'Text'\n");
  EXPECT_EQ(config_load(broken.c_str()), -1);
  config_exit();
  std::string good = dir.write("g.conf", "Widget A {\n  class 'Text'\n}\n");
  EXPECT_EQ(config_load(good.c_str()), 0);
  EXPECT_EQ(section_kinds_report(good.c_str()), 0);
  EXPECT_EQ(log.count_starting("unknown section kind"), 0) << log.joined();
  config_exit();
}

}  // namespace
