// The fault loop over the drivers' starts: the first, second, third ...
// call through the seams (device, raw port, USB, datagram) fails, one start
// each, until a start makes fewer calls than the one that was to fail. After
// every start that failed nothing may be held: no descriptor, no claimed or
// permitted port, no serial lock file, no USB handle, no timer, no layer
// state. A start may also go on with a failed write (it logs it); then quit
// must work. Each run against a fresh simulated device.
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <set>
#include <strings.h>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/flags.h"
#include "core/timer.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/buses/serial.h"
#include "drivers/generic/layers/text.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/fault.h"
#include "tests/sim/device_redirect.h"
#include "tests/sim/pty_pair.h"
#include "tests/sim/sim_ea232.h"
#include "tests/sim/sim_ledmatrix_peer.h"
#include "tests/sim/sim_sample.h"
#include "tests/sim/sim_beckmann_egle.h"
#include "tests/sim/sim_crystalfontz.h"
#include "tests/sim/sim_cwlinux.h"
#include "tests/sim/sim_gu311.h"
#include "tests/sim/sim_lcdterm.h"
#include "tests/sim/sim_lph7508.h"
#include "tests/sim/sim_m50530.h"
#include "tests/sim/sim_matrixorbital.h"
#include "tests/sim/sim_milford.h"
#include "tests/sim/sim_parport.h"
#include "tests/sim/sim_routerboard.h"
#include "tests/sim/sim_simplelcd.h"
#include "tests/sim/sim_t6963.h"
#include "tests/sim/sim_trefon.h"
#include "tests/sim/sim_bwct.h"
#include "tests/sim/sim_picolcd.h"
#include "tests/sim/sim_usb.h"
#include "tests/sim/sim_usbhub.h"
#include "tests/sim/sim_usblcd.h"
#include "tests/sim/sim_lcd2usb.h"
#include "tests/sim/sim_wincor.h"
#include "tests/unit/hd44780_rig.h"
#include "tests/unit/log_capture.h"
#include "tests/unit/serial_display_env.h"
#include "tests/unit/start_bench.h"
#include "tests/unit/usb_test_support.h"
#include "tests/temp_dir.h"

