/*
 * Walks the items of each 64-byte packet, passing commands and text to the HD44780 and keeping the
 * backlight value. Items ahead of a malformed one have already taken effect when the packet is
 * refused.
 */
#include "tests/sim/sim_trefon.h"

SimTrefon::SimTrefon(int r, int c) : rows(r), cols(c) {
  descriptor.name = "006";
  descriptor.vendor = 0xFFF0;
  descriptor.product = 0xFFFE;
}

int SimTrefon::bulk_write(int endpoint, const unsigned char* b, int size) {
  if (endpoint != 2 || size != 64 || b[0] != 0x02 || claimed != 0 || configuration != 1) return ++bad_packets, -32;
  last_packet.assign(reinterpret_cast<const char*>(b), 64);
  bytes += size;
  int i = 1;
  while (i < 64 && b[i] != 0xFF) {
    if (b[i] == 0x06 && i + 1 < 64) {
      lcd.command(b[i + 1]);
      i += 2;
    } else if (b[i] == 0x01 && i + 1 < 64) {
      backlight = b[i + 1];
      // The bound leaves room for the end byte after the text.
      i += 2;
    } else if (b[i] == 0x02 && i + 1 < 64 && i + 2 + b[i + 1] < 64) {
      for (int k = 0; k < b[i + 1]; ++k) lcd.data(b[i + 2 + k]);
      i += 2 + b[i + 1];
    } else {
      return ++bad_packets, -32;
    }
  }
  // The end byte 0xFF was never found.
  if (i >= 64) return ++bad_packets, -32;
  return size;
}
