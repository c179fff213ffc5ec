// The parallel port layer: ppdev through the device seam, raw ports through
// the port seam, line names decoded from the configuration.
#include "drivers/generic/buses/parport.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <linux/ppdev.h>
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "core/cfg.h"
#include "drivers/generic/drv.h"
#include "core/log.h"
#include "core/device_io.h"
#include "core/port_io.h"
#include "core/udelay.h"

namespace {

// The port inverts these control lines between register and pin.
constexpr uint8_t kInverted = kParportStrobe | kParportAutofd | kParportSlctin;
// Highest port a process may reach with per-port permissions.
constexpr unsigned kPermitLimit = 0x3FF;
// The register at power-up: STROBE, AUTOFD and INIT high, SLCTIN low.
constexpr uint8_t kShadowStart = 0x0C;

// A non-zero base means raw mode is open, and an open fd means ppdev mode. With neither, the port
// is closed. Both modes share section and driver, which the wiring functions and messages read.
struct ParportState {
  std::string section, driver;  // configuration section, message prefix
  std::string path;             // ppdev device, held while open
  DeviceFd fd;                  // ppdev descriptor
  uint16_t base = 0;            // raw port base, 0 in ppdev mode
  // Raw mode builds every control write from this copy instead of reading the register back, so
  // each raw write to base + 2 has to update it first.
  uint8_t shadow = kShadowStart;  // raw mode: last control register value
};

ParportState state;

// "Port" as parport_configure read it, for the parport_open of that section.
struct ParportSettings {
  // Compared with the tag of the section being opened, so values read for one section are not used
  // for another.
  std::string section;  // drv_configured_tag of the section; empty: nothing configured
  std::string port;
};
ParportSettings settings;

// The pointer belongs to state.driver and holds only until the next configure, open or reset
// assigns that string.
const char* name() { return state.driver.c_str(); }

bool raw() { return state.base != 0; }

// One ppdev request; its result is not examined.
void ppdev(unsigned long request, void* arg) { device_request(state.fd.get(), request, arg); }

// Writes the hardware value of the control lines of mask.
void control_write(uint8_t mask, uint8_t hardware) {
  if (raw()) {
    // The bits of mask are cleared, then hardware is merged in. Callers pass hardware already
    // limited to mask, so the XOR acts as an OR. With shadow 0x0C, mask 0x01 and hardware 0x01 the
    // result is 0x0D, and the direction bit and other lines stay as they were.
    state.shadow = static_cast<uint8_t>((state.shadow & ~mask) ^ hardware);
    port_out8(state.shadow, static_cast<uint16_t>(state.base + 2));
  } else {
    // The kernel does the read-modify-write under this mask, so ppdev mode needs no shadow.
    ppdev_frob_struct frob{mask, hardware};
    ppdev(PPFCONTROL, &frob);
  }
}

// A raw base when the whole text is a non-zero number, else 0.
uint16_t raw_base(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text.c_str(), &end, 0);
  uint16_t base = static_cast<uint16_t>(value & 0xFFFF);
  // The number must use up the whole text. "0x378" and "888" both give 0x378. "/dev/parport0"
  // stops at its first character, and "0378" stops at the 8 because a leading 0 means octal, so
  // both give 0 and are opened as device paths.
  return (end != nullptr && *end == '\0' && base != 0) ? base : 0;
}

int open_ppdev(const std::string& path) {
  log_info("%s: using ppdev %s", name(), path.c_str());
  int fd = device_open(path.c_str(), O_RDWR);
  if (fd < 0) {
    log_error("%s: open(%s) failed: %s", name(), path.c_str(), std::strerror(errno));
    return -1;
  }
  // From here each early return closes the descriptor, and state is touched only once the claim
  // has succeeded.
  DeviceFd owned(fd);
  // ppdev refuses requests that touch the port's registers until the port is claimed, so this has
  // to precede any line access.
  if (device_request(fd, PPCLAIM, nullptr) < 0) {
    // Saved before logging, because the arguments below use it twice and library calls may change
    // errno.
    int err = errno;
    log_error("%s: ioctl(%s, PPCLAIM) failed: %d %s", name(), path.c_str(), err, std::strerror(err));
    return -1;  // owned closes the device again
  }
  state.path = path;
  state.fd = std::move(owned);
  return 0;
}

