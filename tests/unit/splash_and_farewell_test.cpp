// The start screen and the farewell of the serial text drivers, one table
// over the drivers: each module is started unquietly on its simulated
// device, must have shown its greeting for the driver's pause and cleared it
// again, and must say goodbye on the third row when the driver stops and
// give its port back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/flags.h"
#include "drivers/generic/buses/serial.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/pty_pair.h"
#include "tests/sim/sim_clock.h"
#include "tests/sim/sim_crystalfontz.h"
#include "tests/sim/sim_cwlinux.h"
#include "tests/sim/sim_lcdterm.h"
#include "tests/sim/sim_milford.h"
#include "tests/sim/sim_simplelcd.h"
#include "tests/sim/sim_wincor.h"
#include "tests/unit/log_capture.h"
#include "tests/unit/serial_display_env.h"

namespace {

using serial_env::bytes;

// A simulated module as the table reads it.
struct Module {
  std::shared_ptr<void> owner;  // keeps the module (and its line) alive
  std::string port, config;
  std::function<std::string()> received;
  std::function<int()> clears;  // empty when the module does not count them
  std::function<std::string(int)> row;
};

// A module of type Sim on its own pseudo-terminal, for a serial_env display.
template <typename Sim, typename Screen>
Module serial_module(std::shared_ptr<Sim> sim, const std::string& driver, const std::string& keys, Screen screen,
                     std::function<int(const Sim&)> clears) {
  Module m;
  m.owner = sim;
  m.port = sim->port();
  m.config = serial_env::config(driver, m.port, keys);
  m.received = [sim] { return sim->received(); };
  m.clears = [sim, clears] { return clears(*sim); };
  m.row = [sim, screen](int r) { return screen(*sim).row(r); };
  return m;
}

struct CrystalfontzOnPty {
  PtyPair pty;
  SimCrystalfontz module{pty, 635};
};

Module crystalfontz() {
  auto sim = std::make_shared<CrystalfontzOnPty>();
  Module m;
  m.owner = sim;
  m.port = sim->pty.slave_path();
  m.config = "Display 'CF'\nLayout 'L'\nDisplay CF {\n Driver 'Crystalfontz'\n Port '" + sim->pty.slave_path() +
             "'\n Speed 115200\n Model '635'\n}\n"
             "Widget Hello {\n class 'Text'\n expression 'Hello'\n width 5\n update 100\n}\n"
             "Layout L {\n Row1 {\n Col1 'Hello'\n }\n}\n";
  m.received = [sim] { return sim->module.received(); };
  m.row = [sim](int r) { return sim->module.row(r); };
  return m;
}

struct Case {
  const char* driver;
  std::function<Module()> make;
  std::vector<std::string> greeting;  // texts the start screen sends
  int64_t least_start_ns;             // the start's pauses, simulated time
  std::string first_row;              // row 1 once the start is over
  const char* farewell_log;
};

const std::string kBlank(20, ' ');

const Case kCases[] = {
    {"Crystalfontz", crystalfontz, {"Crystalfontz 635", "www.crystalfontz.com"},
     3350000000,  // the module's settle time and the 3 s splash
     "Hello" + std::string(15, ' '), "Crystalfontz: shutting down display."},
    {"Cwlinux",
     [] {
       return serial_module<SimCwlinux>(
           std::make_shared<SimCwlinux>("CW12232"), "Cwlinux", " Model 'CW12232'\n",
           [](const SimCwlinux& s) -> const SimScreen& { return s.screen(); },
           [](const SimCwlinux& s) { return s.clears(); });
     },
     {"Cwlinux CW12232", "www.cwlinux.com"},
     4000000000,  // a clear with its pause, the splash for 3 s
     kBlank, "Cwlinux: shutting down."},
    {"LCDTerm",
     [] {
       return serial_module<SimLcdTerm>(
           std::make_shared<SimLcdTerm>(4, 20), "LCDTerm", " Size '20x4'\n",
           [](const SimLcdTerm& s) -> const SimHd44780Memory& { return s.memory(); },
           [](const SimLcdTerm& s) { return s.memory().clears(); });
     },
     {bytes({0x14, 'L', 0x14, 'C', 0x14, 'D'})}, 0, kBlank, "LCDTerm: shutting down."},
    {"MilfordInstruments",
     [] {
       return serial_module<SimMilford>(
           std::make_shared<SimMilford>(4, 20), "MilfordInstruments", " Model 'MI420'\n",
           [](const SimMilford& s) -> const SimHd44780Memory& { return s.memory(); },
           [](const SimMilford& s) { return s.memory().clears(); });
     },
     {"MI420", "Milford Instruments"}, 3000000000, kBlank, "MilfordInstruments: shutting down."},
    {"SimpleLCD",
     [] {
       return serial_module<SimTerminal>(
           std::make_shared<SimTerminal>(4, 20, true), "SimpleLCD", " Size '20x4'\n Model 'vt100'\n",
           [](const SimTerminal& s) -> const SimScreen& { return s.screen(); },
           [](const SimTerminal& s) { return s.erases(); });
     },
     {"SimpleLCD 20x4"}, 0, kBlank, "SimpleLCD: shutting down."},
    {"WincorNixdorf",
     [] {
       return serial_module<SimWincor>(
           std::make_shared<SimWincor>(4, 20), "WincorNixdorf", " Model 'BA66'\n",
           [](const SimWincor& s) -> const SimScreen& { return s.screen(); },
           [](const SimWincor& s) { return s.clears(); });
     },
     {"WincorNixdorf 20x4"}, 0, kBlank, "WincorNixdorf: shutting down."},
};

TEST(SplashAndFarewell, EachDriverGreetsClearsAndSaysGoodbye) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.driver);
    LogCapture log(1);
    Module module = c.make();
    sim_clock::install();  // the start puts the simulated clock at its origin
    ASSERT_EQ(driver_run::start(module.config, 0), 0) << log.joined();
    EXPECT_GE(sim_clock::now_ns() - sim_clock::origin_ns(), c.least_start_ns);
    for (const std::string& text : c.greeting) EXPECT_NE(module.received().find(text), std::string::npos) << text;
    // Cleared before the greeting and after it.
    if (module.clears) {
      EXPECT_EQ(module.clears(), 2);
    }
    driver_run::run_ms(200);
    EXPECT_EQ(module.row(0), c.first_row);
    for (int r = 1; r < 4; ++r) EXPECT_EQ(module.row(r), kBlank) << "row " << r + 1;
    driver_run::stop(0);
    EXPECT_EQ(module.row(2), "      goodbye!      ");
    EXPECT_TRUE(log.contains(c.farewell_log)) << log.joined();
    EXPECT_NE(access(serial_lock_name(module.port.c_str()).c_str(), F_OK), 0) << "the port is still locked";
    stop_request = 0;
  }
}

}  // namespace
