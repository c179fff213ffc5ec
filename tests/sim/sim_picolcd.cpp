/*
 * Decodes the reports written to interrupt endpoint 1 into members that a test can read back. The
 * first byte selects the report, and its length must match before the state it stands for changes.
 * A refused report counts in bad_reports and returns -32, which is -EPIPE on Linux, as for a
 * stalled endpoint.
 */
#include "tests/sim/sim_picolcd.h"

SimPicolcd::SimPicolcd(int r, int c)
    : rows(r), cols(c), screen(static_cast<std::size_t>(r), std::string(static_cast<std::size_t>(c), ' ')) {
  descriptor.name = "004";
  descriptor.vendor = 0x04D8;
  descriptor.product = 0x0002;
  descriptor.manufacturer = 1;
  descriptor.product_string = 2;
  descriptor.serial = 3;
  strings = {{1, "mini-box.com"}, {2, "picoLCD 20x2"}, {3, "0001"}};
}

int SimPicolcd::interrupt_write(int endpoint, const unsigned char* b, int size) {
  // A write refused here leaves no trace in reports or bytes, while one refused by the switch is
  // already recorded in both.
  if (endpoint != 1 || size < 1 || claimed != 0) return ++bad_reports, -32;
  reports.emplace_back(b, b + size);
  bytes += size;
  switch (b[0]) {
    case 0x81:
      if (size == 2) return outputs = b[1], size;
      break;
    case 0x91:
      if (size == 2) return backlight = b[1], size;
      break;
    case 0x92:
      if (size == 2) return contrast = b[1], size;
      break;
    case 0x94:
      if (size != 1) break;
      for (std::string& line : screen) line.assign(static_cast<std::size_t>(cols), ' ');
      ++clears;
      return size;
    case 0x98:
      // Row, column and length precede the characters, so a two-character text has size 4 + 2 = 6.
      // Characters past the last column are dropped, yet the report is accepted.
      if (size < 4 || size != 4 + b[3] || b[1] >= rows) break;
      for (int i = 0; i < b[3] && b[2] + i < cols; ++i)
        screen[b[1]][static_cast<std::size_t>(b[2] + i)] = static_cast<char>(b[4 + i]);
      return size;
    case 0x9C:
      if (size != 10) break;
      for (int i = 0; i < 8; ++i) cgram[b[1] & 7][i] = b[2 + i];
      return size;
    default:
      break;
  }
  ++bad_reports;
  return -32;
}