int open_raw(uint16_t base) {
  log_error("using raw port 0x%x (deprecated!)", base);
  log_error("You *really* should change your setup and use ppdev!");
  // Base 0x378 gives 0x37B and takes the per-port permission, while 0x3FD gives 0x400 and needs
  // the I/O privilege level, which opens all ports to the process.
  if (base + 3u > kPermitLimit) {
    if (port_privilege(3) != 0) {
      log_error("%s: iopl(3) failed: %s", name(), std::strerror(errno));
      // state.base is still unset here, so a refused permission does not switch the layer to raw
      // mode.
      return -1;
    }
  } else if (port_permit(base, 3, 1) != 0) {
    // The three ports asked for are data at base, status at base + 1 and control at base + 2.
    log_error("%s: ioperm(0x%x) failed: %s", name(), base, std::strerror(errno));
    return -1;
  }
  state.base = base;
  return 0;
}

struct Line {
  const char* name;
  uint8_t mask;
  const char* wiring;  // the PARPORT part of the wiring message
};

constexpr Line kControlLines[] = {
    {"STROBE", kParportStrobe, "STROBE (Pin  1)"},
    {"AUTOFD", kParportAutofd, "AUTOFD (Pin 14)"},
    {"INIT", kParportInit, "INIT   (Pin 16)"},
    {"SLCTIN", kParportSlctin, "SLCTIN (Pin 17)"},
};
constexpr Line kStatusLines[] = {
    {"ERROR", kParportError, "ERROR    (Pin 15)"},
    {"SELECT", kParportSelect, "SELECT   (Pin 13)"},
    {"PAPEROUT", kParportPaperout, "PAPEROUT (Pin 12)"},
    {"ACK", kParportAck, "ACK      (Pin 10)"},
    {"BUSY", kParportBusy, "BUSY     (Pin 11)"},
};

void log_wiring(const char* signal, const char* line) {
  log_info("%s: wiring: DISPLAY:%-9s - PARPORT:%s", name(), signal, line);
}

// The configured value of "Wire.<signal>", or def.
std::string wire_value(const char* signal, const char* def) {
  // The lookup uses state.section, so parport_configure or parport_open must have run before any
  // wiring function.
  std::string key = std::string("Wire.") + signal;
  std::optional<std::string> value = config_get(state.section.c_str(), key.c_str(), def);
  return value ? *value : std::string();
}

// The mask of a named line of table, or kParportBadWire when it has none.
template <std::size_t N>
uint8_t find_line(const Line (&table)[N], const char* signal, const std::string& value) {
  // GND is tested before the table and gives mask 0, which parport_control and parport_toggle
  // ignore. A signal tied to ground therefore needs no special case in the drivers. Names match in
  // any letter case.
  if (strcasecmp(value.c_str(), "GND") == 0) {
    log_wiring(signal, "GND");
    return 0;
  }
  for (const Line& line : table) {
    if (strcasecmp(value.c_str(), line.name) == 0) {
      log_wiring(signal, line.wiring);
      return line.mask;
    }
  }
  return kParportBadWire;
}

uint8_t control_mask(const char* signal, const std::string& value) {
  std::string line = value;
  // SELECT is really a status line, but as a control line name it is still accepted as an alias
  // and rewritten before the table search.
  if (strcasecmp(line.c_str(), "SELECT") == 0) {
    log_error("%s: SELECT is deprecated. Please use SLCTIN instead!", name());
    line = "SLCTIN";
  }
  uint8_t mask = find_line(kControlLines, signal, line);
  if (mask == kParportBadWire) {
    log_error("%s: unknown signal <%s> for control line <%s>", name(), value.c_str(), signal);
    log_error("%s: should be STROBE, AUTOFD, INIT, SLCTIN or GND", name());
  }
  return mask;
}

}  // namespace