namespace {

using start_bench::add;
using start_bench::Bench;
using start_bench::ParportScope;

// A module on a pseudo-terminal of its own.
template <typename Module, typename... Args>
Bench serial_bench(const char* driver, const std::string& keys, Args... args) {
  Bench bench;
  Module& module = add<Module>(bench, args...);
  bench.config = serial_env::config(driver, module.port(), keys);
  bench.serial_port = module.port();
  return bench;
}

// A module that talks on a pty the test keeps.
template <typename Module, typename... Args>
Bench pty_bench(const char* driver, const std::string& keys, Args... args) {
  Bench bench;
  PtyPair& pty = add<PtyPair>(bench);
  add<Module>(bench, pty, args...);
  bench.config = serial_env::config(driver, pty.slave_path(), keys);
  bench.serial_port = pty.slave_path();
  return bench;
}

Bench parport_bench(const std::string& config, const std::function<void(Bench&)>& attach) {
  Bench bench;
  add<ParportScope>(bench);
  attach(bench);
  bench.config = config;
  return bench;
}

template <typename Device, typename... Args>
Bench usb_bench(const std::string& keys, Args... args) {
  Bench bench;
  add<sim_usb::Scope>(bench);
  sim_usb::plug(add<Device>(bench, args...));
  bench.config = usb_test::config(keys);
  return bench;
}

struct Case {
  const char* name;
  std::function<Bench()> make;
  // Calls tried at most: a graphic controller's memory clear is thousands
  // of writes alike, after the open and set-up that the first ones reach.
  int most_calls = 20000;
};

const char* const kWidget = "Widget W {\n class 'Text'\n expression 'Hi'\n width 2\n}\n";

std::vector<Case> cases() {
  using hd44780_rig::Bus;
  return {
      {"NULL",
       [] {
         Bench b;
         b.config = "Display 'D'\nDisplay D {\n Driver 'NULL'\n}\n";
         return b;
       }},
      {"HD44780 parport 8 bits",
       [] {
         Bench b;
         add<hd44780_rig::Rig>(b, Bus::kParport8, sim_hd44780::Options{});
         b.config = hd44780_rig::config(Bus::kParport8, "  Size '20x2'\n  Reinit 5\n");
         return b;
       }},
      {"HD44780 i2c",
       [] {
         Bench b;
         add<hd44780_rig::Rig>(b, Bus::kI2c, sim_hd44780::Options{});
         b.config = hd44780_rig::config(Bus::kI2c, "  Size '16x2'\n");
         return b;
       }},
      {"T6963",
       [] {
         return parport_bench("Display 'T'\nDisplay T {\n Driver 'T6963'\n Port '/dev/parport0'\n Size '64x32'\n}\n",
                              [](Bench& b) { add<SimT6963>(b, 6); });
       },
       600},
      {"LPH7508",
       [] {
         return parport_bench("Display 'L'\nDisplay L {\n Driver 'LPH7508'\n Port '/dev/parport0'\n}\n",
                              [](Bench& b) { add<SimLph7508>(b); });
       },
       600},
      {"M50530", [] {
         return parport_bench(
             "Display 'M'\nDisplay M {\n Driver 'M50530'\n Port '/dev/parport0'\n Size '20x2'\n}\n",
             [](Bench&) { sim_m50530::attach(sim_m50530::Wiring{}); });
       }},
      {"Noritake", [] {
         return parport_bench(
             "Display 'N'\nDisplay N {\n Driver 'Noritake'\n Port '/dev/parport0'\n Model 'GU311'\n}\n",
             [](Bench&) { sim_gu311::attach(); });
       }},
      {"Cwlinux", [] { return serial_bench<SimCwlinux>("Cwlinux", " Model 'CW1602'\n", std::string("CW1602")); }},
      {"MilfordInstruments",
       [] { return serial_bench<SimMilford>("MilfordInstruments", " Model 'MI216'\n", 2, 16); }},
      {"WincorNixdorf", [] { return serial_bench<SimWincor>("WincorNixdorf", " Model 'BA63'\n", 2, 20); }},
      {"LCDTerm", [] { return serial_bench<SimLcdTerm>("LCDTerm", " Size '16x2'\n", 2, 16); }},
      {"SimpleLCD", [] { return serial_bench<SimTerminal>("SimpleLCD", " Size '20x2'\n", 2, 20, false); }},
      {"MatrixOrbital", [] { return pty_bench<SimMatrixOrbital>("MatrixOrbital", "", 0x09, 4, 20, 2); }},
      {"Crystalfontz", [] { return pty_bench<SimCrystalfontz>("Crystalfontz", " Model '633'\n", 633); }},
      {"Beckmann+Egle", [] { return pty_bench<SimBeckmannEgle>("Beckmann+Egle", " Model 'MT20x4'\n", false, 4, 20); }},
      {"TREFON", [] { return usb_bench<SimTrefon>("Driver 'TREFON'\nSize '16x2'", 2, 16); }},
      {"BWCT", [] { return usb_bench<SimBwct>("Driver 'BWCT'\nSize '16x2'", 2, 16); }},
      {"picoLCD", [] { return usb_bench<SimPicolcd>("Driver 'picoLCD'\nSize '20x2'", 2, 20); }},
      {"USBLCD", [] { return usb_bench<SimUsblcd>("Driver 'USBLCD'\nSize '16x2'\nPort 'libusb'", 2, 16); }},
      {"USBHUB", [] { return usb_bench<SimUsbhub>("Driver 'USBHUB'", 4); }},
      {"LCD2USB", [] { return usb_bench<SimLcd2usb>("Driver 'LCD2USB'\nSize '16x2'", 2, 16); }},
      {"Sample",
       [] {
         // The serial layer opens "Port" as a path, the parallel layer takes it
         // as a raw base: 0x378 is both, the path played by the pty.
         Bench b;
         add<device_redirect::Scope>(b);
         PtyPair& pty = add<PtyPair>(b);
         device_redirect::add("0x378", pty.slave_path());
         add<sim_parport::Scope>(b, "/dev/parport-unused", 0x378);
         sim_sample::attach(pty, 16, 2);
         b.config = "Display 'S'\nDisplay S {\n Driver 'Sample'\n Port '0x378'\n Size '16x2'\n}\n";
         b.serial_port = "0x378";
         return b;
       }},
      {"EA232graphic",
       [] {
         Bench b;
         PtyPair& pty = add<PtyPair>(b);
         SimEa232& module = add<SimEa232>(b, 1, 120, 32);
         pty.serve([&pty, &module] { module.feed(pty.read_available()); });
         b.config = serial_env::config("EA232graphic", pty.slave_path(), " Model 'GE120-5NV24'\n");
         b.serial_port = pty.slave_path();
         return b;
       }},
      {"LEDMatrix",
       [] {
         Bench b;
         SimLedMatrixPeer& matrix = add<SimLedMatrixPeer>(b, 4711, SimLedMatrixPeer::Reply::kAck);
         b.config = "Display 'M'\nDisplay M {\n Driver 'LEDMatrix'\n IPAddress '" + matrix.peer_address() +
                    "'\n Port 4711\n}\n";
         return b;
       }},
      {"serdisplib",
       [] {
         Bench b;
         TempDir& dir = add<TempDir>(b);
         b.config = "Display 'S'\nDisplay S {\n Driver 'serdisplib'\n Port '" + dir.path() +
                    "/s.png'\n Model 'standin'\n}\n";
         return b;
       }},
      {"RouterBoard",
       [] {
         Bench b;
         add<sim_routerboard::Scope>(b, 20, 2);
         b.config = "Display 'R'\nDisplay R {\n Driver 'RouterBoard'\n Size '20x2'\n}\n";
         return b;
       }},
  };
}

int open_descriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

// What a failed start may not leave behind.
void expect_nothing_held(int descriptors, const Bench& bench) {
  EXPECT_EQ(open_descriptors(), descriptors) << "a descriptor is still open";
  if (!bench.serial_port.empty()) {
    EXPECT_NE(access(serial_lock_name(bench.serial_port.c_str()).c_str(), F_OK), 0) << "the serial lock is held";
  }
  EXPECT_FALSE(sim_parport::claimed()) << "the parallel port is claimed";
  EXPECT_FALSE(sim_parport::permitted()) << "raw port access is granted";
  EXPECT_EQ(sim_usb::open_handles(), 0) << "a USB handle is open";
  EXPECT_EQ(timer_active_count(), 0) << "a timer runs";
  EXPECT_EQ(LROWS, 0) << "the layer keeps its layout";
  EXPECT_EQ(text_layer_display_rows(), 0) << "the text layer keeps its framebuffer";
}

TEST(DriverStartFaults, EveryFailingCallOfEveryStartReleasesWhatItTook) {
  int paths = 0, failed = 0;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const int paths_before = paths;
    for (int nth = 1; nth <= c.most_calls; ++nth) {
      SCOPED_TRACE("failing call " + std::to_string(nth));
      Bench bench = c.make();
      fault::Scope faults;
      fault::wrap_device_io();
      fault::wrap_port_io();
      fault::fail_nth_of_all("", nth, EIO);
      const int descriptors = open_descriptors();
      LogCapture log;
      int status = driver_run::start(bench.config);
      const bool fired = fault::calls_of_all() >= nth;
      ++paths;
      if (status < 0) {
        ++failed;
        EXPECT_FALSE(log.all().empty()) << "a start failed without a word";
        expect_nothing_held(descriptors, bench);
      }
      driver_run::stop();
      stop_request = 0;  // a start that gave up on its writes asked the program to stop
      if (!fired) {
        EXPECT_EQ(status, 0) << log.joined();
        break;
      }
      if (c.most_calls == Case{}.most_calls) {
        ASSERT_LT(nth, c.most_calls) << "the start makes more calls than the loop tries";
      }
    }
    std::printf("  %-24s %5d starts\n", c.name, paths - paths_before);
  }
  std::printf("fault loop: %d starts tried, %d of them failed and released everything\n", paths, failed);
}

