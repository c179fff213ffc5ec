// Every shipped example starts its driver on its simulated device and runs
// its layout: the example's own display section, with only the way to the
// device ("Port", "IPAddress") pointed at the simulation. Examples of the
// serial text drivers run in serial_display_examples_test.cpp; Curses needs
// a terminal (its tmux test runs the demo).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>

#include "core/flags.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/pty_pair.h"
#include "tests/sim/sim_beckmann_egle.h"
#include "tests/sim/sim_bwct.h"
#include "tests/sim/sim_crystalfontz.h"
#include "tests/sim/sim_ea232.h"
#include "tests/sim/sim_gu311.h"
#include "tests/sim/sim_hd44780.h"
#include "tests/sim/sim_lcd2usb.h"
#include "tests/sim/sim_ledmatrix_peer.h"
#include "tests/sim/sim_lph7508.h"
#include "tests/sim/sim_m50530.h"
#include "tests/sim/sim_matrixorbital.h"
#include "tests/sim/sim_picolcd.h"
#include "tests/sim/sim_routerboard.h"
#include "tests/sim/sim_t6963.h"
#include "tests/sim/sim_trefon.h"
#include "tests/sim/sim_usb.h"
#include "tests/sim/sim_usbhub.h"
#include "tests/sim/sim_usblcd.h"
#include "tests/temp_dir.h"
#include "tests/unit/hd44780_rig.h"
#include "tests/unit/log_capture.h"
#include "tests/unit/start_bench.h"

