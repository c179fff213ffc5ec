// LPH7508: a 100x64 pixel LCD module with a page-organised controller and a
// row of symbol segments, on the parallel port with fixed wiring:
//   RES  reset           INIT
//   CS1  chip select     STROBE (pulsed low to latch a byte)
//   RW   read/write      SLCTIN (always low: write)
//   A0   command or data AUTOFD (high: data)
// Eight pages of eight pixel rows, 166 controller columns of which the
// visible ones start at column 32; page 8 holds the symbol segments, which
// serve as eight general purpose outputs.
//
// Display section keys: "Font" (only 6x8), "Contrast" (0..31, default 15,
// sent when present), "Port", and "Wire.RES", "Wire.CS1", "Wire.RW",
// "Wire.A0" (ignored with a message when they differ from the board).
// Function: LCD::contrast.
#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "core/cfg.h"
#include "core/clock.h"
#include "core/log.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/layers/gpio.h"
#include "drivers/generic/layers/graphic.h"
#include "drivers/generic/picture/preview.h"
#include "drivers/generic/buses/parport.h"
#include "core/udelay.h"
#include "eval/evaluator.h"
#include "eval/result.h"

namespace {

constexpr const char* kName = "LPH7508";
constexpr int kRows = 64, kCols = 100, kOutputs = 8;
constexpr int kPages = 8, kMemoryCols = 166, kFirstVisible = 32;
constexpr int kSymbolPage = 8;
constexpr int kDrawnRows = 63;  // the module's last pixel row is never drawn
constexpr int kMaxEqualInRun = 2;

constexpr uint8_t kSetPage = 0xB0;
constexpr uint8_t kColumnLow = 0x00, kColumnHigh = 0x10;
constexpr uint8_t kContrast = 0x80;
constexpr int kMaxContrast = 31;

// Controller start-up: a reset, the bias and power set-up, and the display
// turned on.
constexpr uint8_t kReset = 0xE2;
constexpr uint8_t kSetupFirst[] = {0xAE, 0x40, 0x20, 0xCC, 0xA0, 0xA9, 0xAB, 0x25};
constexpr uint8_t kSetupSecond[] = {0xED, 0x8F, 0xA4, 0xAF, 0xA6};

constexpr uint32_t kSetup_ns = 20, kStrobe_ns = 22, kHold_ns = 10;

struct Lph7508 {
  bool started = false;
  uint8_t res = 0, cs1 = 0, rw = 0, a0 = 0;
  std::vector<unsigned char> image, shadow;  // kPages x kMemoryCols: wanted and sent
  int page = -1, column = -1;                // last sent
};
Lph7508 lcd;

void write_byte(uint8_t byte, bool data) {
  parport_data(byte);
  parport_control(lcd.cs1 | lcd.rw | lcd.a0, static_cast<uint8_t>(lcd.cs1 | (data ? lcd.a0 : 0)));
  ndelay(kSetup_ns);
  parport_toggle(lcd.cs1, 0, kStrobe_ns);
  ndelay(kHold_ns);
}

void command(uint8_t byte) { write_byte(byte, false); }

void set_page(int page) {
  if (page == lcd.page) return;
  command(static_cast<uint8_t>(kSetPage + page));
  lcd.page = page;
}

void set_column(int column) {
  command(static_cast<uint8_t>(kColumnLow | (column & 0x0F)));
  command(static_cast<uint8_t>(kColumnHigh + column / 16));
  lcd.column = column;
}

void lph7508_blit(int row, int col, int height, int width) {
  for (int y = row; y < row + height && y < kDrawnRows; ++y) {
    for (int x = col; x < col + width && x < kMemoryCols; ++x) {
      unsigned char& byte = lcd.image[static_cast<std::size_t>(y / 8) * kMemoryCols + x];
      unsigned char bit = static_cast<unsigned char>(1 << (y % 8));
      byte = graphic_layer_black(y, x) ? byte | bit : byte & static_cast<unsigned char>(~bit);
    }
  }
  int last_col = std::min(col + width, kMemoryCols);
  for (int page = row / 8; page <= (row + height - 1) / 8 && page < kPages; ++page) {
    unsigned char* image = lcd.image.data() + static_cast<std::size_t>(page) * kMemoryCols;
    unsigned char* shadow = lcd.shadow.data() + static_cast<std::size_t>(page) * kMemoryCols;
    for (int k = col; k < last_col; ++k) {
      if (image[k] == shadow[k]) continue;
      int end = k, j = k + 1;
      for (int equal = 0; j < last_col; ++j) {
        if (image[j] != shadow[j]) {
          end = j;
          equal = 0;
        } else if (++equal > kMaxEqualInRun) {
          break;
        }
      }
      set_page(page);
      set_column(k + kFirstVisible);
      for (int i = k; i <= end; ++i) {
        write_byte(image[i], true);
        shadow[i] = image[i];
      }
      k = j;
    }
  }
}

// One symbol segment at a controller column of the symbol page.
void write_symbol(int column, int on) {
  set_page(kSymbolPage);
  set_column(column);
  write_byte(on ? 1 : 0, true);
}

int lph7508_set_gpo(int num, int value) {
  static constexpr int kSingle[] = {32, -1, 59, 69, 83, 98, 117, -1};
  if (num < 0 || num >= kOutputs) return 0;
  if (kSingle[num] >= 0) {
    write_symbol(kSingle[num], value > 0);
    return value > 0 ? 1 : 0;
  }
  int bits = value < 0 ? 0 : value & 15;
  int first = num == 1 ? 46 : 112;
  for (int i = 0; i < 4; ++i) write_symbol(first + i, bits >> i & 1);
  return bits;
}

void set_contrast(int value) { command(static_cast<uint8_t>(kContrast + value)); }

void function_contrast(Result& result, int argc, Result* argv[]) {
  int value = std::clamp(number_to_int(result_to_number(argv[0])), 0, kMaxContrast);
  set_contrast(value);
  result_set_number(result, value);
}

void start_controller() {
  uint8_t all = lcd.res | lcd.cs1 | lcd.rw | lcd.a0;
  parport_control(all, all);
  parport_direction(0);
  parport_control(lcd.res, 0);
  ndelay(1000);
  parport_control(lcd.res, lcd.res);
  ndelay(100000);
  command(kReset);
  clock_sleep_us(20000);
  for (uint8_t c : kSetupFirst) command(c);
  clock_sleep_us(100000);
  for (uint8_t c : kSetupSecond) command(c);
  for (int page = 0; page < kPages; ++page) {
    set_page(page);
    command(kColumnLow);
    command(kColumnHigh);
    for (int i = 0; i < kMemoryCols; ++i) write_byte(0, true);
  }
}

int allocate_images() {
  const std::size_t bytes = static_cast<std::size_t>(kPages) * kMemoryCols;
  try {
    lcd.image.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    log_error("%s: framebuffer #1 could not be allocated: malloc() failed", kName);
    return -1;
  }
  try {
    lcd.shadow.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    log_error("%s: framebuffer #2 could not be allocated: malloc() failed", kName);
    return -1;
  }
  return 0;
}

int lph7508_list() {
  std::printf("%s", kName);
  return 0;
}

int contrast_setting = -1;  // "Contrast" to send at the start, -1 none

int lph7508_configure(const char* section) {
  lcd = Lph7508();
  contrast_setting = -1;
  if (graphic_read_font(kName, section, true) < 0) return -1;
  if (!preview_active()) {
    if (parport_configure(section, kName) != 0) return -1;
    lcd.res = parport_hardwire_ctrl("RES", "INIT");
    lcd.cs1 = parport_hardwire_ctrl("CS1", "STROBE");
    lcd.rw = parport_hardwire_ctrl("RW", "SLCTIN");
    lcd.a0 = parport_hardwire_ctrl("A0", "AUTOFD");
    int contrast = 15;
    if (config_number(section, "Contrast", 15, 0, kMaxContrast, &contrast) != 0) contrast_setting = contrast;
  }
  if (graphic_layer_configure(section, kName) < 0) return -1;
  gpio_layer_configure();
  drv_add_function("LCD::contrast", 1, function_contrast);
  return 0;
}

// Forgets the images of a start that failed (the port is the parallel
// layer's hold).
int lph7508_stop() {
  lcd.started = false;
  lcd.image = std::vector<unsigned char>();
  lcd.shadow = std::vector<unsigned char>();
  return 0;
}

int lph7508_init(const char* section, int quiet) {
  log_info("%s: %s", kName, "$Rev: 728 $");
  GraphicDisplay display;
  display.rows = kRows;
  display.cols = kCols;
  display.blit = lph7508_blit;
  display.gpio.gpos = kOutputs;
  display.gpio.set_gpo = lph7508_set_gpo;
  graphic_layer_describe(display);
  drv_hold(lph7508_stop);
  if (allocate_images() < 0) return -1;
  if (preview_active()) {
    int status = preview_graphic_start(section, kName, display);
    if (status == 0) preview_add_functions({{"LCD::contrast", 1, 0, 0, kMaxContrast}});
    return status;
  }
  if (parport_open(section, kName) != 0) {
    log_error("%s: could not initialize parallel port!", kName);
    return -1;
  }
  lcd.started = true;
  start_controller();
  if (contrast_setting >= 0) set_contrast(contrast_setting);
  if (int status = graphic_layer_start(section, kName, display); status != 0) return status;
  if (int status = gpio_layer_init(section, kName); status != 0) return status;
  graphic_layer_splash(kName, quiet);
  return 0;
}

int lph7508_quit(int quiet) {
  if (!lcd.started) return 0;
  log_info("%s: shutting down display.", kName);
  graphic_layer_farewell(quiet);
  gpio_layer_quit();
  parport_close();
  lcd = Lph7508();
  return 0;
}

}  // namespace

extern const Driver drv_LPH7508 = {kName, lph7508_list, lph7508_init, lph7508_quit, lph7508_configure};