// The display section's keys in lookups (fully qualified), without the
// section.
std::set<std::string> section_keys(const std::vector<std::string>& lookups, const std::string& section) {
  std::set<std::string> keys;
  for (const std::string& key : lookups) {
    if (key.size() > section.size() && strncasecmp(key.c_str(), (section + ".").c_str(), section.size() + 1) == 0)
      keys.insert(key.substr(section.size() + 1));
  }
  return keys;
}

// What the configure step of text's driver looks up.
std::set<std::string> configured_keys(const std::string& text, std::string& section) {
  TempDir dir;
  std::vector<std::string> lookups;
  if (config_load(dir.write("c.conf", text).c_str()) < 0) return {};
  section = "Display:" + config_get(nullptr, "Display", "").value_or("");
  std::string driver = config_get(section.c_str(), "Driver", "").value_or("");
  config_watch_lookups(&lookups);
  drv_configure(section.c_str(), driver.c_str());
  config_watch_lookups(nullptr);
  config_exit();
  return section_keys(lookups, section);
}

// A key that a driver reads only after its configure step would be a key
// the check never sees.
TEST(DriverStartFaults, EveryKeyTheStartReadsIsReadByTheConfigureStep) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    std::string section;
    std::set<std::string> configured;
    {
      LogCapture quiet;
      configured = configured_keys(c.make().config, section);
    }
    EXPECT_FALSE(configured.empty()) << "the configure step read nothing";
    // A module on a pseudo-terminal answers from a thread of its own: on a
    // busy machine a start may miss its answer once, so it has three tries.
    std::vector<std::string> lookups;
    int status = -1;
    LogCapture log;
    for (int tries = 0; tries < 3 && status < 0; ++tries) {
      Bench bench = c.make();
      log.clear();
      lookups.clear();
      config_watch_lookups(&lookups);
      status = driver_run::start(bench.config);
      config_watch_lookups(nullptr);
      driver_run::stop();
      stop_request = 0;
    }
    EXPECT_EQ(status, 0) << log.joined();
    for (const std::string& key : section_keys(lookups, section)) {
      if (key == "Driver") continue;  // the program's, read before the driver
      EXPECT_TRUE(configured.count(key) > 0) << "the start reads " << key << " after its configure step";
    }
  }
}

}  // namespace
