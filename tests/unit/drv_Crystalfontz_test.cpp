// The Crystalfontz driver against a simulated module on a pseudo-terminal:
// the byte stream and both packet protocols, packets and CRCs on the wire,
// the receive ring's resynchronisation, detection, 1-Wire scan, fans, keys,
// contrast and a module that stops answering.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/flags.h"
#include "drivers/drv_Crystalfontz_ring.h"
#include "drivers/generic/layers/gpio.h"
#include "drivers/generic/layers/keypad.h"
#include "drivers/generic/buses/serial.h"
#include "drivers/generic/layers/text.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/pty_pair.h"
#include "tests/sim/sim_clock.h"
#include "tests/sim/sim_crystalfontz.h"
#include "tests/unit/log_capture.h"
#include "tests/unit/plugin_test_support.h"
#include "tests/unit/serial_display_env.h"
#include "widgets/widget_keypad.h"

namespace {

using serial_env::bytes;

// A packet as the module sends it: type and code in the first byte.
std::string module_packet(int first, const std::string& data) {
  std::string packet = bytes({first, static_cast<int>(data.size())}) + data;
  uint16_t crc = cf_crc(reinterpret_cast<const unsigned char*>(packet.data()), packet.size());
  return packet + bytes({crc & 0xFF, crc >> 8});
}

// A display section for the pty, a two-line layout and room for more.
std::string config(const PtyPair& pty, const std::string& keys, const std::string& more = "") {
  return "Display 'CF'\nLayout 'L'\n"
         "Display CF {\n Driver 'Crystalfontz'\n Port '" +
         pty.slave_path() + "'\n Speed 115200\n" + keys +
         "}\n"
         "Widget Hello {\n class 'Text'\n expression 'Hello'\n width 5\n update 100\n}\n"
         "Widget World {\n class 'Text'\n expression 'World'\n width 5\n update 100\n}\n" +
         more + "Layout L {\n Row1 {\n Col1 'Hello'\n }\n Row2 {\n Col3 'World'\n }\n}\n";
}

class CrystalfontzTest : public ::testing::Test {
 protected:
  CrystalfontzTest() : log_(2) { stop_request = 0; }
  ~CrystalfontzTest() override {
    driver_run::stop();
    EXPECT_NE(access(serial_lock_name(pty_.slave_path().c_str()).c_str(), F_OK), 0);
    stop_request = 0;
  }
  PtyPair pty_;
  LogCapture log_;
};

TEST(CrystalfontzPacket, CommandBytesAndCrc) {
  const unsigned char check[] = "123456789";
  EXPECT_EQ(cf_crc(check, 9), 0x906E);
  const std::string identify = cf_packet(1, nullptr, 0);
  uint16_t crc = cf_crc(reinterpret_cast<const unsigned char*>("\x01\x00"), 2);
  EXPECT_EQ(identify, bytes({0x01, 0x00, crc & 0xFF, crc >> 8}));
}

// Packets from the module, cut and spoiled in the ways a line does.
TEST(CrystalfontzRing, DropsGarbageAndResynchronises) {
  const std::string key = module_packet(0x80, bytes({5}));
  std::string bad_crc = key;
  bad_crc[4] = static_cast<char>(bad_crc[4] ^ 1);
  // Length 17 with a matching CRC is still refused.
  const std::string long_packet = module_packet(0x80, std::string(17, 'x'));

  struct Case {
    std::string garbage;
    int dropped;
  };
  const Case cases[] = {{"", 0}, {bytes({0x00}), 1}, {bad_crc, 5}, {long_packet, 21}, {bytes({0x41, 2, 7}), 3}};
  for (const Case& c : cases) {
    LogCapture log(2);
    CfRing ring;
    std::string line = c.garbage + key;
    // Split after the first byte of the good packet: nothing complete yet.
    std::size_t cut = c.garbage.size() + 1;
    cf_ring_push(ring, reinterpret_cast<const unsigned char*>(line.data()), static_cast<int>(cut));
    CfPacket packet;
    EXPECT_FALSE(cf_ring_take(ring, packet));
    cf_ring_push(ring, reinterpret_cast<const unsigned char*>(line.data() + cut), static_cast<int>(line.size() - cut));
    ASSERT_TRUE(cf_ring_take(ring, packet)) << c.dropped;
    EXPECT_EQ(packet.type, 2);
    EXPECT_EQ(packet.code, 0);
    EXPECT_EQ(packet.size, 1);
    EXPECT_EQ(packet.data[0], 5);
    EXPECT_EQ(cf_ring_used(ring), 0);
    EXPECT_EQ(static_cast<int>(log.all().size()), c.dropped) << log.joined();
    if (c.dropped > 0) {
      char first[64];
      std::snprintf(first, sizeof first, "drv_Crystalfontz: dropping garbage byte %02x",
                    static_cast<unsigned char>(c.garbage[0]));
      EXPECT_EQ(log.all()[0], first);
    }
  }
}

TEST(CrystalfontzRing, NeverHoldsMoreThanItsRoom) {
  CfRing ring;
  std::string flood(400, '\x80');
  EXPECT_EQ(cf_ring_push(ring, reinterpret_cast<const unsigned char*>(flood.data()), 400), kCfRingSize - 1);
  EXPECT_EQ(cf_ring_free(ring), 0);
}

TEST_F(CrystalfontzTest, DetectsA633AndShowsTheLayout) {
  SimCrystalfontz module(pty_, 633);
  ASSERT_EQ(driver_run::start(config(pty_, "")), 0) << log_.joined();
  driver_run::run_ms(300);
  EXPECT_TRUE(log_.contains("Crystalfontz: display type 'CFA633', hardware version 1.5, firmware version k1.9"));
  EXPECT_EQ(module.screen(), "Hello           \n  World         ");
  // The first bytes on the line: command 1 without data and its CRC.
  EXPECT_EQ(module.received().substr(0, 4), cf_packet(1, nullptr, 0));
  EXPECT_EQ(module.count(12), 1);
  EXPECT_EQ(module.commands()[3].code, 16);
  EXPECT_EQ(module.commands()[3].data, bytes({0x0F}));  // fan reports on
  // The whole scan of the 1-Wire bus, then no sensor to report.
  EXPECT_EQ(module.count(18), 32);
  EXPECT_EQ(module.last(19), bytes({0, 0, 0, 0}));
  EXPECT_EQ(module.bad_crcs, 0);
}

TEST_F(CrystalfontzTest, ModelMismatchAndFailedDetection) {
  struct Case {
    int module;
    std::string keys;
    bool silent;
    std::string message;
  };
  const Case cases[] = {
      {635, " Model '633'\n", false, "Crystalfontz: Display:CF.Model '633' from "},
      {633, " Model '999'\n", false, "Crystalfontz: Display:CF.Model '999' is unknown from "},
      {633, "", true, "Crystalfontz: auto-detection failed, please specify a 'Display:CF.Model' entry in "},
  };
  for (const Case& c : cases) {
    SimCrystalfontz module(pty_, c.module);
    module.silent = c.silent;
    log_.clear();
    EXPECT_EQ(driver_run::start(config(pty_, c.keys)), -1);
    EXPECT_TRUE(log_.contains(c.message)) << log_.joined();
    EXPECT_EQ(log_.contains("does not match detected model '635'"), c.module == 635);
    EXPECT_EQ(log_.contains("Crystalfontz: display detection failed!"), c.silent);
    driver_run::stop();
  }
}

TEST_F(CrystalfontzTest, ByteStreamModelSkipsDetection) {
  SimCrystalfontz module(pty_, 634);
  ASSERT_EQ(driver_run::start(config(pty_, " Model '634'\n Contrast 80\n Backlight 60\n")), 0) << log_.joined();
  driver_run::run_ms(200);
  EXPECT_EQ(module.received().substr(0, 8), bytes({12, 4, 20, 24, 15, 80, 14, 60}));
  EXPECT_EQ(module.screen(),
            "Hello               \n  World             \n"
            "                    \n                    ");
  EXPECT_NE(module.received().find(bytes({17, 2, 1}) + "World"), std::string::npos);
  EXPECT_EQ(module.contrast, 80);
  EXPECT_EQ(module.backlight, 60);
}

TEST_F(CrystalfontzTest, ContrastPerProtocol) {
  struct Case {
    int model;
    int sent;
  };
  for (const Case& c : {Case{633, 50}, Case{635, 80}, Case{631, 80}, Case{626, 80}, Case{635, 254}, Case{631, 255}}) {
    SimCrystalfontz module(pty_, c.model);
    int wanted = c.sent >= 254 ? 255 : 80;
    std::string keys = " Model '" + std::to_string(c.model) + "'\n Contrast " + std::to_string(wanted) + "\n";
    ASSERT_EQ(driver_run::start(config(pty_, keys)), 0) << log_.joined();
    EXPECT_EQ(module.contrast, c.sent) << c.model;
    driver_run::stop();
  }
}

TEST_F(CrystalfontzTest, LineBufferCutsAtTheEdge) {
  SimCrystalfontz module(pty_, 633);
  ASSERT_EQ(driver_run::start(config(pty_, " Model '633'\n")), 0) << log_.joined();
  driver_run::run_ms(200);
  module.clear_received();
  write_text(0, 14, "abcde", 5);
  ASSERT_EQ(module.commands().size(), 1u);
  EXPECT_EQ(module.commands()[0].code, 7);
  EXPECT_EQ(module.commands()[0].data, "Hello         ab");
  log_.clear();
  write_text(2, 0, "x", 1);
  EXPECT_TRUE(log_.contains("Crystalfontz: internal error: write outside linebuffer bounds!"));
}

TEST_F(CrystalfontzTest, FanReportsAndOneWireSensors) {
  SimCrystalfontz module(pty_, 633);
  module.one_wire[2] = {0x28, 1, 2, 3, 4, 5, 6, 7};
  module.one_wire[5] = {0x10, 0, 0, 0, 0, 0, 0, 9};
  ASSERT_EQ(driver_run::start(config(pty_, " Model '633'\n")), 0) << log_.joined();
  EXPECT_TRUE(log_.contains("Crystalfontz: 1-Wire device #2: DS18B20 temperature sensor found at 0x2801020304050607"));
  EXPECT_TRUE(log_.contains("Crystalfontz: 1-Wire device #5: unknown device found at 0x1000000000000009"));
  EXPECT_EQ(module.last(19), bytes({0x04, 0, 0, 0}));

  struct Case {
    int cycles, ticks, rpm;
  };
  for (const Case& c : {Case{255, 100, -1}, Case{3, 100, 0}, Case{10, 1000, 193846}, Case{9, 0, 0}}) {
    module.report_fan(1, c.cycles, c.ticks);
    driver_run::run_ms(100);
    EXPECT_EQ(get_gpi(1), c.rpm) << c.cycles;
  }
  log_.clear();
  module.report_temperature(2, 0x0191, 0);
  module.report_fan(7, 10, 100);  // no such fan
  driver_run::run_ms(100);
  EXPECT_TRUE(log_.contains("Crystalfontz: 1-Wire device #2: CRC error"));
  EXPECT_TRUE(log_.contains("Crystalfontz: bad fan report fan=7 size=4"));
  // Output 3 is the power of fan 4.
  set_gpo(3, 150);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(module.fan_power), 4), bytes({0, 0, 0, 100}));
}

