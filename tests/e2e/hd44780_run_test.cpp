// The HD44780 programs end to end: without hardware a missing port ends the
// start with the driver's messages and status 1; the test builds run a
// layout on the simulated port and controller.
#include <gtest/gtest.h>

#include <string>

#include "background.h"

namespace {

// Builds a configuration for a 20x4 display. The port goes in between single quotes with no
// escaping, so it must not contain a quote itself. Greeting starts at the top left; Sum starts at
// column 15 of row 4, where the prefix 'Sum ' and the result 42 fill its width of 6, columns 15 to
// 20, up to the right edge.
std::string config(const std::string& port) {
  return "Display 'LCD'\nLayout 'L'\n"
         "Display LCD {\n  Driver 'HD44780'\n  Port '" + port + "'\n  Size '20x4'\n}\n"
         "Widget Greeting {\n  class 'Text'\n  expression 'Hello, world'\n  width 12\n  update 100\n}\n"
         "Widget Sum {\n  class 'Text'\n  expression 6 * 7\n  prefix 'Sum '\n  width 6\n  update 100\n}\n"
         "Layout L {\n  Row1 {\n    Col1 'Greeting'\n  }\n  Row4 {\n    Col15 'Sum'\n  }\n}\n";
}

TEST(Hd44780Program, ListsOneDriver) {
  ProgramRun run = run_program({"-l"}, "", 10, STATORIUM_HD44780_BINARY);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("available display drivers:\n   HD44780             : generic Noritake Soekris HD66712 "
                         "LCM-162 \n"),
            std::string::npos)
      << run.out;
  // The match above would still succeed with further drivers in the list, so the absence of NULL
  // is checked separately.
  EXPECT_EQ(run.out.find("NULL"), std::string::npos);
}

TEST(Hd44780Program, MissingPortEndsTheStart) {
  // Both programs must fail with the same three lines, in this order and without a gap.
  for (const char* program : {STATORIUM_BINARY, STATORIUM_HD44780_BINARY}) {
    SCOPED_TRACE(program);
    TempDir dir;
    std::string conf = dir.write("s.conf", config("/dev/statorium-no-parport"));
    ProgramRun run = run_program({"-F", "-q", "-f", conf}, "", 10, program);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("HD44780: open(/dev/statorium-no-parport) failed: No such file or directory\n"
                           "HD44780: could not initialize parallel port!\n"
                           "HD44780: start display failed!\n"),
              std::string::npos)
        << run.err;
  }
}

TEST(Hd44780Program, TestBuildsRunALayoutOnTheSimulatedPort) {
  // Each row is padded to the full 20 characters: 12 of text and 8 blanks in the first, 14 blanks
  // and "Sum 42" in the last.
  const std::string expected =
      "Hello, world        \n"
      "                    \n"
      "                    \n"
      "              Sum 42\n";
  for (const char* program : {STATORIUM_SIMULATED_BINARY, STATORIUM_HD44780_SIMULATED_BINARY}) {
    SCOPED_TRACE(program);
    TempDir dir;
    std::string conf = dir.write("s.conf", config("/dev/parport0"));
    std::string pictures = dir.path() + "/pictures";
    // Set in the test's own environment for the program to inherit, and removed after the run so
    // that later tests do not see it.
    setenv("STATORIUM_SIM_PICTURE", pictures.c_str(), 1);
    ProgramRun run = run_program({"-F", "-q", "-f", conf}, "", 2, program);
    unsetenv("STATORIUM_SIM_PICTURE");
    EXPECT_TRUE(run.timed_out);  // it ran until stopped
    std::string shown = read_file(pictures);
    EXPECT_NE(shown.find(expected), std::string::npos) << shown << run.err;
  }
}

TEST(Hd44780Program, ExampleRunsOnTheSimulatedPort) {
  TempDir dir;
  std::string conf = dir.write("h.conf", read_file(STATORIUM_SOURCE_DIR "/examples/HD44780.conf"));
  std::string pictures = dir.path() + "/pictures";
  setenv("STATORIUM_SIM_PICTURE", pictures.c_str(), 1);
  ProgramRun run = run_program({"-F", "-q", "-f", conf}, "", 2, STATORIUM_HD44780_SIMULATED_BINARY);
  unsetenv("STATORIUM_SIM_PICTURE");
  EXPECT_EQ(run.err, "");
  std::string shown = read_file(pictures);
  // The leading newline requires the label to begin a line. Only labels are compared, because the
  // figures beside them depend on the machine.
  EXPECT_NE(shown.find("\nCPU"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\nMem"), std::string::npos) << shown;
}

}  // namespace