namespace {

using start_bench::add;
using start_bench::Bench;
using start_bench::ParportScope;

// Takes every example in the table from its file to a running driver and back to a stopped one.
// example() reads the text, giving an empty string when the file can't be opened, and with_value()
// points one key at the simulation. The on_ helpers and the makers in the table put the simulated
// device and the finished text into a Bench. The test then starts the driver from that text, lets
// it run and stops it, while the Bench stays alive throughout. All cases share the global
// stop_request, so it is cleared around each run.
std::string example(const std::string& name) {
  std::ifstream in(std::string(STATORIUM_SOURCE_DIR) + "/examples/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The example with the value of key (quoted or a number) replaced.
std::string with_value(std::string text, const std::string& key, const std::string& value) {
  // The pattern wants exactly one space between key and value, and only the first match changes;
  // without a match the text comes back unaltered and nothing reports it. The quotes belong to the
  // match, so a text value must bring its own: key Device with value 32 replaces either a bare
  // number or a quoted text.
  return std::regex_replace(text, std::regex("\\b" + key + " ('[^']*'|[0-9]+)"), key + " " + value,
                            std::regex_constants::format_first_only);
}

// The pty goes in first because the module's constructor takes a reference to it. The slave path
// exists only once the pty does, so the config is written last.
template <typename Module, typename... Args>
Bench on_pty(const char* file, Args... args) {
  Bench b;
  PtyPair& pty = add<PtyPair>(b);
  add<Module>(b, pty, args...);
  b.config = with_value(example(file), "Port", "'" + pty.slave_path() + "'");
  return b;
}

// The example text is used unchanged: no key is redirected, the device is found through the
// simulated USB that the scope and plug() set up.
template <typename Device, typename... Args>
Bench on_usb(const char* file, Args... args) {
  Bench b;
  add<sim_usb::Scope>(b);
  sim_usb::plug(add<Device>(b, args...));
  b.config = example(file);
  return b;
}

// attach runs after the ParportScope is in place. It receives the Bench so that it can add a
// device object to it; callbacks that attach through a free function ignore the argument.
Bench on_parport(const char* file, const std::function<void(Bench&)>& attach) {
  Bench b;
  add<ParportScope>(b);
  attach(b);
  b.config = example(file);
  return b;
}

// make is a function rather than a finished Bench, so a case's simulated hardware comes into being
// only when its turn comes and doesn't overlap with that of another case.
struct Case {
  const char* file;
  std::function<Bench()> make;
};

TEST(ExamplesStart, EachExampleStartsOnItsSimulatedDevice) {
  using hd44780_rig::Bus;
  const Case cases[] = {
      {"null.conf", [] { return Bench{}; }},
      {"HD44780.conf",
       [] {
         Bench b;
         add<hd44780_rig::Rig>(b, Bus::kParport8, sim_hd44780::Options{});
         b.config = example("HD44780.conf");
         return b;
       }},
      {"HD44780-i2c.conf",
       [] {
         Bench b;
         add<hd44780_rig::Rig>(b, Bus::kI2c, sim_hd44780::Options{});
         // The inner call replaces Port and the outer one Device. 32 stands without quotes because
         // it is a number.
         b.config = with_value(with_value(example("HD44780-i2c.conf"), "Port", "'/dev/i2c-0'"), "Device", "32");
         return b;
       }},
      {"T6963.conf", [] { return on_parport("T6963.conf", [](Bench& b) { add<SimT6963>(b, 6); }); }},
      {"LPH7508.conf", [] { return on_parport("LPH7508.conf", [](Bench& b) { add<SimLph7508>(b); }); }},
      {"M50530.conf",
       [] { return on_parport("M50530.conf", [](Bench&) { sim_m50530::attach(sim_m50530::Wiring{}); }); }},
      {"Noritake.conf", [] { return on_parport("Noritake.conf", [](Bench&) { sim_gu311::attach(); }); }},
      {"MatrixOrbital.conf", [] { return on_pty<SimMatrixOrbital>("MatrixOrbital.conf", 0x09, 4, 20, 2); }},
      {"Crystalfontz.conf", [] { return on_pty<SimCrystalfontz>("Crystalfontz.conf", 635); }},
      {"Beckmann+Egle.conf", [] { return on_pty<SimBeckmannEgle>("Beckmann+Egle.conf", true, 4, 20); }},
      {"EA232graphic.conf",
       [] {
         Bench b;
         PtyPair& pty = add<PtyPair>(b);
         SimEa232& module = add<SimEa232>(b, 1, 128, 64);
         // This module isn't constructed with the pty, so on_pty() doesn't fit and the bytes are
         // handed over here. The callback holds references to both objects after the maker
         // returns, so they must keep their addresses for as long as the Bench lives.
         pty.serve([&pty, &module] { module.feed(pty.read_available()); });
         b.config = with_value(example("EA232graphic.conf"), "Port", "'" + pty.slave_path() + "'");
         return b;
       }},
      {"TREFON.conf", [] { return on_usb<SimTrefon>("TREFON.conf", 4, 20); }},
      {"BWCT.conf", [] { return on_usb<SimBwct>("BWCT.conf", 2, 16); }},
      {"picoLCD.conf", [] { return on_usb<SimPicolcd>("picoLCD.conf", 2, 20); }},
      {"USBLCD.conf", [] { return on_usb<SimUsblcd>("USBLCD.conf", 2, 20); }},
      {"LCD2USB.conf", [] { return on_usb<SimLcd2usb>("LCD2USB.conf", 4, 20); }},
      {"USBHUB.conf", [] { return on_usb<SimUsbhub>("USBHUB.conf", 4); }},
      {"RouterBoard.conf",
       [] {
         Bench b;
         add<sim_routerboard::Scope>(b, 20, 4);
         b.config = example("RouterBoard.conf");
         return b;
       }},
      {"LEDMatrix.conf",
       [] {
         Bench b;
         SimLedMatrixPeer& matrix = add<SimLedMatrixPeer>(b, 4711, SimLedMatrixPeer::Reply::kAck);
         b.config = with_value(example("LEDMatrix.conf"), "IPAddress", "'" + matrix.peer_address() + "'");
         return b;
       }},
      {"serdisplib.conf",
       [] {
         Bench b;
         TempDir& dir = add<TempDir>(b);
         // The Port value here is a file path inside a temporary directory, so the run needs no
         // device node.
         b.config = with_value(example("serdisplib.conf"), "Port", "'" + dir.path() + "/s.png'");
         return b;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Declared inside the loop, so the simulated device outlives the stop() below and is gone
    // before the next case builds its own.
    Bench bench = c.make();
    // Makers that leave config empty, such as the one for null.conf, get their example unmodified.
    if (bench.config.empty()) bench.config = example(c.file);
    // A request left over from earlier code would otherwise be blamed on this example.
    stop_request = 0;
    LogCapture log;
    ASSERT_EQ(driver_run::start(bench.config), 0) << log.joined();
    driver_run::run_ms(1500);
    EXPECT_EQ(driver_run::stop(), 0);
    // A driver that starts well can still ask the program to end during the run; this catches
    // that, and the reset below keeps one failure from spreading to later tests.
    EXPECT_EQ(stop_request, 0) << log.joined();
    stop_request = 0;
  }
}

}  // namespace
