// USB traffic of the USB displays: the requests (and the bytes they carry)
// that a full redraw of a 20x4 screen and a change of one character cost,
// next to the fewest the device's protocol allows. Each driver runs against
// its simulated device, which counts what reaches it.
//
// Bytes: what the protocol carries per request (LCD2USB and BWCT: the
// display bytes in wValue/wIndex; picoLCD: report bytes; TREFON: whole
// 64-byte packets; USBLCD: stream bytes; USBHUB: no data stage).
#include <cstdio>
#include <functional>
#include <string>

#include "core/flags.h"
#include "core/log.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/layers/gpio.h"
#include "drivers/generic/layers/text.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/sim_bwct.h"
#include "tests/sim/sim_lcd2usb.h"
#include "tests/sim/sim_picolcd.h"
#include "tests/sim/sim_trefon.h"
#include "tests/sim/sim_usbhub.h"
#include "tests/sim/sim_usblcd.h"

namespace {

struct Traffic {
  long requests = 0, bytes = 0;
};

struct Row {
  const char* device;
  Traffic full, one, full_min, one_min;
};

Traffic measure(SimUsbDevice& device, const std::function<void()>& action) {
  long requests = device.requests, bytes = device.bytes;
  action();
  return {device.requests - requests, device.bytes - bytes};
}

// Fills the layout with a new character in every cell and sends it.
void full_redraw() {
  static int round = 0;
  ++round;
  char* cells = text_layer_layout_cells();
  for (int i = 0; i < LROWS * LCOLS; ++i) cells[i] = static_cast<char>('A' + (i + round) % 26);
  text_layer_update(0, 0, LROWS, LCOLS);
}

void one_change() {
  text_layer_layout_cells()[LCOLS + 7] = '#';
  text_layer_update(0, 0, LROWS, LCOLS);
}

Row text_row(const char* name, SimUsbDevice& device, const std::string& keys, Traffic full_min, Traffic one_min) {
  sim_usb::plug(device);
  std::string config = "Display 'D'\nDisplay D {\n Driver '" + std::string(name) + "'\n Size '20x4'\n" + keys + "\n}\n";
  Row row{name, {}, {}, full_min, one_min};
  if (driver_run::start(config) == 0) {
    text_layer_resize(DROWS, DCOLS);
    full_redraw();  // sends what start-up left queued
    row.full = measure(device, full_redraw);
    row.one = measure(device, one_change);
  } else {
    std::printf("%s: the driver did not start\n", name);
  }
  driver_run::stop();
  sim_usb::unplug(device);
  return row;
}

Row hub_row(SimUsbhub& hub) {
  sim_usb::plug(hub);
  Row row{"USBHUB", {}, {}, {4, 0}, {1, 0}};
  if (driver_run::start("Display 'D'\nDisplay D {\n Driver 'USBHUB'\n}\n") == 0) {
    row.full = measure(hub, [] {
      for (int port = 0; port < GPOS; ++port) set_gpo(port, 2);
    });
    row.one = measure(hub, [] { set_gpo(1, 1); });
  }
  driver_run::stop();
  sim_usb::unplug(hub);
  return row;
}

void print(const Row& r) {
  std::printf("%-8s %8ld %7ld   %8ld %7ld   %8ld %7ld   %8ld %7ld\n", r.device, r.full.requests, r.full.bytes,
              r.full_min.requests, r.full_min.bytes, r.one.requests, r.one.bytes, r.one_min.requests, r.one_min.bytes);
}

}  // namespace

int main() {
  foreground = 1;
  verbose_level = -1;  // quiet: only the table
  sim_usb::install();
  SimLcd2usb lcd2usb(4, 20);
  SimPicolcd picolcd(4, 20);
  SimBwct bwct(4, 20);
  SimTrefon trefon(4, 20);
  SimUsblcd usblcd(4, 20);
  SimUsbhub hub(4);
  // Fewest requests: rows 0 and 2 (1 and 3) follow each other in display
  // memory on the HD44780 adapters, so two address commands would do; one
  // picoLCD report per row; TREFON items of four rows fill two packets.
  Row rows[] = {
      text_row("LCD2USB", lcd2usb, "", {2 + 20, 82}, {2, 2}),
      text_row("picoLCD", picolcd, "", {4, 4 * 24}, {1, 5}),
      text_row("BWCT", bwct, "", {82, 82}, {2, 2}),
      text_row("TREFON", trefon, "", {2, 128}, {1, 64}),
      text_row("USBLCD", usblcd, " Port 'libusb'", {1, 84}, {1, 3}),
      hub_row(hub),
  };
  std::printf("20x4 screen (USBHUB: 4 ports)\n");
  std::printf("%-8s %17s   %17s   %17s   %17s\n", "", "full redraw", "protocol minimum", "one character",
              "protocol minimum");
  std::printf("%-8s %8s %7s   %8s %7s   %8s %7s   %8s %7s\n", "device", "requests", "bytes", "requests", "bytes",
              "requests", "bytes", "requests", "bytes");
  for (const Row& r : rows) print(r);
  sim_usb::uninstall();
  return 0;
}
