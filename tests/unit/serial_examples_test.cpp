// The example configurations of the serial displays run as shipped on
// their simulated modules (only the port is the test's pseudo-terminal):
// every key is accepted and the layout fits the screen.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "tests/sim/driver_run.h"
#include "tests/sim/pty_pair.h"
#include "tests/sim/sim_beckmann_egle.h"
#include "tests/sim/sim_crystalfontz.h"
#include "tests/sim/sim_matrixorbital.h"
#include "tests/unit/log_capture.h"

namespace {

// Loads the three shipped example files, points each at a new pty with a matching simulated
// module, and checks the picture and the log after three simulated seconds. example() replaces the
// quoted port, 12 characters with its quotes, and leaves the text unchanged if it is not there.
// That is why the test looks for the pty path before it starts the driver.
std::string example(const std::string& name, const std::string& port) {
  std::ifstream in(std::string(STATORIUM_SOURCE_DIR) + "/examples/" + name);
  std::stringstream text;
  text << in.rdbuf();
  std::string conf = text.str();
  std::size_t at = conf.find("'/dev/ttyS0'");
  if (at != std::string::npos) conf.replace(at, 12, "'" + port + "'");
  return conf;
}

TEST(SerialExamples, RunOnTheirModules) {
  const char* files[] = {"Crystalfontz.conf", "MatrixOrbital.conf", "Beckmann+Egle.conf"};
  for (const char* file : files) {
    PtyPair pty;
    LogCapture log;
    std::string conf = example(file, pty.slave_path());
    ASSERT_NE(conf.find(pty.slave_path()), std::string::npos) << file;
    // Only the pointer belonging to the file is filled below. All three are declared after the
    // pty, so the module goes away before the pty it uses.
    std::unique_ptr<SimCrystalfontz> cf;
    std::unique_ptr<SimMatrixOrbital> mo;
    std::unique_ptr<SimBeckmannEgle> be;
    std::string name = file;
    if (name == "Crystalfontz.conf") cf = std::make_unique<SimCrystalfontz>(pty, 635);
    if (name == "MatrixOrbital.conf") mo = std::make_unique<SimMatrixOrbital>(pty, 0x09, 4, 20, 2);
    if (name == "Beckmann+Egle.conf") be = std::make_unique<SimBeckmannEgle>(pty, true, 4, 20);
    ASSERT_EQ(driver_run::start(conf), 0) << file << "\n" << log.joined();
    driver_run::run_ms(3000);
    // Picks the module that exists; the last branch is taken without a check, so a new file in the
    // list needs its module above.
    std::string row1 = cf ? cf->row(0) : mo ? mo->row(0) : be->row(0);
    std::string row4 = cf ? cf->row(3) : mo ? mo->row(3) : be->row(3);
    EXPECT_EQ(row1.substr(0, 3), "CPU") << file;
    std::string row2 = cf ? cf->row(1) : mo ? mo->row(1) : be->row(1);
    EXPECT_EQ(row2.substr(0, 3), "RAM") << file;
    EXPECT_EQ(row2.back(), 'M') << file;
    EXPECT_EQ(row4[2], ':') << file << " " << row4;
    // An empty log means that no key was rejected and no widget complained during the run.
    EXPECT_TRUE(log.all().empty()) << file << "\n" << log.joined();
    driver_run::stop();
  }
}

}  // namespace
