/*
 * Describes a USB adapter whose interface layout depends on its product number, and turns each
 * vendor control request into a controller byte, a contrast value or a counted reset.
 */
#include "tests/sim/sim_bwct.h"

SimBwct::SimBwct(int r, int c, int product) : rows(r), cols(c) {
  descriptor.name = "005";
  descriptor.vendor = 0x03DA;
  descriptor.product = product;
  if (product == 0x0002) {
    descriptor.configs = {{{{0, 0xFF, 0x00}}}};
  } else {
    descriptor.configs = {{{{0, 0x03, 0x00}}, {{1, 0xFF, 0x00}, {1, 0xFF, 0x01}}}};
  }
}

int SimBwct::control(int type, int request, int value, int index, char*, int) {
  if (type != 0x40) return -32;
  // A request to another interface is counted but still executed, so a test has to check the
  // counter.
  if (index != claimed) ++wrong_interface;
  ++bytes;
  switch (request) {
    case 1:
      ++resets;
      return 0;
    case 2:
      lcd.command(static_cast<unsigned char>(value));
      return 0;
    case 3:
      lcd.data(static_cast<unsigned char>(value));
      return 0;
    case 4:
      contrast = value;
      return 0;
    default:
      return -32;
  }
}
