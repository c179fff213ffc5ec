// A simulated LCD2USB adapter: decodes the vendor requests into one or two
// HD44780 controllers, keeps contrast and brightness, answers the echo,
// version, button and controller reads, and counts what reached it.
#pragma once

#include <string>
#include <vector>

#include "tests/sim/sim_usb.h"
#include "tests/sim/sim_usb_hd44780.h"

class SimLcd2usb : public SimUsbDevice {
 public:
  // An adapter with the display rows x cols wired to its controllers.
  SimLcd2usb(int rows, int cols, int installed = 1);

  int control(int type, int request, int value, int index, char* bytes, int size) override;

  // The screen row as the module shows it (raw codes).
  std::string row(int r) const;

  SimHd44780 ctrl[2];
  int rows, cols;
  int installed;          // controller bits answered by request 0x90
  int buttons = 0;        // bits answered by request 0x88
  int version = 0x0201;   // major in the low byte
  bool bad_echo = false;  // answer every echo with a wrong word
  int contrast = -1, brightness = -1;
  struct Request {
    int request, value, index;
    bool operator==(const Request&) const = default;
  };
  std::vector<Request> sent;  // every request to the device (type 0x40), in order
  int unaddressed = 0;        // command or data requests with no controller bit
};
