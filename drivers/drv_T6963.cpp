// T6963: graphic LCD modules on the T6963 controller, wired to the parallel
// port. The controller's eight data lines sit on the port's data lines and
// its four active-low inputs on control lines:
//   CE  chip enable      "Wire.CE"  (default STROBE)
//   CD  command (high) or data (low)  "Wire.CD" (default SLCTIN)
//   RD  read strobe      "Wire.RD"  (default AUTOFD)
//   WR  write strobe     "Wire.WR"  (default INIT)
//
// The driver keeps two bit images, the wanted one and the one last sent, and
// writes only the changed bytes, as auto-write bursts that carry gaps of up
// to four unchanged bytes along (a new burst costs three commands).
// Memory map: text home 0x0000 (cleared, never shown), graphic home 0x0200;
// dual-scan modules have a second half at 0x8000 and 0x8200.
//
// Display section keys: "Model" (generic), "Size" (pixels, required), "font"
// (cell, default 6x8), "Cell" (pixels per memory byte, 5..8, default 6),
// "DualScan" (0..1), "Port", the four "Wire." keys, and the timings ACC,
// OH, PW, DH, CDS of "Timing".
#include <strings.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/log.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/layers/graphic.h"
#include "drivers/generic/picture/preview.h"
#include "drivers/generic/buses/parport.h"
#include "core/udelay.h"

