// The Beckmann+Egle driver against a simulated terminal on a pseudo-
// terminal: the MT and CT escape sequences, the CT's size, identification,
// port probe and its expression functions for ports, PWM and ADC.
#include <gtest/gtest.h>
#include <unistd.h>

#include "drivers/generic/drv.h"
#include "drivers/generic/buses/serial.h"
#include "drivers/generic/layers/text.h"
#include "eval/evaluator.h"
#include "eval/result.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/pty_pair.h"
#include "tests/sim/sim_beckmann_egle.h"
#include "tests/sim/sim_clock.h"
#include "tests/unit/log_capture.h"
#include "tests/unit/plugin_test_support.h"
#include "tests/unit/serial_display_env.h"

namespace {

using serial_env::bytes;

// keys goes inside the Display section right before its closing brace, so each setting in it ends
// with a newline. Layout positions count from 1: Row2 Col4 is row 1, column 3 for the terminal.
// The widget updates every 100 ms, which is why tests run 200 ms before they look at the screen.
std::string config(const PtyPair& pty, const std::string& keys) {
  return "Display 'BE'\nLayout 'L'\n"
         "Display BE {\n Driver 'Beckmann+Egle'\n Port '" +
         pty.slave_path() + "'\n Speed 9600\n" + keys +
         "}\n"
         "Widget Hello {\n class 'Text'\n expression 'Hello'\n width 5\n update 100\n}\n"
         "Layout L {\n Row2 {\n Col4 'Hello'\n }\n}\n";
}


// The terminals are local to the test bodies and are gone when this destructor runs, but pty_ is
// still open, so a driver left running can shut down on it. The lock file of the port must be gone
// afterwards, whether the start succeeded or not.
class BeckmannEgleTest : public ::testing::Test {
 protected:
  BeckmannEgleTest() : log_(1) {}
  ~BeckmannEgleTest() override {
    driver_run::stop();
    EXPECT_NE(access(serial_lock_name(pty_.slave_path().c_str()).c_str(), F_OK), 0);
  }
  PtyPair pty_;
  LogCapture log_;
};

TEST_F(BeckmannEgleTest, MtSelectsItsTypeAndPositionsText) {
  SimBeckmannEgle terminal(pty_, false, 4, 20);
  ASSERT_EQ(driver_run::start(config(pty_, " Model 'MT20x4'\n")), 0) << log_.joined();
  EXPECT_TRUE(terminal.two_stop_bits());
  EXPECT_EQ(terminal.received().substr(0, 10), bytes({0x1B, '&', 's', 5, 0x1B, '&', 'D', 0x1B, '&', '#'}));
  driver_run::run_ms(200);
  EXPECT_EQ(terminal.row(1), "   Hello            ");
  // Drops the start-up and layout bytes, so that the whole of what is received can be compared
  // with one write.
  terminal.clear_received();
  write_text(2, 3, "ab", 2);
  // The MT takes row and column as raw bytes counted from 0, not as decimal digits.
  EXPECT_EQ(terminal.received(), bytes({0x1B, '[', 2, ';', 3, 'H', 'a', 'b'}));
  const unsigned char bitmap[8] = {0xFF, 1, 2, 3, 4, 5, 6, 0x1F};
  terminal.clear_received();
  define_char(2, bitmap);
  // Each of the eight rows follows a byte 1, and 0xFF ends the sequence. The first row, given as
  // 0xFF, is cut to its five dots, 0x1F, and so cannot be mistaken for that end.
  EXPECT_EQ(terminal.received(),
            bytes({0x1B, '&', 'T', 0, 0x50, 1, 0x1F, 1, 1, 1, 2, 1, 3, 1, 4, 1, 5, 1, 6, 1, 0x1F, 0xFF}));
  EXPECT_EQ(terminal.characters[2], bytes({0x1F, 1, 2, 3, 4, 5, 6, 0x1F}));
}

TEST_F(BeckmannEgleTest, CtSizeIdentificationAndPorts) {
  SimBeckmannEgle terminal(pty_, true, 4, 20);
  // Port 2 keeps the simulator's default to show that an empty port is passed over in silence.
  // Type 5 is one the driver does not know: it is logged, and the start still succeeds.
  terminal.port_types[1] = 1;
  terminal.port_types[3] = 5;
  terminal.port_types[4] = 9;
  ASSERT_EQ(driver_run::start(config(pty_, " Model 'CT20x4'\n Size '40x2'\n Contrast 7\n")), 0) << log_.joined();
  EXPECT_FALSE(terminal.two_stop_bits());
  EXPECT_EQ(terminal.received().substr(0, 7), bytes({0x1B, 'K', 'M', ';', 0x1B, '?', 'V'}));
  // Size is written as columns x rows but sent rows first: '40x2' goes out as 2, 40. It also
  // replaces the 20x4 of the model.
  EXPECT_NE(terminal.received().find(bytes({0x1B, 'L', 'A', 2, 40})), std::string::npos);
  EXPECT_EQ(DROWS, 2);
  EXPECT_EQ(DCOLS, 40);
  EXPECT_EQ(terminal.contrast, 7);
  EXPECT_TRUE(log_.contains("Beckmann+Egle: display identified as version 1.2, S/N 3456"));
  EXPECT_TRUE(log_.contains("Beckmann+Egle: display size: 2 rows 40 columns"));
  EXPECT_TRUE(log_.contains("Beckmann+Egle: Port 0: CT 20x4 internal port"));
  EXPECT_TRUE(log_.contains("Beckmann+Egle: Port 1: XM-KEY-2x4-LED"));
  EXPECT_TRUE(log_.contains("Beckmann+Egle: internal error: port 3 unknown type 5"));
  EXPECT_TRUE(log_.contains("Beckmann+Egle: Port 4: XM-IO4-R"));
  EXPECT_FALSE(log_.contains("Port 2"));  // nothing connected: nothing said
  driver_run::run_ms(200);
  EXPECT_EQ(terminal.row(1), "   Hello" + std::string(32, ' '));
  terminal.clear_received();
  write_text(1, 0, "x", 1);
  // The CT counts from 1: row 1, column 0 goes out as 2, 1.
  EXPECT_EQ(terminal.received(), bytes({0x1B, 'L', 'C', 2, 1, 1, 'x'}));
}

TEST_F(BeckmannEgleTest, BadSettingsAndIdentification) {
  struct Case {
    std::string keys;
    int started;
    std::string message;
  };
  // The messages stop at "from " because the name of the configuration source follows. A bad
  // setting refuses the start; an identification that cannot be parsed is only logged.
  const Case cases[] = {
      {"", -1, "Beckmann+Egle: no 'Display:BE.Model' entry from "},
      {" Model 'CT40x4'\n", -1, "Beckmann+Egle: Display:BE.Model 'CT40x4' is unknown from "},
      {" Model 'CT20x4'\n Size '40x0'\n", -1, "Beckmann+Egle: bad Display:BE.Size '40x0' from "},
      {" Model 'CT20x4'\n", 0, "Beckmann+Egle: error parsing display identification <Vx1>"},
  };
  for (const Case& c : cases) {
    SimBeckmannEgle terminal(pty_, true, 4, 20);
    terminal.identification = "Vx1";
    log_.clear();
    EXPECT_EQ(driver_run::start(config(pty_, c.keys)), c.started);
    EXPECT_TRUE(log_.contains(c.message)) << log_.joined();
    // Stops the driver while this pass's terminal still exists and frees the port for the next
    // start.
    driver_run::stop();
  }
}

TEST_F(BeckmannEgleTest, ExpressionFunctions) {
  SimBeckmannEgle terminal(pty_, true, 4, 20);
  terminal.inputs[2] = 0xFD;
  terminal.adc_high = 0x80;
  terminal.adc_low = 0x03;
  ASSERT_EQ(driver_run::start(config(pty_, " Model 'CT20x4'\n")), 0) << log_.joined();
  struct Case {
    const char* expression;
    const char* value;
  };
  // The order matters, as calls without a value read back what an earlier one set. Values are
  // limited: contrast 20 becomes 15, and gpo(9, 300) sets port 7 to 255, which gpo(7) then reads;
  // port -2 becomes 0. Input 0xFD is -3 as a signed byte, and the ADC gives 0x80 * 4 + 3 = 515.
  const Case cases[] = {
      {"LCD::contrast(20)", "15"}, {"LCD::contrast()", "15"}, {"LCD::backlight(3)", "1"}, {"LCD::gpo(9, 300)", "255"},
      {"LCD::gpo(7)", "255"},      {"LCD::gpo(-2, 5)", "5"},  {"LCD::gpi(2)", "-3"},      {"LCD::adc()", "515"},
      {"LCD::pwm(0)", "0"},        {"LCD::pwm(300)", "255"},  {"LCD::pwm()", "255"},      {"LCD::gpo()", ""},
      {"LCD::pwm(1, 2)", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(evaluate_text(c.expression), c.value) << c.expression;
  EXPECT_EQ(terminal.contrast, 15);
  EXPECT_EQ(terminal.backlight, 1);
  EXPECT_EQ(terminal.outputs[7], 255);
  EXPECT_EQ(terminal.outputs[0], 5);
  // Still the value of pwm(300): the call with two parameters changed nothing.
  EXPECT_EQ(terminal.pwm, 255);
  EXPECT_EQ(terminal.pwm_mode, 2);
  EXPECT_TRUE(log_.contains("Beckmann+Egle::gpo(): wrong number of parameters"));
  EXPECT_TRUE(log_.contains("Beckmann+Egle::pwm(): wrong number of parameters"));
}

TEST_F(BeckmannEgleTest, SilentTerminalCostsBoundedWaits) {
  SimBeckmannEgle terminal(pty_, true, 4, 20);
  terminal.silent = true;
  ASSERT_EQ(driver_run::start(config(pty_, " Model 'CT20x4'\n")), 0) << log_.joined();
  // A port that does not answer is logged and the probe goes on to the next one, so all eight are
  // reported and the start succeeds.
  for (int port = 0; port < 8; ++port)
    EXPECT_TRUE(log_.contains("Beckmann+Egle: error fetching type of port " + std::to_string(port)));
  int64_t before = sim_clock::now_ns();
  EXPECT_EQ(evaluate_text("LCD::gpi(2)"), "-1");
  EXPECT_EQ(evaluate_text("LCD::adc()"), "-1");
  // Measured on the simulated clock, so the load of the machine does not count. Each call may take
  // 10 + 10 = 20 ms, with 1 ms to spare.
  EXPECT_LE(sim_clock::now_ns() - before, 2 * 21000000);  // 10 ms and ten 1 ms tries each
  EXPECT_TRUE(log_.contains("Beckmann+Egle: error reading port 2"));
  EXPECT_TRUE(log_.contains("Beckmann+Egle: error reading ADC"));
}

}  // namespace
