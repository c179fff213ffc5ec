// A reload runs the drivers' own reading of the configuration: a file that
// the start would refuse, written over the configuration of a running
// program, is refused by SIGHUP. The program keeps running with the
// configuration it has and logs why.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>

#include "background.h"
#include "tests/temp_dir.h"

namespace {

std::string config(const std::string& display) {
  return "Display 'N'\nLayout 'L'\nDisplay N {\n" + display +
         "}\n"
         "Widget Clock {\n  class 'Text'\n  expression time()\n  width 8\n  update 100\n}\n"
         "Layout L {\n  Row1 {\n    Col1 'Clock'\n  }\n}\n";
}

TEST(ReloadRefused, AFileTheStartWouldRefuseKeepsTheRunningProgram) {
  struct Case {
    const char* name;
    const char* display;
    const char* logged;
  };
  const Case cases[] = {
      {"size with junk", "  Driver 'NULL'\n  Size '20x4junk'\n", "NULL: bad Display:N.Size '20x4junk' from "},
      {"serial speed", "  Driver 'MatrixOrbital'\n  Port '/dev/ttyS0'\n  Speed 12345\n",
       "MatrixOrbital: unsupported speed '12345' from "},
      {"model", "  Driver 'Crystalfontz'\n  Port '/dev/ttyS0'\n  Model '999'\n",
       "Crystalfontz: Display:N.Model '999' is unknown from "},
      {"I2C address", "  Driver 'HD44780'\n  Bus 'i2c'\n  Port '/dev/i2c-1'\n  Device 300\n  Size '20x4'\n",
       "HD44780: bad Display:N.Device '300' from "},
      {"huge size", "  Driver 'T6963'\n  Port '/dev/parport0'\n  Size '100000x100000'\n",
       "T6963: bad Display:N.Size '100000x100000' from "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string conf = dir.write("c.conf", config("  Driver 'NULL'\n  Size '20x2'\n"));
    Background run({"-F", "-f", conf}, dir.path());
    ASSERT_TRUE(wait_until([&] { return catches_signal(run.pid(), SIGHUP); })) << run.err();
    dir.write("c.conf", config(c.display));
    run.signal(SIGHUP);
    EXPECT_TRUE(wait_until([&] { return run.err().find(c.logged) != std::string::npos; })) << run.err();
    EXPECT_TRUE(wait_until([&] { return catches_signal(run.pid(), SIGHUP); }));
    EXPECT_TRUE(process_alive(run.pid())) << "the reload ended the program";
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(10000), 0) << run.err();
  }
}

}  // namespace
