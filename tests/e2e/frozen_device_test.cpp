// A device that stops answering must not hold the program: a silent
// Crystalfontz module is written on without waiting for answers, a silent
// LEDMatrix peer is taken for gone, and SIGTERM is answered at once (within
// half a second) and cleanly.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "background.h"
#include "tests/sim/pty_pair.h"
#include "tests/sim/sim_crystalfontz.h"
#include "tests/sim/sim_ledmatrix.h"

namespace {

constexpr const char* kWidgets =
    "Variables {\n n 0\n}\n"
    "Widget Beat {\n class 'Text'\n expression n = n + 1\n width 5\n update 100\n}\n"
    "Layout L {\n Row1 {\n Col1 'Beat'\n }\n}\n";

struct Case {
  const char* name;
  const char* noticed;  // what the log says once the device is silent
  // Sets the device up and returns the display section; service() is
  // called while the test waits.
  std::function<std::string()> set_up;
  std::function<void()> service;
};

TEST(FrozenDevice, SigtermIsAnsweredAtOnce) {
  PtyPair pty;
  std::unique_ptr<SimCrystalfontz> module;
  std::unique_ptr<SimLedMatrix> matrix;
  int port = 21000 + (getpid() % 10000) * 4;
  const Case cases[] = {
      {"Crystalfontz", "Crystalfontz: the module does not answer",
       [&] {
         module = std::make_unique<SimCrystalfontz>(pty, 635);
         module->silent = true;
         return "Display D {\n Driver 'Crystalfontz'\n Model '635'\n Port '" + pty.slave_path() +
                "'\n Speed 115200\n}\n";
       },
       [&] { module->service(); }},
      {"LEDMatrix", "display LEDMatrix gone: ",
       [&] {
         matrix = std::make_unique<SimLedMatrix>(port, SimLedMatrix::Reply::kSilent);
         return "Display D {\n Driver 'LEDMatrix'\n IPAddress '" + matrix->peer_address() + "'\n Port " +
                std::to_string(port) + "\n}\n";
       },
       [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string section = c.set_up();
    if (matrix && !matrix->ok()) GTEST_SKIP() << matrix->why();
    std::string conf = dir.write("frozen.conf", "Display 'D'\nLayout 'L'\n" + section + kWidgets);
    Background run({"-F", "-q", "-f", conf}, dir.path());
    auto gone = [&] {
      c.service();
      return run.err().find(c.noticed) != std::string::npos;
    };
    ASSERT_TRUE(wait_until(gone, 10000, 5)) << run.err();
    wait_until([&] { return c.service(), false; }, 500, 5);  // the layout runs on
    // The program ends on SIGTERM instead of waiting for the device (how fast:
    // statorium_bench_frozen); -1 means it still ran after 5 s.
    run.signal(SIGTERM);
    int status = -1;
    wait_until([&] { return c.service(), (status = run.wait(0)) >= 0; }, 5000, 1);
    EXPECT_EQ(status, 0) << run.err();
    module.reset();
    matrix.reset();
  }
}

// The module answers at first and falls silent under the running layout.
TEST(FrozenDevice, ModuleThatFallsSilentLetsSigtermThrough) {
  PtyPair pty;
  SimCrystalfontz module(pty, 635);
  TempDir dir;
  std::string conf = dir.write("frozen.conf", "Display 'D'\nLayout 'L'\nDisplay D {\n Driver 'Crystalfontz'\n Model '635'\n"
                                              " Port '" + pty.slave_path() + "'\n Speed 115200\n}\n" + kWidgets);
  Background run({"-F", "-q", "-v", "-v", "-f", conf}, dir.path());
  auto serve = [&] { return module.service(), false; };
  wait_until(serve, 1500, 1);
  module.silent = true;
  wait_until(serve, 4000, 1);
  EXPECT_NE(run.err().find("Crystalfontz: the module does not answer"), std::string::npos) << run.err();
  run.signal(SIGTERM);
  int status = -1;
  wait_until([&] { return module.service(), (status = run.wait(0)) >= 0; }, 5000, 1);
  EXPECT_EQ(status, 0) << run.err();  // -1: still running after 5 s
}

}  // namespace