TEST_F(CrystalfontzTest, AnswersSpoiledOnTheLine) {
  SimCrystalfontz module(pty_, 635);
  ASSERT_EQ(driver_run::start(config(pty_, " Model '635'\n")), 0) << log_.joined();
  driver_run::run_ms(200);
  EXPECT_EQ(module.screen(),
            "Hello               \n  World             \n"
            "                    \n                    ");
  // A bad CRC comes last: the bytes it leaves behind can swallow the next
  // answer until the ring has found its way back.
  struct Case {
    int garbage;
    bool bad_crc, split;
    bool answered;
  };
  for (const Case& c : {Case{0x00, false, false, true}, Case{-1, false, true, true}, Case{0xC7, false, true, true},
                        Case{-1, true, false, false}}) {
    module.garbage_next = c.garbage;
    module.bad_crc_next = c.bad_crc;
    module.split_next = c.split;
    log_.clear();
    int64_t before = sim_clock::now_ns();
    write_text(3, 0, "abc", 3);
    EXPECT_EQ(log_.contains("Crystalfontz: timeout waiting for response to cmd 0x1f"), !c.answered) << log_.joined();
    EXPECT_EQ(sim_clock::now_ns() - before >= 250000000, !c.answered);
    EXPECT_EQ(log_.contains("dropping garbage byte"), c.garbage >= 0 || c.bad_crc);
  }
  EXPECT_EQ(module.row(3).substr(0, 3), "abc");
  EXPECT_EQ(module.bad_crcs, 0);
}

