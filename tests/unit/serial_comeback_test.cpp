// The serial text terminals and the EA232graphic module: the line hangs up
// under a running layout, and the module comes back on another
// pseudo-terminal behind the same link (as an adapter behind its
// /dev/serial/by-id name). Meanwhile the timers keep their rate; then the
// module shows the whole screen and its settings again, and the log has one
// line for the outage and one for the return.
#include <unistd.h>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "core/flags.h"
#include "drivers/generic/buses/serial.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/pty_pair.h"
#include "tests/sim/sim_cwlinux.h"
#include "tests/sim/sim_ea232.h"
#include "tests/sim/sim_lcdterm.h"
#include "tests/sim/sim_milford.h"
#include "tests/sim/sim_simplelcd.h"
#include "tests/sim/sim_wincor.h"
#include "tests/temp_dir.h"
#include "tests/unit/log_capture.h"
#include "tests/unit/plugin_test_support.h"
#include "tests/unit/serial_display_env.h"

namespace {

// The link that stands for /dev/serial/by-id/...: the port of the
// configuration, pointed at whichever pseudo-terminal plays the module now.
class Link {
 public:
  Link() : path_(dir_.path() + "/by-id-link") {}
  void point_at(const std::string& target) const {
    unlink(path_.c_str());
    EXPECT_EQ(symlink(target.c_str(), path_.c_str()), 0);
  }
  // The device went: its link goes too (nothing else may take the old
  // pseudo-terminal's name for the module meanwhile).
  void remove() const { unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  TempDir dir_;
  std::string path_;
};

struct Case {
  const char* driver;
  std::string keys;
  std::function<std::unique_ptr<SimSerialModule>()> make;
  std::function<std::string(const SimSerialModule&, int row)> row;
  std::function<bool(const SimSerialModule&)> settings;  // the start's settings are on the module
};

template <typename Sim>
const Sim& as(const SimSerialModule& m) {
  return static_cast<const Sim&>(m);
}

// Runs the layout around an outage of the module: up, hung up, away for
// five seconds, back on a new pseudo-terminal.
void go_away_and_come_back(const Case& c) {
  Link link;
  LogCapture log{1};
  std::unique_ptr<SimSerialModule> module = c.make();
  link.point_at(module->port());
  std::vector<serial_env::Placed> widgets = {serial_env::text("Hello", "'Hello'", 5, 1, 1),
                                             serial_env::text("Beat", "n = n + 1", 5, 2, 1)};
  std::string conf = "Variables {\n n 0\n}\n" + serial_env::config(c.driver, link.path(), c.keys, widgets);
  ASSERT_EQ(driver_run::start(conf), 0) << log.joined();
  driver_run::run_ms(500);
  ASSERT_EQ(c.row(*module, 0).substr(0, 5), "Hello");

  module->hang_up();
  link.remove();
  driver_run::run_ms(500);
  EXPECT_EQ(log.count_starting("display " + std::string(c.driver) + " gone: "), 1) << log.joined();
  module.reset();
  double beats = evaluate_number("n");
  driver_run::run_ms(5000);
  EXPECT_GE(evaluate_number("n") - beats, 40) << "the heartbeat keeps its rate while the module is away";

  module = c.make();
  link.point_at(module->port());
  driver_run::run_ms(200);  // the link's return starts the next try at once, before the retry due at 7 s
  EXPECT_EQ(log.count_starting("display " + std::string(c.driver) + " is back"), 1) << log.joined();
  EXPECT_EQ(log.count_starting("display "), 2) << log.joined();
  EXPECT_EQ(c.row(*module, 0).substr(0, 5), "Hello");
  EXPECT_NE(c.row(*module, 1).substr(0, 5), std::string(5, ' ')) << "the counter is drawn again";
  EXPECT_TRUE(c.settings(*module));
  EXPECT_EQ(stop_request, 0);
  EXPECT_EQ(driver_run::stop(), 0);
  EXPECT_NE(access(serial_lock_name(link.path().c_str()).c_str(), F_OK), 0);
}

TEST(SerialComeback, TerminalThatGoesAwayComesBack) {
  const Case cases[] = {
      {"Cwlinux", " Model 'CW1602'\n Brightness 5\n", [] { return std::make_unique<SimCwlinux>("CW1602"); },
       [](const SimSerialModule& m, int r) { return as<SimCwlinux>(m).screen().row(r); },
       [](const SimSerialModule& m) { return as<SimCwlinux>(m).brightness() == 5; }},
      {"MilfordInstruments", " Model 'MI216'\n", [] { return std::make_unique<SimMilford>(2, 16); },
       [](const SimSerialModule& m, int r) { return as<SimMilford>(m).memory().row(r); },
       [](const SimSerialModule&) { return true; }},
      {"WincorNixdorf", " Model 'BA63'\n", [] { return std::make_unique<SimWincor>(2, 20); },
       [](const SimSerialModule& m, int r) { return as<SimWincor>(m).screen().row(r); },
       [](const SimSerialModule&) { return true; }},
      {"LCDTerm", " Size '16x2'\n", [] { return std::make_unique<SimLcdTerm>(2, 16); },
       [](const SimSerialModule& m, int r) { return as<SimLcdTerm>(m).memory().row(r); },
       [](const SimSerialModule&) { return true; }},
      {"SimpleLCD", " Size '16x2'\n Model 'vt100'\n", [] { return std::make_unique<SimTerminal>(2, 16, true); },
       [](const SimSerialModule& m, int r) { return as<SimTerminal>(m).screen().row(r); },
       [](const SimSerialModule& m) { return as<SimTerminal>(m).erases() >= 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver);
    go_away_and_come_back(c);
  }
}

// The graphic module: the picture and its contrast come back.
TEST(SerialComeback, GraphicModuleThatGoesAwayComesBack) {
  Link link;
  LogCapture log{1};
  auto pty = std::make_unique<PtyPair>();
  auto module = std::make_unique<SimEa232>(2, 128, 64);
  pty->serve([&] { module->feed(pty->read_available()); });
  link.point_at(pty->slave_path());
  std::string conf =
      "Display 'E'\nLayout 'L'\nDisplay E {\n Driver 'EA232graphic'\n Port '" + link.path() +
      "'\n Model 'GE128-6N9V24'\n Contrast 50\n}\n"
      "Variables {\n n 0\n}\n"
      "Widget T {\n class 'Text'\n expression 'Hi'\n width 2\n update 100\n}\n"
      "Widget Beat {\n class 'Text'\n expression n = n + 1\n width 5\n update 100\n}\n"
      "Layout L {\n Row1.Col1 'T'\n Row3.Col1 'Beat'\n}\n";
  ASSERT_EQ(driver_run::start(conf), 0) << log.joined();
  driver_run::run_ms(300);
  std::string top = module->picture()[0].substr(0, 14);
  ASSERT_EQ(top, ".#...#...#....");

  pty->serve(nullptr);
  pty->hang_up();
  link.remove();
  driver_run::run_ms(500);
  pty.reset();
  module.reset();
  // The counter goes on in the layers; the return shows it.
  driver_run::run_ms(3000);
  EXPECT_EQ(log.count_starting("display EA232graphic gone: "), 1) << log.joined();

  pty = std::make_unique<PtyPair>();
  module = std::make_unique<SimEa232>(2, 128, 64);
  pty->serve([&] { module->feed(pty->read_available()); });
  link.point_at(pty->slave_path());
  driver_run::run_ms(8000);
  EXPECT_EQ(log.count_starting("display EA232graphic is back"), 1) << log.joined();
  EXPECT_EQ(log.count_starting("display "), 2) << log.joined();
  EXPECT_EQ(module->picture()[0].substr(0, 14), top);
  EXPECT_EQ(module->contrasts(), std::vector<int>{50});
  EXPECT_NE(module->picture()[16].substr(0, 30), std::string(30, '.')) << "the counter is drawn again";
  pty->serve(nullptr);
  EXPECT_EQ(driver_run::stop(), 0);
}

}  // namespace