int parport_configure(const char* section, const char* driver) {
  state.section = section;
  state.driver = driver;
  // Cleared first, so that a failed configure cannot leave an earlier section's port behind for
  // the next open.
  settings.section.clear();
  std::optional<std::string> port = config_get(section, "Port", nullptr);
  if (!port || port->empty()) {
    log_error("%s: no '%s.Port' entry from %s", driver, section, config_source());
    return -1;
  }
  settings.section = drv_configured_tag(section);
  settings.port = *port;
  return 0;
}

int parport_open(const char* section, const char* driver) {
  // The configuration is read here only when the tags differ. That includes a second open of the
  // same section, since each open clears the tag.
  if (settings.section != drv_configured_tag(section) && parport_configure(section, driver) < 0) return -1;
  state.section = section;
  state.driver = driver;
  settings.section.clear();  // read once for one open
  // parport_toggle depends on this calibration for its ndelay.
  udelay_init();
  uint16_t base = raw_base(settings.port);
  int status = base != 0 ? open_raw(base) : open_ppdev(settings.port);
  // Registered only after a successful open, so there is always something to close.
  if (status == 0) drv_hold(parport_close);
  return status;
}

int parport_close() {
  if (raw()) {
    log_debug("drv_generic_parport: closing raw port 0x%x", state.base);
    uint16_t base = state.base;
    // Cleared before the permission is given back, so the port counts as closed even when that
    // step fails and returns -1.
    state.base = 0;
    // The same test as in open_raw, so the kind of permission given back is the kind that was
    // taken.
    if (base + 3u > kPermitLimit) {
      if (port_privilege(0) != 0) {
        log_error("%s: iopl(0) failed: %s", name(), std::strerror(errno));
        return -1;
      }
    } else if (port_permit(base, 3, 0) != 0) {
      log_error("%s: ioperm(0x%x) failed: %s", name(), base, std::strerror(errno));
      return -1;
    }
    return 0;
  }
  // A port that is not open is no error, so a repeated close returns 0.
  if (!state.fd.is_open()) return 0;
  log_debug("drv_generic_parport: closing ppdev %s", state.path.c_str());
  // A failed release is only logged. The device is still closed, and the result depends on that
  // close alone.
  if (device_request(state.fd.get(), PPRELEASE, nullptr) < 0)
    log_error("%s: ioctl(%s, PPRELEASE) failed: %s", name(), state.path.c_str(), std::strerror(errno));
  // release() hands the descriptor over, so state.fd will not close it a second time.
  int closed = device_close(state.fd.release());
  // Taken right after the close, before the string operations can change errno.
  int err = errno;
  std::string path = std::move(state.path);
  state.path.clear();
  if (closed < 0) {
    log_error("%s: close(%s) failed: %s", name(), path.c_str(), std::strerror(err));
    return -1;
  }
  return 0;
}

uint8_t parport_wire_ctrl(const char* signal, const char* def) {
  return control_mask(signal, wire_value(signal, def));
}

uint8_t parport_hardwire_ctrl(const char* signal, const char* line) {
  std::string value = wire_value(signal, "");
  // An empty value counts as nothing configured and gives no warning. The fixed line is used in
  // every case.
  if (!value.empty() && strcasecmp(value.c_str(), line) != 0)
    log_error("%s: ignoring configured signal <%s> for control line <%s>", name(), value.c_str(), signal);
  return control_mask(signal, line);
}

uint8_t parport_wire_status(const char* signal, const char* def) {
  std::string value = wire_value(signal, def);
  uint8_t mask = find_line(kStatusLines, signal, value);
  if (mask == kParportBadWire) {
    log_error("%s: unknown signal <%s> for status line <%s>", name(), value.c_str(), signal);
    log_error("%s: should be ERROR, SELECT, PAPEROUT, ACK, BUSY or GND", name());
  }
  return mask;
}

