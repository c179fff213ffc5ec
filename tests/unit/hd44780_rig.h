// The HD44780 driver started from a configuration text against simulated
// controllers on the simulated parallel port or I2C bus.
#pragma once

#include <string>
#include <vector>

#include "tests/sim/driver_run.h"
#include "tests/sim/sim_hd44780.h"
#include "tests/sim/sim_i2c.h"
#include "tests/sim/sim_parport.h"

namespace hd44780_rig {

enum class Bus { kParport8, kParport4, kI2c };

// The default wiring of each bus, as the simulated controllers see it.
inline sim_hd44780::Wiring default_wiring(Bus bus) {
  sim_hd44780::Wiring w;
  if (bus == Bus::kParport8) {
    w.rs = 0x02;         // AUTOFD
    w.enable[0] = 0x01;  // STROBE
  } else {
    w.rs = 0x10;  // DB4
    w.rw = 0x20;  // DB5
    w.enable[0] = 0x40;  // DB6
  }
  return w;
}

// The display section's keys that select the bus.
inline std::string bus_keys(Bus bus) {
  switch (bus) {
    case Bus::kParport4:
      return "  Port '/dev/parport0'\n  Bits 4\n";
    case Bus::kI2c:
      return "  Bus 'i2c'\n  Port '/dev/i2c-0'\n  Device 32\n  Bits 4\n";
    default:
      return "  Port '/dev/parport0'\n";
  }
}

// A configuration: display section LCD with the bus keys and extra keys, the
// widgets, and a layout L of the given rows ("Row1 { Col1 'A' }").
// A bus key that keys set too is left out.
inline std::string config(Bus bus, const std::string& keys, const std::string& widgets = "",
                          const std::string& layout = "") {
  std::string text = "Display 'LCD'\n";
  if (!layout.empty()) text += "Layout 'L'\nLayout L {\n" + layout + "}\n";
  std::string display = "Display LCD {\n  Driver 'HD44780'\n";
  std::string defaults = bus_keys(bus);
  for (std::size_t at = 0; at < defaults.size();) {
    std::size_t end = defaults.find('\n', at) + 1;
    std::string line = defaults.substr(at, end - at);
    std::string key = line.substr(0, line.find(' ', 2) + 1);
    if (keys.find(key) == std::string::npos) display += line;
    at = end;
  }
  return text + display + keys + "}\n" + widgets;
}

// A text widget showing a fixed text.
inline std::string text_widget(const std::string& name, const std::string& text) {
  return "Widget " + name + " {\n  class 'Text'\n  expression '" + text + "'\n  width " +
         std::to_string(text.size()) + "\n  update 100\n}\n";
}

// Simulated hardware for one test; stops the driver first when it goes.
class Rig {
 public:
  Rig(Bus bus, const sim_hd44780::Options& options) : Rig(bus, options, default_wiring(bus)) {}
  Rig(Bus bus, const sim_hd44780::Options& options, const sim_hd44780::Wiring& wiring,
      const sim_i2c::Options& expander = sim_i2c::Options{}) {
    sim_hd44780::reset(options);
    if (bus == Bus::kI2c) {
      sim_i2c::install(expander);
      sim_hd44780::attach_i2c(wiring);
    } else {
      sim_parport::install();
      sim_hd44780::attach_parport(bus == Bus::kParport8 ? 8 : 4, wiring);
    }
  }
  ~Rig() {
    driver_run::stop();
    sim_parport::uninstall();
    sim_i2c::uninstall();
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;
};

// The violations as "controller:what" texts, for readable failures.
inline std::vector<std::string> violations() {
  std::vector<std::string> seen;
  for (const auto& v : sim_hd44780::violations()) seen.push_back(std::to_string(v.controller) + ":" + v.what);
  return seen;
}

}  // namespace hd44780_rig