TEST_F(CrystalfontzTest, KeyReportArrivesWholeOverTwoTimerRuns) {
  SimCrystalfontz module(pty_, 635);
  ASSERT_EQ(driver_run::start(config(pty_, " Model '635'\n")), 0) << log_.joined();
  driver_run::run_ms(200);  // the layout is drawn: no answers come between the halves
  const std::string report = module_packet(0x80, bytes({3}));
  module.send_raw(report.substr(0, 2));
  driver_run::run_ms(100);
  EXPECT_FALSE(log_.contains("Key Activity"));
  module.send_raw(report.substr(2));
  driver_run::run_ms(100);
  EXPECT_TRUE(log_.contains("drv_Crystalfontz: Key Activity: 3")) << log_.joined();
}

// Every key of the packet models, pressed and released, with the codes the
// module sends; each key report runs the keypad widget bound to it.
TEST_F(CrystalfontzTest, KeyCodesOfThePacketModels) {
  struct Key {
    SimCrystalfontz::Key key;
    int value;
  };
  const std::vector<Key> six = {{SimCrystalfontz::kUp, WIDGET_KEY_UP},         {SimCrystalfontz::kDown, WIDGET_KEY_DOWN},
                                {SimCrystalfontz::kLeft, WIDGET_KEY_LEFT},     {SimCrystalfontz::kRight, WIDGET_KEY_RIGHT},
                                {SimCrystalfontz::kEnter, WIDGET_KEY_CONFIRM}, {SimCrystalfontz::kExit, WIDGET_KEY_CANCEL}};
  const std::vector<Key> four = {{SimCrystalfontz::kUpLeft, WIDGET_KEY_UP},
                                 {SimCrystalfontz::kUpRight, WIDGET_KEY_CANCEL},
                                 {SimCrystalfontz::kLowLeft, WIDGET_KEY_DOWN},
                                 {SimCrystalfontz::kLowRight, WIDGET_KEY_CONFIRM}};
  const std::string keypad =
      "Variables {\n hits 0\n}\n"
      "Widget K {\n class 'Keypad'\n position 'cancel'\n state 'released'\n expression hits = hits + 1\n}\n";
  for (int model : {633, 635, 631}) {
    SCOPED_TRACE(model);
    SimCrystalfontz module(pty_, model);
    std::string conf = config(pty_, " Model '" + std::to_string(model) + "'\n", keypad);
    conf.replace(conf.find("Layout L {\n"), 11, "Layout L {\n Keypad1 'K'\n");
    ASSERT_EQ(driver_run::start(conf), 0) << log_.joined();
    ASSERT_NE(translate_key, nullptr);
    for (const Key& k : model == 631 ? four : six) {
      for (bool pressed : {true, false}) {
        int expected = k.value | (pressed ? WIDGET_KEY_PRESSED : WIDGET_KEY_RELEASED);
        EXPECT_EQ(translate_key(SimCrystalfontz::key_code(k.key, pressed)), expected)
            << "key " << static_cast<int>(k.key) << (pressed ? " press" : " release");
      }
    }
    EXPECT_EQ(translate_key(21), WIDGET_KEY_RELEASED);  // no such key
    log_.clear();
    module.release(model == 631 ? SimCrystalfontz::kUpRight : SimCrystalfontz::kExit);
    driver_run::run_ms(200);
    EXPECT_TRUE(log_.contains(model == 631 ? "drv_Crystalfontz: Key Activity: 18" : "drv_Crystalfontz: Key Activity: 12"))
        << log_.joined();
    EXPECT_EQ(evaluate_number("hits"), 1);
    driver_run::stop();
  }
}

