// The HD44780 driver against simulated controllers: what the display shows
// after a layout ran, on every geometry and bus, with the timing rules of
// the controller kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/generic/drv_generic_gpio.h"
#include "hd44780_rig.h"
#include "log_capture.h"
#include "tests/sim/sim_clock.h"

namespace {

using hd44780_rig::Bus;
using hd44780_rig::config;
using hd44780_rig::Rig;
using hd44780_rig::text_widget;

// Runs layouts on differently sized and wired displays and compares the whole simulated picture
// with the expected one. geometry() describes the controllers to the simulation, while the row's
// keys describe the same display to the driver; the two must agree. It reads one columns-and-rows
// pair per controller, so sizes needs at least that many entries. Each case sets up the Rig,
// starts the driver with kWidgets and its layout, lets it run and then also demands that no
// controller rule was broken.
sim_hd44780::Options geometry(int controllers, std::vector<std::pair<int, int>> sizes) {
  sim_hd44780::Options o;
  o.controllers = controllers;
  for (int n = 0; n < controllers; ++n) {
    o.cols[n] = sizes[n].first;
    o.rows[n] = sizes[n].second;
  }
  return o;
}

// Each widget is as wide as its text, 5, 5 and 12 characters, and the layouts place them by the
// names A, B and C.
const std::string kWidgets = text_widget("A", "Hello") + text_widget("B", "world") + text_widget("C", "0123456789AB");

TEST(Hd44780, TextOnEveryGeometry) {
  // picture holds one string per display row at full width, so a stray character in a blank cell
  // fails the case as well.
  struct Case {
    const char* name;
    Bus bus;
    std::string keys;
    sim_hd44780::Options options;
    std::string layout;
    std::vector<std::string> picture;
  };
  // geometry() sets only counts and sizes, so the controller type is switched on separately.
  sim_hd44780::Options hd66712 = geometry(1, {{20, 4}});
  hd66712.hd66712 = true;
  // Rows and columns count from 1: "world" at Col16 fills columns 16 to 20. On 16x1, twelve
  // characters from Col3 reach column 14 and so cross from the left half, ending at column 8, into
  // the right. With two controllers of 40x2, Row3 is the first line of the second; with three of
  // 20x2, Row5 is the first line of the third.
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
    // These match the INIT and SLCTIN lines that the multi-controller rows wire up. On the other
    // buses 0x80 keeps clear of the bits default_wiring() already uses.
    wiring.enable[1] = c.bus == Bus::kParport8 ? 0x04 : 0x80;
    wiring.enable[2] = 0x08;
    Rig rig(c.bus, c.options, wiring);
    LogCapture log;
    ASSERT_EQ(driver_run::start(config(c.bus, c.keys, kWidgets, c.layout)), 0) << log.joined();
    // The widgets update every 100 ms, so this leaves time for several rounds.
    driver_run::run_ms(300);
    EXPECT_EQ(sim_hd44780::picture(), c.picture);
    // Compared as texts, so a failure prints the controller and the broken rule.
    EXPECT_EQ(hd44780_rig::violations(), std::vector<std::string>{});
  }
}

}  // namespace