uint8_t parport_wire_data(const char* signal, const char* def) {
  std::string value = wire_value(signal, def);
  if (strcasecmp(value.c_str(), "GND") == 0) {
    log_wiring(signal, "GND");
    return 0;
  }
  // The length check keeps out names such as "DB10" and makes value[2] valid. "db3" passes and
  // gives mask 0x08 on pin 5, since DB0 sits on pin 2.
  if (value.size() == 3 && strncasecmp(value.c_str(), "DB", 2) == 0 && value[2] >= '0' && value[2] <= '7') {
    int line = value[2] - '0';
    log_info("%s: wiring: DISPLAY:%-9s - PARPORT:DB%d (Pin %2d)", name(), signal, line, line + 2);
    return static_cast<uint8_t>(1u << line);
  }
  log_error("%s: unknown signal <%s> for data line <%s>", name(), value.c_str(), signal);
  log_error("%s: should be DB0..7 or GND", name());
  return kParportBadWire;
}

void parport_direction(int input) {
  if (raw()) {
    // The direction bit shares the control register with the four lines, so it is changed in the
    // shadow and later control writes preserve it.
    state.shadow = static_cast<uint8_t>(state.shadow & ~kParportDataInput);
    if (input != 0) state.shadow |= kParportDataInput;
    port_out8(state.shadow, static_cast<uint16_t>(state.base + 2));
  } else {
    ppdev(PPDATADIR, &input);
  }
}

void parport_control(uint8_t mask, uint8_t value) {
  if (mask == 0) return;
  // Pin levels become register bits by flipping the inverted lines. For mask 0x05 (STROBE and
  // INIT) and value 0x04, 0x04 ^ 0x0B is 0x0F, and masking leaves 0x05: the set STROBE bit pulls
  // its pin low, the set INIT bit drives its pin high.
  control_write(mask, static_cast<uint8_t>((value ^ kInverted) & mask));
}

void parport_toggle(uint8_t mask, int level, unsigned delay_ns) {
  if (mask == 0) return;
  // Both register values are computed before the first write, so no arithmetic lengthens the
  // pulse. For STROBE with level 1, active is 0x00 (pin high) and idle is 0x01 (pin low).
  uint8_t active = static_cast<uint8_t>(((level != 0 ? mask : 0) ^ kInverted) & mask);
  uint8_t idle = static_cast<uint8_t>(((level != 0 ? 0 : mask) ^ kInverted) & mask);
  control_write(mask, active);
  ndelay(delay_ns);
  control_write(mask, idle);
}

void parport_data(uint8_t value) {
  if (raw())
    port_out8(value, state.base);
  else
    ppdev(PPWDATA, &value);
}

uint8_t parport_read() {
  if (raw()) return port_in8(state.base);
  // Starts at 0 because the request's result is not examined, so a request that fills in nothing
  // reads as 0.
  uint8_t value = 0;
  ppdev(PPRDATA, &value);
  return value;
}

uint8_t parport_status() {
  uint8_t value = 0;
  if (raw())
    value = port_in8(static_cast<uint16_t>(state.base + 1));
  else
    ppdev(PPRSTATUS, &value);
  // Bits 3 to 7 are the five status lines. BUSY is passed on as read, without undoing its
  // inversion.
  return static_cast<uint8_t>(value & 0xF8);
}

void parport_debug() {
  // In raw mode this shows the last value written, while ppdev mode asks the driver for the
  // register.
  uint8_t control = state.shadow;
  if (!raw()) ppdev(PPRCONTROL, &control);
  // '+' means the pin is high. For inverted lines that is a clear bit, so 0x0C logs +STROBE
  // +AUTOFD +INIT -SLCTIN.
  auto level = [control](uint8_t bit, bool inverted) { return ((control & bit) != 0) != inverted ? '+' : '-'; };
  log_debug("drv_generic_parport: %cSTROBE %cAUTOFD %cINIT %cSLCTIN", level(kParportStrobe, true),
            level(kParportAutofd, true), level(kParportInit, false), level(kParportSlctin, true));
}

void parport_reset() {
  // Gives up the descriptor without closing it, so that replacing state below does not touch the
  // device.
  state.fd.release();
  state = ParportState{};
}
