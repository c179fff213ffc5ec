// What every serial display shares, run for each family on its simulated
// module: the example configurations work as shipped (only the port is the
// test's pseudo-terminal), and a line that breaks under a running layout
// leads to the give-up and a clean stop, and a start that fails once the
// line is open gives the line back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "core/flags.h"
#include "drivers/generic/buses/serial.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/pty_pair.h"
#include "tests/sim/sim_beckmann_egle.h"
#include "tests/sim/sim_crystalfontz.h"
#include "tests/sim/sim_matrixorbital.h"
#include "tests/temp_dir.h"
#include "tests/unit/log_capture.h"
#include "tests/unit/plugin_test_support.h"

namespace {

// The simulated module of one family: a Crystalfontz 635, a MatrixOrbital
// LK204-25 or a Beckmann+Egle CT20x4.
struct Module {
  // At most one of the three pointers is set. The name must be one of kDrivers, because row()
  // falls through to the Beckmann+Egle pointer without checking it.
  Module(PtyPair& pty, const std::string& driver) {
    if (driver == "Crystalfontz") cf = std::make_unique<SimCrystalfontz>(pty, 635);
    if (driver == "MatrixOrbital") mo = std::make_unique<SimMatrixOrbital>(pty, 0x09, 4, 20, 2);
    if (driver == "Beckmann+Egle") be = std::make_unique<SimBeckmannEgle>(pty, true, 4, 20);
  }
  std::string row(int r) const { return cf ? cf->row(r) : mo ? mo->row(r) : be->row(r); }

