// Every shipped example of a serial character display starts its driver
// and runs its layout without a single error, on a simulated module put on
// the example's "Port".
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>

#include "core/flags.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/sim_cwlinux.h"
#include "tests/sim/sim_lcdterm.h"
#include "tests/sim/sim_milford.h"
#include "tests/sim/sim_simplelcd.h"
#include "tests/sim/sim_wincor.h"
#include "tests/unit/log_capture.h"

namespace {

// Starts each shipped example on a matching simulated module, runs it for three simulated seconds
// and expects an empty log and the first widget's text on the line. example() finds the source
// root by cutting this file's own path at /tests/unit/, and a file it cannot open yields an empty
// text. The port in that text is then replaced by the module's port before the driver starts.
std::string example(const std::string& name) {
  std::string here = __FILE__;
  std::string root = here.substr(0, here.rfind("/tests/unit/"));
  std::ifstream in(root + "/examples/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SerialDisplayExamples, StartAndRunWithoutErrors) {
  struct Case {
    const char* file;
    // A factory, so that a module comes into being only when its case is run.
    std::function<std::unique_ptr<SimSerialModule>()> module;
    std::string cpu;  // how the first widget's prefix goes over the line
  };
  const Case cases[] = {
      {"Cwlinux.conf", [] { return std::make_unique<SimCwlinux>("CW12232"); }, "CPU"},
      {"MilfordInstruments.conf", [] { return std::make_unique<SimMilford>(4, 20); }, "CPU"},
      {"WincorNixdorf.conf", [] { return std::make_unique<SimWincor>(2, 20); }, "CPU"},
      {"LCDTerm.conf", [] { return std::make_unique<SimLcdTerm>(4, 20); }, "\x14" "C\x14" "P\x14" "U"},
      {"SimpleLCD.conf", [] { return std::make_unique<SimTerminal>(4, 20, true); }, "CPU"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string text = example(c.file);
    // Also catches an unreadable example, whose empty text has no port line.
    ASSERT_NE(text.find("Port '/dev/tty"), std::string::npos);
    std::unique_ptr<SimSerialModule> module = c.module();
    text = std::regex_replace(text, std::regex("Port '[^']*'"), "Port '" + module->port() + "'");
    LogCapture errors;
    ASSERT_EQ(driver_run::start(text), 0) << errors.joined();
    driver_run::run_ms(3000);
    // Stopping comes before the log check, so errors during the stop count too.
    EXPECT_EQ(driver_run::stop(), 0);
    EXPECT_EQ(errors.joined(), "");
    EXPECT_NE(module->received().find(c.cpu), std::string::npos);
    EXPECT_EQ(stop_request, 0);
  }
}

}  // namespace