// A 635 that never answers (its return line broken) costs two response
// times, then is written without waiting: it shows the layout, the
// heartbeat of a timer keeps its rate, the log says so once and it is not
// taken for gone.
TEST_F(CrystalfontzTest, SilentModuleIsStillWritten) {
  SimCrystalfontz module(pty_, 635);
  module.silent = true;
  sim_clock::install();  // the start puts the simulated clock at its origin
  int64_t before = sim_clock::now_ns();
  std::string beat = "Variables {\n beats 0\n}\nWidget Beat {\n class 'Text'\n expression beats = beats + 1\n width 4\n"
                     " update 100\n}\n";
  std::string conf = config(pty_, " Model '635'\n", beat);
  conf.replace(conf.find("Col1 'Hello'"), 12, "Col1 'Hello'\n  Col10 'Beat'");
  ASSERT_EQ(driver_run::start(conf), 0) << log_.joined();
  EXPECT_TRUE(log_.contains("Crystalfontz: display detection failed!"));
  const char* deaf = "Crystalfontz: the module does not answer; sending to it without waiting for answers";
  EXPECT_TRUE(log_.contains(deaf)) << log_.joined();
  int64_t spent_ms = (sim_clock::now_ns() - before) / 1000000;
  EXPECT_LE(spent_ms, 350 + 2 * 260 + 100);
  std::size_t lines = log_.all().size();
  driver_run::run_ms(10000);
  EXPECT_LE(log_.all().size(), lines + 2) << log_.joined();
  EXPECT_GE(evaluate_number("beats"), 80);
  EXPECT_EQ(module.row(0).substr(0, 5), "Hello");
  EXPECT_GE(std::atoi(module.row(0).substr(9, 4).c_str()), 80) << module.row(0);  // the heartbeat on the glass
  EXPECT_EQ(module.row(1).substr(0, 7), "  World");
  EXPECT_FALSE(log_.contains("gone")) << log_.joined();
  EXPECT_GE(module.count(0), 5) << "asked whether it answers again";
}