  std::unique_ptr<SimCrystalfontz> cf;
  std::unique_ptr<SimMatrixOrbital> mo;
  std::unique_ptr<SimBeckmannEgle> be;
};

// Each name serves as the Driver value, as the name of the example file and as the choice of
// module.
const char* const kDrivers[] = {"Crystalfontz", "MatrixOrbital", "Beckmann+Egle"};

std::string example(const std::string& driver, const std::string& port) {
  std::ifstream in(std::string(STATORIUM_SOURCE_DIR) + "/examples/" + driver + ".conf");
  std::stringstream text;
  text << in.rdbuf();
  std::string conf = text.str();
  // The search includes the quotes, which makes 12 characters to replace. If the port is not found
  // the text stays as it is, and the caller's check for the pty path notices it.
  std::size_t at = conf.find("'/dev/ttyS0'");
  if (at != std::string::npos) conf.replace(at, 12, "'" + port + "'");
  return conf;
}

bool lock_exists(const PtyPair& pty) { return access(serial_lock_name(pty.slave_path().c_str()).c_str(), F_OK) == 0; }

TEST(SerialDisplays, ExamplesRunOnTheirModules) {
  for (const char* driver : kDrivers) {
    // Each driver gets a new pty and log. The module is declared after the pty it is built on, so
    // it is destroyed first.
    PtyPair pty;
    LogCapture log;
    std::string conf = example(driver, pty.slave_path());
    ASSERT_NE(conf.find(pty.slave_path()), std::string::npos) << driver;
    Module module(pty, driver);
    ASSERT_EQ(driver_run::start(conf), 0) << driver << "\n" << log.joined();
    driver_run::run_ms(3000);
    EXPECT_EQ(module.row(0).substr(0, 3), "CPU") << driver;
    EXPECT_EQ(module.row(1).substr(0, 3), "RAM") << driver;
    EXPECT_EQ(module.row(1).back(), 'M') << driver;
    EXPECT_EQ(module.row(3)[2], ':') << driver << " " << module.row(3);
    // Checked before the stop, so it covers the start and the three seconds of running.
    EXPECT_TRUE(log.all().empty()) << driver << "\n" << log.joined();
    driver_run::stop();
    EXPECT_FALSE(lock_exists(pty));
  }
}

std::string model_config(const std::string& driver, const Module& module, const std::string& port,
                         const std::string& keys = "") {
  // The model follows from which simulated module exists, so driver and module always agree.
  std::string model = module.cf ? "635" : module.mo ? "LK204-25" : "CT20x4";
  return "Display 'D'\nLayout 'L'\nDisplay D {\n Driver '" + driver + "'\n Model '" + model + "'\n Port '" + port +
         "'\n" + keys + "}\n";
}

TEST(SerialDisplays, FailedStartRemovesTheLockFile) {
  for (const char* driver : kDrivers) {
    PtyPair pty;
    LogCapture log;
    Module module(pty, driver);
    // The value 9 for Icons is refused only after the port settings are valid, so the start has a
    // line to give back.
    EXPECT_EQ(driver_run::start(model_config(driver, module, pty.slave_path(), " Icons 9\n")), -1) << driver;
    EXPECT_TRUE(log.contains("bad 'Display:D.Icons' value '9' in")) << log.joined();
    EXPECT_FALSE(lock_exists(pty)) << driver;
    driver_run::stop();
  }
}

int contrast(const Module& m) { return m.cf ? m.cf->contrast : m.mo ? m.mo->contrast : m.be->contrast; }
int backlight(const Module& m) { return m.cf ? m.cf->backlight : m.mo ? m.mo->backlight : m.be->backlight; }

// The line hangs up under a running layout and the module comes back on
// another pseudo-terminal behind the same link (as an adapter behind its
// /dev/serial/by-id name): meanwhile the timers keep their rate; then the
// module shows the whole screen and its settings again, and the log has one
// line for the outage and one for the return.
TEST(SerialDisplays, ModuleThatGoesAwayComesBack) {
  for (const char* driver : kDrivers) {
    SCOPED_TRACE(driver);
    TempDir dir;
    std::string link = dir.path() + "/by-id-link";
    auto pty = std::make_unique<PtyPair>();
    ASSERT_EQ(symlink(pty->slave_path().c_str(), link.c_str()), 0);
    LogCapture log;
    auto module = std::make_unique<Module>(*pty, driver);
    std::string conf = model_config(driver, *module, link, " Contrast 7\n Backlight 1\n") +
                       "Variables {\n n 0\n}\n"
                       "Widget Hello {\n class 'Text'\n expression 'Hello'\n width 5\n update 100\n}\n"
                       "Widget Beat {\n class 'Text'\n expression n = n + 1\n width 5\n update 100\n}\n"
                       "Layout L {\n Row1 {\n Col1 'Hello'\n }\n Row2 {\n Col1 'Beat'\n }\n}\n";
    ASSERT_EQ(driver_run::start(conf), 0) << log.joined();
    driver_run::run_ms(500);
    EXPECT_EQ(module->row(0).substr(0, 5), "Hello");

    pty->hang_up();
    unlink(link.c_str());  // the link goes with the device
    driver_run::run_ms(500);
    EXPECT_EQ(log.count_starting("display " + std::string(driver) + " gone: "), 1) << log.joined();
    module.reset();
    pty.reset();
    double beats = evaluate_number("n");
    driver_run::run_ms(5000);
    EXPECT_GE(evaluate_number("n") - beats, 40) << "the heartbeat keeps its rate while the module is away";

    pty = std::make_unique<PtyPair>();
    module = std::make_unique<Module>(*pty, driver);
    ASSERT_EQ(symlink(pty->slave_path().c_str(), link.c_str()), 0);
    driver_run::run_ms(200);  // the link's return starts the next try at once, before the retry due at 7 s
    EXPECT_EQ(log.count_starting("display " + std::string(driver) + " is back"), 1) << log.joined();
    EXPECT_EQ(log.count_starting("display "), 2) << log.joined();
    EXPECT_EQ(module->row(0).substr(0, 5), "Hello");
    EXPECT_NE(module->row(1).substr(0, 5), std::string(5, ' '));
    EXPECT_EQ(contrast(*module), 7);
    EXPECT_EQ(backlight(*module), 1);
    EXPECT_EQ(stop_request, 0);
    EXPECT_EQ(driver_run::stop(), 0);
    EXPECT_NE(access(serial_lock_name(link.c_str()).c_str(), F_OK), 0);
  }
}

}  // namespace
