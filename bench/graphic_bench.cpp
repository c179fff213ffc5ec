// Graphic drivers on simulated hardware, each figure printed beside its
// reference:
// - T6963: bytes on the parallel port for a one-character change, against
//   the display memory bytes that really changed (the floor), and per
//   changed pixel;
// - LEDMatrix: the round trip of one frame (send, acknowledgement) to a
//   simulated matrix in a network namespace, against the 100 ms the driver
//   waits for a reply.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "drivers/generic/layers/graphic.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/sim_ledmatrix.h"
#include "tests/sim/sim_parport.h"
#include "tests/sim/sim_t6963.h"

namespace {

constexpr RGBA kBlack = {0, 0, 0, 255};
constexpr RGBA kClear = {255, 255, 255, 0};

int changed_pixels(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  int n = 0;
  for (std::size_t r = 0; r < before.size(); ++r) {
    for (std::size_t c = 0; c < before[r].size(); ++c) n += before[r][c] != after[r][c];
  }
  return n;
}

int changed_bytes(const SimT6963& before_memory, const std::vector<uint8_t>& before) {
  int n = 0;
  for (int a = 0; a < 65536; ++a) n += before_memory.memory(a) != before[static_cast<std::size_t>(a)];
  return n;
}

void t6963_one_character(int cell, int column) {
  sim_parport::Scope port;
  SimT6963 lcd(cell);
  driver_run::start("Display 'T'\nDisplay T {\n Driver 'T6963'\n Port '/dev/parport0'\n Size '240x128'\n Cell " +
                    std::to_string(cell) + "\n}\n");
  graphic_layer_render_text(0, 8, column * 6, kBlack, kClear, "", "A");
  std::vector<uint8_t> memory(65536);
  for (int a = 0; a < 65536; ++a) memory[static_cast<std::size_t>(a)] = lcd.memory(a);
  std::vector<std::string> before = lcd.picture(128, 240, false);
  lcd.forget();
  graphic_layer_render_text(0, 8, column * 6, kBlack, kClear, "", "B");
  long sent = lcd.bytes_written();
  int floor = changed_bytes(lcd, memory);
  int pixels = changed_pixels(before, lcd.picture(128, 240, false));
  std::printf("T6963 Cell %d, 'A' -> 'B' at column %d: %ld bytes sent in %zu bursts; minimum %d changed memory "
              "bytes (%.1fx); %d pixels changed, %.2f bytes per pixel\n",
              cell, column, sent, lcd.bursts().size(), floor, floor > 0 ? static_cast<double>(sent) / floor : 0.0,
              pixels, pixels > 0 ? static_cast<double>(sent) / pixels : 0.0);
  driver_run::stop();
}

void ledmatrix_round_trip() {
  const int port = 30000 + getpid() % 20000;
  SimLedMatrix matrix(port, SimLedMatrix::Reply::kAck);
  if (!matrix.ok()) {
    std::printf("LEDMatrix round trip: skipped (%s)\n", matrix.why().c_str());
    return;
  }
  driver_run::start("Display 'M'\nDisplay M {\n Driver 'LEDMatrix'\n IPAddress '" + matrix.peer_address() +
                    "'\n Port " + std::to_string(port) + "\n}\n");
  constexpr int kFrames = 200;
  int before = matrix.frames();
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFrames; ++i) graphic_layer_blit(0, 0, 32, 80);
  double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / kFrames;
  std::printf("LEDMatrix frame round trip (641 bytes, acknowledged): %.1f us per frame over %d frames (%d sends); "
              "reference: the driver waits up to 100000 us for a reply, 1000000 us per blit at most\n",
              us, kFrames, matrix.frames() - before);
  driver_run::stop();
}

}  // namespace

int main() {
  t6963_one_character(6, 3);
  t6963_one_character(8, 1);  // the cell spans two memory bytes
  ledmatrix_round_trip();
  return 0;
}
