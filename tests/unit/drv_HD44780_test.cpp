// The HD44780 driver against simulated controllers: what the display shows
// after a layout ran, on every geometry and bus, with the timing rules of
// the controller kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/generic/layers/gpio.h"
#include "eval/evaluator.h"
#include "eval/result.h"
#include "hd44780_rig.h"
#include "log_capture.h"
#include "tests/sim/sim_clock.h"

namespace {

using hd44780_rig::Bus;
using hd44780_rig::config;
using hd44780_rig::Rig;
using hd44780_rig::text_widget;

// Each pair is (columns, rows), in controller order, so {{40, 2}, {40, 2}} gives both controllers
// 40 columns and two rows. The index is unchecked: sizes needs at least as many pairs as
// controllers.
sim_hd44780::Options geometry(int controllers, std::vector<std::pair<int, int>> sizes) {
  sim_hd44780::Options o;
  o.controllers = controllers;
  for (int n = 0; n < controllers; ++n) {
    o.cols[n] = sizes[n].first;
    o.rows[n] = sizes[n].second;
  }
  return o;
}

// Every case configures all three widgets, and its layout picks by name the ones it places.
const std::string kWidgets = text_widget("A", "Hello") + text_widget("B", "world") + text_widget("C", "0123456789AB");

// Each case describes the same display twice, as configuration keys for the driver and as options
// for the simulator. The two must agree, or the text lands in the wrong cells.
TEST(Hd44780, TextOnEveryGeometry) {
  struct Case {
    const char* name;
    Bus bus;
    std::string keys;
    sim_hd44780::Options options;
    std::string layout;
    // One string per row, padded with blanks to the full width. With several controllers their
    // rows follow one another: with three of two rows each, Row5 is the first row of the third.
    std::vector<std::string> picture;
  };
  sim_hd44780::Options hd66712 = geometry(1, {{20, 4}});
  hd66712.hd66712 = true;
  sim_hd44780::Options split_20x1 = geometry(1, {{20, 1}});
  split_20x1.split_20x1 = true;
  // Columns in a layout count from 1, so 'B' at Col16 leaves 15 blanks and "world" fills cells 16
  // to 20. The twelve characters of 'C' are placed to cross the middle of a one-row display: from
  // Col5 on 20x1 they cover columns 5 to 16.
  const Case cases[] = {
      {"20x4 on 8 bits", Bus::kParport8, "  Size '20x4'\n", geometry(1, {{20, 4}}),
       "Row1 {\n Col1 'A'\n }\nRow4 {\n Col16 'B'\n }\n",
       {"Hello               ", "                    ", "                    ", "               world"}},
      {"20x4 on 4 bits", Bus::kParport4, "  Size '20x4'\n", geometry(1, {{20, 4}}),
       "Row2 {\n Col3 'A'\n }\nRow3 {\n Col9 'C'\n }\n",
       {"                    ", "  Hello             ", "        0123456789AB", "                    "}},
      {"20x4 on I2C", Bus::kI2c, "  Size '20x4'\n", geometry(1, {{20, 4}}),
       "Row1 {\n Col1 'A'\n }\nRow4 {\n Col16 'B'\n }\n",
       {"Hello               ", "                    ", "                    ", "               world"}},
      {"16x1 right half", Bus::kParport8, "  Size '16x1'\n", geometry(1, {{16, 1}}), "Row1 {\n Col11 'A'\n }\n",
       {"          Hello "}},
      {"16x1 across the middle", Bus::kParport8, "  Size '16x1'\n", geometry(1, {{16, 1}}),
       "Row1 {\n Col3 'C'\n }\n", {"  0123456789AB  "}},
      {"16x4", Bus::kParport8, "  Size '16x4'\n", geometry(1, {{16, 4}}),
       "Row3 {\n Col1 'A'\n }\nRow4 {\n Col12 'B'\n }\n",
       {"                ", "                ", "Hello           ", "           world"}},
      {"10x4", Bus::kParport8, "  Size '10x4'\n", geometry(1, {{10, 4}}),
       "Row3 {\n Col1 'A'\n }\nRow4 {\n Col6 'B'\n }\n", {"          ", "          ", "Hello     ", "     world"}},
      {"20x1 linear", Bus::kParport8, "  Size '20x1'\n", geometry(1, {{20, 1}}), "Row1 {\n Col5 'C'\n }\n",
       {"    0123456789AB    "}},
      {"20x1 split", Bus::kParport8, "  Size '20x1'\n  Split20x1 1\n", split_20x1,
       "Row1 {\n Col5 'C'\n }\n", {"    0123456789AB    "}},
      {"20x1 split, right half", Bus::kParport4, "  Size '20x1'\n  Split20x1 1\n", split_20x1,
       "Row1 {\n Col14 'A'\n }\n", {"             Hello  "}},
      {"HD66712 four lines", Bus::kParport8, "  Model 'HD66712'\n  Size '20x4'\n", hd66712,
       "Row4 {\n Col1 'A'\n }\nRow2 {\n Col1 'B'\n }\n",
       {"                    ", "world               ", "                    ", "Hello               "}},
      {"two controllers share a size", Bus::kParport8,
       "  Controllers 2\n  Size '40x4'\n  Wire.ENABLE2 'INIT'\n", geometry(2, {{40, 2}, {40, 2}}),
       "Row3 {\n Col1 'A'\n }\nRow4 {\n Col36 'B'\n }\n",
       {std::string(40, ' '), std::string(40, ' '), "Hello" + std::string(35, ' '), std::string(35, ' ') + "world"}},
      {"three sized controllers", Bus::kParport8,
       "  Controllers 3\n  Size1 '20x2'\n  Size2 '20x2'\n  Size3 '20x2'\n  Wire.ENABLE2 'INIT'\n"
       "  Wire.ENABLE3 'SLCTIN'\n",
       geometry(3, {{20, 2}, {20, 2}, {20, 2}}), "Row5 {\n Col1 'A'\n }\nRow2 {\n Col16 'B'\n }\n",
       {std::string(20, ' '), "               world", std::string(20, ' '), std::string(20, ' '),
        "Hello               ", std::string(20, ' ')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_hd44780::Wiring wiring = hd44780_rig::default_wiring(c.bus);
    // On 8 bits this is the INIT control line, which has to match Wire.ENABLE2 in the keys of the
    // cases with several controllers. The 4-bit cases here have one controller.
    wiring.enable[1] = c.bus == Bus::kParport8 ? 0x04 : 0x80;
    // The SLCTIN control line, matching Wire.ENABLE3 in the case with three controllers.
    wiring.enable[2] = 0x08;
    Rig rig(c.bus, c.options, wiring);
    LogCapture log;
    ASSERT_EQ(driver_run::start(config(c.bus, c.keys, kWidgets, c.layout)), 0) << log.joined();
    driver_run::run_ms(300);
    EXPECT_EQ(sim_hd44780::picture(), c.picture);
    // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
    // violations themselves.
    EXPECT_EQ(hd44780_rig::violations(), std::vector<std::string>{});
  }
}

}  // namespace

namespace {

// The code of the user-defined character whose rows are glyph, or -1.
int code_of(const std::vector<uint8_t>& glyph) {
  // Looks only at controller 0 and returns the lowest code if two characters hold the same rows.
  for (int code = 0; code < 8; ++code)
    if (sim_hd44780::glyph(0, code) == glyph) return code;
  return -1;
}

TEST(Hd44780, BarsAndIcons) {
  // 55 on a scale of 0 to 100 over ten cells of five columns is 27.5 of 50 columns. The display
  // shows 27: five full cells and two columns of the sixth.
  const std::string widgets =
      "Widget Bar {\n  class 'Bar'\n  expression 55\n  min 0\n  max 100\n  length 10\n  update 100\n}\n"
      "Widget Dot {\n  class 'Icon'\n  Bitmap {\n    Row1 '.*.*.'\n    Row2 '*...*'\n  }\n  speed 100\n}\n";
  const std::string layout = "Row1 {\n Col1 'Bar'\n Col12 'Dot'\n }\n";
  // One byte per pixel row, with the leftmost of the five columns in bit 0x10. Two left columns
  // are 11000, or 0x18; '.*.*.' is 01010, or 0x0A; '*...*' is 10001, or 0x11. The six rows the
  // bitmap leaves out are zero.
  const std::vector<uint8_t> full(8, 0x1F), half(8, 0x18), dot = {0x0A, 0x11, 0, 0, 0, 0, 0, 0};
  for (int asc255bug : {0, 1}) {
    SCOPED_TRACE(asc255bug);
    Rig rig(Bus::kParport8, sim_hd44780::Options{});
    LogCapture log;
    std::string keys = "  Size '20x4'\n  Icons 1\n  asc255bug " + std::to_string(asc255bug) + "\n";
    ASSERT_EQ(driver_run::start(config(Bus::kParport8, keys, widgets, layout)), 0) << log.joined();
    driver_run::run_ms(300);
    const std::string row = sim_hd44780::picture()[0];
    // Five and a half cells of ten: full cells, a cell with two of its five
    // columns, blanks.
    if (asc255bug) {
      // Needed before the cast below: -1 cast to char is the same byte as '\xFF', so without this
      // check a bar drawn with character 255 would pass although asc255bug forbids it.
      EXPECT_NE(code_of(full), -1);
    }
    const char full_cell = asc255bug ? static_cast<char>(code_of(full)) : '\xFF';
    EXPECT_EQ(row.substr(0, 5), std::string(5, full_cell));
    // Stops the test on failure because the next line uses this character as a glyph index.
    ASSERT_LT(row[5], 8);
    EXPECT_EQ(sim_hd44780::glyph(0, row[5]), half);
    EXPECT_EQ(row.substr(6, 4), "    ");
    // Col12 is index 11 in the row string.
    EXPECT_EQ(row[11], static_cast<char>(code_of(dot)));
    EXPECT_EQ(hd44780_rig::violations(), std::vector<std::string>{});
  }
}

// The byte an output latch on INIT takes when its strobe rises.
std::vector<uint8_t> latched;

// Writes outputs one at a time and watches the port for what the latch would take. Output n is bit
// n of the data byte, so outputs 3 and 5 give 0x08 + 0x20 = 0x28. On 4 bits output 6 is refused
// with result 0 and its bit stays low, which leaves 0x80 + 0x04 = 0x84.
TEST(Hd44780, OutputLatch) {
  struct Case {
    const char* name;
    Bus bus;
    std::vector<std::pair<int, int>> writes;  // (output, value)
    std::vector<int> results;
    uint8_t latch;
  };
  const Case cases[] = {
      {"8 bits keep every output", Bus::kParport8, {{3, 1}, {5, 1}}, {1, 1}, 0x28},
      {"4 bits never raise an enable", Bus::kParport4, {{6, 1}, {7, 1}, {2, 1}}, {0, 1, 1}, 0x84},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.bus, sim_hd44780::Options{});
    LogCapture log;
    ASSERT_EQ(driver_run::start(config(c.bus, "  Size '20x4'\n  GPOs 8\n  Wire.GPO 'INIT'\n")), 0) << log.joined();
    // The vector outlives a case, so bytes from the previous one have to go.
    latched.clear();
    // Starts from the line's present level, so that an INIT line already high is not taken for a
    // rising edge at the first change.
    uint8_t init = sim_parport::lines().control & 0x04;
    sim_parport::listen([&init](const sim_parport::Lines& l, int64_t) {
      if ((l.control & 0x04) && !init) latched.push_back(l.data);
      init = l.control & 0x04;
    });
    // The latch shares the data lines with the display, so the count of controller operations must
    // be the same after the writes as before.
    std::size_t ops = sim_hd44780::controller(0).ops.size();
    std::vector<int> results;
    for (auto [output, value] : c.writes) results.push_back(set_gpo(output, value));
    EXPECT_EQ(results, c.results);
    // A refused output still strobes the latch once, so there is one byte per write, whatever its
    // result.
    ASSERT_EQ(latched.size(), c.writes.size());
    // The last byte holds the outputs set by all the writes, since each write keeps the earlier
    // ones.
    EXPECT_EQ(latched.back(), c.latch);
    EXPECT_EQ(sim_hd44780::controller(0).ops.size(), ops);
    EXPECT_EQ(hd44780_rig::violations(), std::vector<std::string>{});
  }
}

TEST(Hd44780, BacklightBrightnessAndKeypad) {
  {
    Rig rig(Bus::kParport8, sim_hd44780::Options{});
    LogCapture log(1);
    ASSERT_EQ(driver_run::start(config(Bus::kParport8, "  Size '20x4'\n  Wire.BACKLIGHT 'SLCTIN'\n  Backlight 1\n")),
              0);
    EXPECT_TRUE(log.contains("HD44780: backlight enabled"));
    EXPECT_EQ(sim_parport::lines().control & 0x08, 0x08);
    Expression off;
    // A negative level is clamped, so the call yields 0 and the backlight line drops.
    ASSERT_EQ(eval_compile("LCD::backlight(-3)", off), 0);
    Result result;
    eval_tree(off, result);
    eval_free_tree(off);
    EXPECT_EQ(result_to_number(&result), 0);
    EXPECT_EQ(sim_parport::lines().control & 0x08, 0);
  }
  {
    sim_hd44780::Options noritake;
    noritake.noritake = true;
    Rig rig(Bus::kParport8, noritake);
    LogCapture log(1);
    ASSERT_EQ(driver_run::start(config(Bus::kParport8, "  Model 'Noritake'\n  Size '20x4'\n  Brightness 2\n",
                                       text_widget("A", "Hello"), "Row1 {\n Col1 'A'\n }\n")),
              0);
    driver_run::run_ms(200);
    EXPECT_TRUE(log.contains("HD44780: brightness level 2"));
    EXPECT_EQ(sim_hd44780::controller(0).brightness, 2);
    EXPECT_EQ(sim_hd44780::picture()[0], "Hello               ");
  }
  {
    // The model is expected to use these lines by itself: the keys below name no wires.
    sim_hd44780::Wiring fixed;
    fixed.rs = 0x08;
    fixed.rw = 0x04;
    fixed.enable[0] = 0x02;
    sim_hd44780::Options lcm = geometry(1, {{16, 2}});
    Rig rig(Bus::kParport8, lcm, fixed);
    LogCapture log(2);
    ASSERT_EQ(driver_run::start(config(Bus::kParport8, "  Model 'LCM-162'\n  Size '16x2'\n  UseBusy 1\n",
                                       text_widget("A", "Keys"), "Row2 {\n Col1 'A'\n }\n")),
              0);
    // Drops the start-up messages so that only what follows the status changes is examined.
    log.clear();
    sim_parport::set_status(0x48);
    driver_run::run_ms(30);
    sim_parport::set_status(0x20);
    driver_run::run_ms(30);
    std::vector<std::string> keys;
    // rfind with position 0 matches only at the start of the line, so it is a prefix test.
    for (const std::string& line : log.all())
      if (line.rfind("drv_HD44780: key", 0) == 0) keys.push_back(line);
    EXPECT_EQ(keys, (std::vector<std::string>{"drv_HD44780: key 1 press 1", "drv_HD44780: key 2 press 0"}));
    EXPECT_EQ(sim_hd44780::picture()[1], "Keys            ");
    EXPECT_EQ(hd44780_rig::violations(), std::vector<std::string>{});
  }
}

TEST(Hd44780, SplashAndGoodbye) {
  Rig rig(Bus::kParport8, sim_hd44780::Options{});
  LogCapture log;
  // The second argument turns quiet mode off, which lets the splash appear.
  ASSERT_EQ(driver_run::start(config(Bus::kParport8, "  Size '20x4'\n"), 0), 0);
  // The splash stays three seconds, then the display is cleared.
  std::string shown;
  int64_t shown_ns = 0, cleared_ns = 0;
  // Keeps the time of the last data byte and of the last clear instruction (0x01). If no clear
  // followed the text, the difference below would be negative and the test would fail.
  for (const auto& op : sim_hd44780::controller(0).ops) {
    if (op.data) {
      shown += static_cast<char>(op.byte);
      shown_ns = op.ns;
    } else if (op.byte == 0x01) {
      cleared_ns = op.ns;
    }
  }
  EXPECT_NE(shown.find("HD44780 20x4"), std::string::npos) << shown;
  EXPECT_GE(cleared_ns - shown_ns, 3000000000);
  EXPECT_EQ(sim_hd44780::picture()[2], std::string(20, ' '));  // cleared after the splash
  driver_run::stop(0);
  EXPECT_EQ(sim_hd44780::picture()[2], "      goodbye!      ");
}

TEST(Hd44780, PulsesAndSetUpTimesFollowTheTimings) {
  struct Case {
    const char* name;
    Bus bus;
    std::string timing;
    // Must fit the timing keys: fuzz 200 stretches the driver's times to 200 percent, so the
    // controller can demand twice its defaults.
    int64_t scale;            // the controller demands the default times this many times over
    bool violated;
  };
  const Case cases[] = {
      {"8 bits, doubled by fuzz", Bus::kParport8, "    fuzz 200\n", 2, false},
      {"4 bits, doubled by fuzz", Bus::kParport4, "    fuzz 200\n", 2, false},
      {"4 bits, longer pulse and set-up", Bus::kParport4, "    PW 1350\n    AS 420\n    CY 3000\n", 3, false},
      {"a pulse shorter than the controller needs", Bus::kParport8, "    PW 200\n", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_hd44780::Options strict;
    strict.pulse_ns *= c.scale;
    strict.setup_ns *= c.scale;
    strict.cycle_ns *= c.scale;
    Rig rig(c.bus, strict);
    LogCapture log;
    std::string keys = "  Size '20x4'\n  Timing {\n" + c.timing + "  }\n";
    ASSERT_EQ(driver_run::start(config(c.bus, keys, text_widget("A", "Hello"), "Row3 {\n Col1 'A'\n }\n")), 0);
    driver_run::run_ms(200);
    // Holds for the short pulse too: the simulator records the violation but still takes the byte.
    EXPECT_EQ(sim_hd44780::picture()[2], "Hello               ");
    bool pulse_violated = false;
    for (const auto& v : sim_hd44780::violations()) pulse_violated |= v.what == std::string("pulse");
    EXPECT_EQ(pulse_violated, c.violated);
    // The case with the short pulse is checked for that kind of violation alone; the others must
    // have none of any kind.
    if (!c.violated) {
      EXPECT_EQ(hd44780_rig::violations(), std::vector<std::string>{});
    }
  }
}

}  // namespace