namespace {

constexpr const char* kName = "T6963";
constexpr const char* kModels[] = {"generic"};

// Controller commands.
constexpr uint8_t kSetCursorPointer = 0x21;
constexpr uint8_t kSetOffsetRegister = 0x22;
constexpr uint8_t kSetAddressPointer = 0x24;
constexpr uint8_t kSetTextHome = 0x40;
constexpr uint8_t kSetTextArea = 0x41;
constexpr uint8_t kSetGraphicHome = 0x42;
constexpr uint8_t kSetGraphicArea = 0x43;
constexpr uint8_t kModeOrInternal = 0x80;
constexpr uint8_t kDisplayGraphicOnly = 0x98;
constexpr uint8_t kCursorOneLine = 0xA0;
constexpr uint8_t kAutoWrite = 0xB0;
constexpr uint8_t kAutoReset = 0xB2;

// Status bits.
constexpr uint8_t kStatusCommandAndData = 0x03;  // STA0, STA1
constexpr uint8_t kStatusAutoWrite = 0x08;       // STA3
constexpr int kStatusReads = 1000;

constexpr int kTextHome = 0x0000, kGraphicHome = 0x0200;
constexpr int kSecondHalf = 0x8000;
constexpr int kMaxEqualInRun = 4;

struct T6963 {
  bool started = false;
  uint8_t ce = 0, cd = 0, rd = 0, wr = 0;   // control line masks
  int t_acc = 150, t_oh = 50, t_pw = 80, t_dh = 40, t_cds = 100;  // ns
  int cell = 6;
  bool dual_scan = false;
  int trows = 0;
  int tcols = 0;  // bytes of one pixel row (the graphic area): a partly used last byte counts
  std::vector<unsigned char> image, shadow;  // wanted and sent bytes
  bool error = false;                        // a status wait timed out
};
T6963 lcd;

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Reads the status until the bits of mask are set, at most kStatusReads
// times; a timeout is logged, noted in the error flag and otherwise ignored.
void status_wait(int kind, uint8_t mask) {
  parport_direction(1);
  parport_control(lcd.ce | lcd.rd, 0);
  ndelay(static_cast<uint32_t>(lcd.t_acc));
  int reads = 0;
  while ((parport_read() & mask) != mask) {
    if (++reads >= kStatusReads) {
      log_debug("drv_T6963: hang in status%d", kind);
      lcd.error = true;
      break;
    }
    cpu_pause();
  }
  parport_control(lcd.ce | lcd.rd, lcd.ce | lcd.rd);
  ndelay(static_cast<uint32_t>(lcd.t_oh));
  parport_direction(0);
}

void write_strobe() {
  parport_control(lcd.ce | lcd.wr, 0);
  ndelay(static_cast<uint32_t>(lcd.t_pw));
  parport_control(lcd.ce | lcd.wr, lcd.ce | lcd.wr);
  ndelay(static_cast<uint32_t>(lcd.t_dh));
}

void write_command(uint8_t command) {
  status_wait(1, kStatusCommandAndData);
  parport_data(command);
  write_strobe();
}

void write_data(uint8_t data, bool automatic) {
  if (automatic) {
    status_wait(2, kStatusAutoWrite);
  } else {
    status_wait(1, kStatusCommandAndData);
  }
  parport_data(data);
  parport_control(lcd.cd, 0);
  ndelay(static_cast<uint32_t>(lcd.t_cds));
  write_strobe();
  parport_control(lcd.cd, lcd.cd);
}

void command_word(uint8_t command, int value) {
  write_data(static_cast<uint8_t>(value & 0xFF), false);
  write_data(static_cast<uint8_t>(value >> 8 & 0xFF), false);
  write_command(command);
}

// Sends n bytes from address (zeros when data is null) in one auto write.
void burst(int address, const unsigned char* data, int n) {
  command_word(kSetAddressPointer, address);
  write_command(kAutoWrite);
  for (int i = 0; i < n; ++i) {
    write_data(data != nullptr ? data[i] : 0, true);
    if (!lcd.error) continue;
    lcd.error = false;
    // Both lines keep their long-standing spelling letter for letter: log
    // filters match them.
    if (data != nullptr) {
      log_debug("drv_T6963: bug occured at byte %d of %d, addr=%d", i, n, address);
    } else {
      log_debug("drv_T6963: bug occured at byte %d of %d", i, n);
    }
  }
  status_wait(2, kStatusAutoWrite);
  write_command(kAutoReset);
}

void clear_memory() {
  int text = lcd.trows * lcd.tcols, graphic = DROWS * lcd.tcols;
  if (!lcd.dual_scan) {
    burst(kTextHome, nullptr, text);
    burst(kGraphicHome, nullptr, graphic);
    return;
  }
  burst(kTextHome, nullptr, text / 2);
  burst(kGraphicHome, nullptr, graphic / 2);
  burst(kSecondHalf + kTextHome, nullptr, text / 2);
  burst(kSecondHalf + kGraphicHome, nullptr, graphic / 2);
}

void setup_controller() {
  command_word(kSetTextHome, kTextHome);
  command_word(kSetTextArea, lcd.tcols);
  command_word(kSetGraphicHome, kGraphicHome);
  command_word(kSetGraphicArea, lcd.tcols);
  write_command(kModeOrInternal);
  command_word(kSetOffsetRegister, 0x0002);
  write_command(kDisplayGraphicOnly);
  write_command(kCursorOneLine);
  command_word(kSetCursorPointer, 0x0000);
  clear_memory();
}

// Address of image byte index for pixel row y: every pixel row starts on a
// new graphic-area line, and the lower half of a dual-scan module starts at
// 0x8200.
int address_of(int y, int index) {
  int base = kGraphicHome;
  if (lcd.dual_scan && y >= DROWS / 2) base = kSecondHalf + kGraphicHome - (DROWS / 2) * lcd.tcols;
  return (base + index) & 0xFFFF;
}

// The image byte of pixel (y, x).
int byte_of(int y, int x) { return y * lcd.tcols + x / lcd.cell; }

void t6963_blit(int row, int col, int height, int width) {
  for (int y = row; y < row + height; ++y) {
    for (int x = col; x < col + width; ++x) {
      int index = byte_of(y, x);
      unsigned char bit = static_cast<unsigned char>(1 << (lcd.cell - 1 - x % lcd.cell));
      if (graphic_layer_black(y, x)) {
        lcd.image[index] |= bit;
      } else {
        lcd.image[index] &= static_cast<unsigned char>(~bit);
      }
    }
    int first = byte_of(y, col), last = byte_of(y, col + width - 1);
    for (int i = first; i <= last; ++i) {
      if (lcd.image[i] == lcd.shadow[i]) continue;
      int end = i, j = i + 1;
      for (int equal = 0; j <= last; ++j) {
        if (lcd.image[j] != lcd.shadow[j]) {
          end = j;
          equal = 0;
        } else if (++equal > kMaxEqualInRun) {
          break;
        }
      }
      for (int k = i; k <= end; ++k) lcd.shadow[k] = lcd.image[k];
      burst(address_of(y, i), lcd.image.data() + i, end - i + 1);
      i = j;
    }
  }
}

int t6963_list() {
  for (const char* model : kModels) std::printf("%s ", model);
  return 0;
}

int read_model(const char* section) {
  std::string model = config_get(section, "Model", "generic").value_or("generic");
  if (model.empty()) {
    log_error("%s: empty '%s.Model' entry from %s", kName, section, config_source());
    return -1;
  }
  for (const char* known : kModels) {
    if (strcasecmp(known, model.c_str()) == 0) return 0;
  }
  log_error("%s: %s.Model '%s' is unknown from %s", kName, section, model.c_str(), config_source());
  return -1;
}

// Reads "Size" (pixels) into the record. 0, or -1 after the message.
int read_size(const char* section, GraphicDisplay& display) {
  return drv_size_value(kName, section, "Size", "", kDrvMaxCols, kDrvMaxRows, &display.cols, &display.rows);
}

// Both images, all zero like the cleared display memory, one graphic-area
// line per pixel row.
int allocate_images() {
  std::size_t bytes = static_cast<std::size_t>(DROWS) * static_cast<std::size_t>(lcd.tcols);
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

// The port, its wiring and the timings into the record. 0 or -1.
int configure_port(const char* section) {
  if (parport_configure(section, kName) != 0) return -1;
  lcd.ce = parport_wire_ctrl("CE", "STROBE");
  lcd.cd = parport_wire_ctrl("CD", "SLCTIN");
  lcd.rd = parport_wire_ctrl("RD", "AUTOFD");
  lcd.wr = parport_wire_ctrl("WR", "INIT");
  if (lcd.ce == kParportBadWire || lcd.cd == kParportBadWire || lcd.rd == kParportBadWire || lcd.wr == kParportBadWire)
    return -1;
  lcd.t_acc = timing(kName, section, "ACC", 150, "ns");
  lcd.t_oh = timing(kName, section, "OH", 50, "ns");
  lcd.t_pw = timing(kName, section, "PW", 80, "ns");
  lcd.t_dh = timing(kName, section, "DH", 40, "ns");
  lcd.t_cds = timing(kName, section, "CDS", 100, "ns");
  return 0;
}

int open_port(const char* section) {
  if (parport_open(section, kName) != 0) {
    log_error("%s: could not initialize parallel port!", kName);
    return -1;
  }
  uint8_t all = lcd.ce | lcd.cd | lcd.rd | lcd.wr;
  parport_control(all, all);
  parport_direction(0);
  return 0;
}

// Forgets the images of a start that failed after it opened the port (the
// port itself is the parallel layer's hold).
int t6963_stop() {
  lcd.started = false;
  lcd.image = std::vector<uint8_t>();
  lcd.shadow = std::vector<uint8_t>();
  return 0;
}

// The display record that configure made for the start.
GraphicDisplay record;

int t6963_configure(const char* section) {
  lcd = T6963();
  record = GraphicDisplay();
  record.blit = t6963_blit;
  if (read_model(section) < 0 || read_size(section, record) < 0 || graphic_read_font(kName, section, false) < 0)
    return -1;
  record.xres = XRES;
  record.yres = YRES;
  int cell = 6, dual = 0;
  config_number(section, "Cell", 6, 5, 8, &cell);
  config_number(section, "DualScan", 0, 0, 1, &dual);
  lcd.cell = cell;
  lcd.dual_scan = dual == 1;
  if (!preview_active() && configure_port(section) < 0) return -1;
  return graphic_layer_configure(section, kName);
}

int t6963_init(const char* section, int quiet) {
  log_info("%s: %s", kName, "$Rev: 728 $");
  const GraphicDisplay& display = record;
  graphic_layer_describe(display);
  lcd.trows = DROWS / 8;
  lcd.tcols = (DCOLS + lcd.cell - 1) / lcd.cell;
  log_info("%s: %dx%d %sScan %d bits/cell", kName, DCOLS, DROWS, lcd.dual_scan ? "Dual" : "Single", lcd.cell);
  if (preview_active()) return preview_graphic_start(section, kName, display);
  if (allocate_images() < 0 || open_port(section) < 0) return -1;
  lcd.started = true;
  drv_hold(t6963_stop);
  setup_controller();
  if (int status = graphic_layer_start(section, kName, display); status != 0) return status;
  graphic_layer_splash(kName, quiet);
  return 0;
}

int t6963_quit(int quiet) {
  if (!lcd.started) return 0;
  log_info("%s: shutting down.", kName);
  graphic_layer_farewell(quiet);
  parport_close();
  lcd = T6963();
  return 0;
}

}  // namespace

extern const Driver drv_T6963 = {kName, t6963_list, t6963_init, t6963_quit, t6963_configure};