// A 633 that falls silent under a running layout is written on; when it
// answers again (after losing its power), it gets the screen, its
// characters, settings and the sensors' reports again.
TEST_F(CrystalfontzTest, ModuleThatFallsSilentAnswersAgain) {
  SimCrystalfontz module(pty_, 633);
  module.one_wire[3] = {0x28, 1, 2, 3, 4, 5, 6, 7};
  std::string beat = "Variables {\n beats 0\n}\nWidget Beat {\n class 'Text'\n expression beats = beats + 1\n width 4\n"
                     " update 100\n}\n";
  std::string conf = config(pty_, " Model '633'\n Contrast 30\n", beat);
  conf.replace(conf.find("Col1 'Hello'"), 12, "Col1 'Hello'\n  Col10 'Beat'");
  ASSERT_EQ(driver_run::start(conf), 0) << log_.joined();
  driver_run::run_ms(300);
  module.silent = true;
  driver_run::run_ms(1000);
  EXPECT_TRUE(log_.contains("Crystalfontz: the module does not answer; sending to it without waiting for answers"))
      << log_.joined();
  std::string shown = module.row(0);
  driver_run::run_ms(500);
  EXPECT_NE(module.row(0), shown) << "the heartbeat still reaches the module";
  module.lose_power();
  module.silent = false;
  module.clear_received();
  driver_run::run_ms(3000);
  EXPECT_TRUE(log_.contains("Crystalfontz: the module answers again; sending everything again")) << log_.joined();
  EXPECT_EQ(module.row(0).substr(0, 5), "Hello");
  EXPECT_EQ(module.row(1), "  World         ");
  EXPECT_EQ(module.contrast, 30);
  EXPECT_EQ(module.last(19), bytes({8, 0, 0, 0})) << "the temperature reports of sensor 3 again";
  EXPECT_EQ(module.count(18), 0) << "no new 1-Wire scan";
  EXPECT_FALSE(log_.contains("gone")) << log_.joined();
}

// A stop signal that arrives during the start (held for the main loop)
// ends the scan of a silent 1-Wire bus instead of waiting for every device.
TEST_F(CrystalfontzTest, HeldStopSignalEndsTheOneWireScan) {
  SimCrystalfontz module(pty_, 633);
  module.one_wire_silent = true;
  sim_clock::install();
  sigset_t term, old;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigprocmask(SIG_BLOCK, &term, &old);
  raise(SIGTERM);
  int64_t before = sim_clock::now_ns();
  int started = driver_run::start(config(pty_, " Model '633'\n"));
  int64_t spent_ms = (sim_clock::now_ns() - before) / 1000000;
  timespec none{};
  sigtimedwait(&term, nullptr, &none);  // the signal is the test's, not the runner's
  sigprocmask(SIG_SETMASK, &old, nullptr);
  ASSERT_EQ(started, 0) << log_.joined();
  EXPECT_TRUE(log_.contains("Crystalfontz: 1-Wire scan stopped by signal 15 at device #0")) << log_.joined();
  EXPECT_FALSE(log_.contains("1-Wire device #0 detection timed out"));
  std::printf("start of a CF633 with a silent 1-Wire bus and a stop signal waiting: %lld ms of simulated time\n",
              static_cast<long long>(spent_ms));
  EXPECT_LT(spent_ms, 32 * 310);  // the scan alone would take that
}

}  // namespace
