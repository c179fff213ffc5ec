// The I2C layer: i2c-dev requests through the device seam.
#include "drivers/generic/buses/i2c.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "drivers/generic/drv.h"
#include "core/log.h"
#include "core/device_io.h"
#include "core/udelay.h"
#include "drivers/generic/buses/device_hint.h"

namespace {

// Holds one bus and one slave at a time, shared by the functions here. section and driver must be
// set before setting(), name() or i2c_wire() is used; i2c_configure sets both first.
struct I2cState {
  std::string section, driver;  // configuration section, message prefix
  DeviceFd fd;                  // the bus device
  long address = -1;            // the selected slave
  bool failing = false;         // the last transfer failed (and was logged)
};

I2cState state;

// "Port" and "Device" as i2c_configure read them, for the i2c_open of that
// section.
struct I2cSettings {
  std::string section;  // drv_configured_tag of the section; empty: nothing configured
  std::string port;
  long address = -1;
};
I2cSettings settings;
// Serves the list of buses after a failed open; the bus itself is opened by the full path in Port.
std::string bus_directory = "/dev";

const char* name() { return state.driver.c_str(); }

// Makes one SMBus write on state.fd, negative on failure with errno set by the request. The two
// sizes used here carry no data block: a quick write sends nothing beyond the address, and a byte
// write sends command itself as the byte, so data is null for both.
int smbus(uint8_t command, uint32_t size, i2c_smbus_data* data) {
  i2c_smbus_ioctl_data request{I2C_SMBUS_WRITE, command, size, data};
  return device_request(state.fd.get(), I2C_SMBUS, &request);
}

// The configured text of key, or empty when absent.
std::string setting(const char* key) {
  std::optional<std::string> value = config_get(state.section.c_str(), key, nullptr);
  return value ? *value : std::string();
}

// The slave address from its text: decimal (39) or hexadecimal with 0x
// (0x27, as i2cdetect prints it). -1 after a message.
long slave_address(const std::string& text) {
  if (text.empty()) {
    log_error("%s: no '%s.Device' entry from %s", name(), state.section.c_str(), config_source());
    return -1;
  }
  // A bare "0x" is too short to count as hexadecimal; the decimal reading then stops at the x and
  // the text is refused.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* digits = hex ? text.c_str() + 2 : text.c_str();
  char* end = nullptr;
  long address = -1;
  // The digit test keeps out the blanks and signs that strtol would skip or accept. Without 0x the
  // base is 10 even after a leading zero: "0x27" gives 39, "27" gives 27 and "039" gives 39. A
  // text such as "A5" passes this test, but strtol stops at the A and the next check refuses it.
  if (std::isxdigit(static_cast<unsigned char>(*digits)) != 0) address = std::strtol(digits, &end, hex ? 16 : 10);
  // Slave addresses have 7 bits, so 0x7F is the highest. A number too large for long comes back
  // from strtol as the largest long and fails here too.
  if (end == nullptr || *end != '\0' || address < 0 || address > 0x7F) {
    log_error("%s: bad %s.Device '%s' from %s", name(), state.section.c_str(), text.c_str(), config_source());
    return -1;
  }
  return address;
}

// The I2C bus devices there are, as paths in name order ("" for none).
std::string existing_buses() {
  std::vector<std::string> found;
  if (DIR* dir = opendir(bus_directory.c_str())) {
    while (const dirent* entry = readdir(dir))
      if (std::strncmp(entry->d_name, "i2c-", 4) == 0) found.push_back(bus_directory + "/" + entry->d_name);
    closedir(dir);
  }
  // The order is by text, so i2c-10 comes before i2c-2.
  std::sort(found.begin(), found.end());
  std::string list;
  for (const std::string& path : found) list += (list.empty() ? "" : " ") + path;
  return list;
}

// Opens the bus device without waiting (a FIFO or a terminal could block);
// i2c-dev ignores O_NONBLOCK, so it stays set. The descriptor, or one that
// is not open after the messages.
DeviceFd open_bus(const std::string& port) {
  DeviceFd fd(device_open(port.c_str(), O_WRONLY | O_NONBLOCK));
  if (!fd.is_open()) {
    // errno is saved before the logging, which may change it, because the choice of hint below
    // still depends on it.
    const int error = errno;
    log_error("%s: I2C bus %s open failed: %s", name(), port.c_str(), std::strerror(error));
    if (error == ENOENT) {
      std::string buses = existing_buses();
      if (buses.empty())
        log_error("%s: no I2C bus exists (%s/i2c-*): is the i2c-dev module loaded?", name(), bus_directory.c_str());
      else
        log_error("%s: the I2C buses here are %s", name(), buses.c_str());
    }
    if (error == EACCES || error == EPERM)
      device_access_hint(name(), port, "i2c", "the i2c-tools package (its udev rule)");
    return fd;
  }
  struct stat status {};
  // The check looks at the open descriptor and not at the path, so it judges the very node that
  // was opened.
  if (device_fstat(fd.get(), &status) < 0 || !S_ISCHR(status.st_mode)) {
    log_error("%s: %s is not an I2C bus device (no character device)", name(), port.c_str());
    fd.reset();
  }
  return fd;
}

}  // namespace

int i2c_configure(const char* section, const char* driver) {
  state.section = section;
  state.driver = driver;
  // The tag is emptied first and set again after both values have passed, so a failed read leaves
  // nothing that i2c_open could take for configured.
  settings.section.clear();
  std::string port = setting("Port");
  std::string device = setting("Device");
  if (port.empty()) {
    log_error("%s: no '%s.Port' entry from %s", driver, section, config_source());
    return -1;
  }
  long address = slave_address(device);
  if (address < 0) return -1;
  settings.section = drv_configured_tag(section);
  settings.port = port;
  settings.address = address;
  return 0;
}

int i2c_open(const char* section, const char* driver) {
  // Settings read for this section by an earlier i2c_configure are used as they are; otherwise
  // they are read now, and a bad entry ends the open.
  if (settings.section != drv_configured_tag(section) && i2c_configure(section, driver) < 0) return -1;
  state.section = section;
  state.driver = driver;
  state.failing = false;
  settings.section.clear();  // read once for one open
  udelay_init();
  const std::string port = settings.port;
  const long address = settings.address;
  log_info("%s: initializing I2C bus %s", driver, port.c_str());
  DeviceFd fd = open_bus(port);
  if (!fd.is_open()) return -1;
  log_info("%s: selecting slave device 0x%lx", driver, address);
  // I2C_SLAVE takes the address itself as its argument, not a pointer to it, hence the cast.
  // Selecting sends nothing on the bus, so success here does not yet show that a device is
  // present.
  if (device_request(fd.get(), I2C_SLAVE, reinterpret_cast<void*>(static_cast<uintptr_t>(address))) < 0) {
    log_error("%s: error selecting slave device 0x%lx: %s", driver, address, std::strerror(errno));
    return -1;
  }
  log_info("%s: initializing I2C slave device 0x%lx", driver, address);
  // smbus works on state.fd, so the descriptor has to move there before the first transfer. Until
  // this point a failed open leaves state.fd untouched.
  state.fd = std::move(fd);
  state.address = address;
  // The quick write tests whether a device acknowledges the address. When it fails, the message
  // comes before the reset, since closing could change errno.
  if (smbus(0, I2C_SMBUS_QUICK, nullptr) < 0) {
    log_error("%s: error initializing device 0x%lx: %s", driver, address, std::strerror(errno));
    state.fd.reset();
    return -1;
  }
  drv_hold(i2c_close);
  return 0;
}

int i2c_close() {
  state.fd.reset();
  return 0;
}

void i2c_set_bus_directory(const char* directory) { bus_directory = directory != nullptr ? directory : "/dev"; }

// Returns the bit mask of the data line that a display signal is wired to: "DB3" gives 1 << 3 = 8,
// and "GND" gives 0, no line at all. A null active_low means that the signal cannot be inverted.
// On kI2cBadWire *active_low keeps its old value.
uint8_t i2c_wire(const char* signal, const char* def, bool* active_low) {
  std::string key = std::string("Wire.") + signal;
  std::optional<std::string> configured = config_get(state.section.c_str(), key.c_str(), def);
  std::string value = configured ? *configured : std::string();
  if (strcasecmp(value.c_str(), "GND") == 0) {
    log_info("%s: wiring: [DISPLAY:%s]<==>[i2c:GND]", name(), signal);
    if (active_low != nullptr) *active_low = false;
    return 0;
  }
  // The '!' is taken off only when the caller accepts active low. Otherwise it stays in line_name,
  // which then has four characters for "!DB3" and is refused below.
  const bool low = active_low != nullptr && !value.empty() && value[0] == '!';
  const std::string line_name = low ? value.substr(1) : value;
  if (line_name.size() == 3 && strncasecmp(line_name.c_str(), "DB", 2) == 0 && line_name[2] >= '0' &&
      line_name[2] <= '7') {
    int line = line_name[2] - '0';
    log_info("%s: wiring: [DISPLAY:%s]<==>[i2c:%sDB%d]", name(), signal, low ? "!" : "", line);
    if (active_low != nullptr) *active_low = low;
    return static_cast<uint8_t>(1u << line);
  }
  log_error("%s: unknown signal <%s> for wire <%s>", name(), value.c_str(), signal);
  log_error("%s: should be DB0..7%s or GND", name(), active_low != nullptr ? ", !DB0..7 (active low)" : "");
  return kI2cBadWire;
}

// Sends one byte to the selected slave and logs the first failure of a run only, so that a display
// unplugged during updates does not fill the log. A success arms the message again: fail, fail,
// success, fail logs two lines. Each failure still returns -1.
int i2c_data(uint8_t value) {
  if (smbus(value, I2C_SMBUS_BYTE, nullptr) < 0) {
    if (!state.failing) log_error("%s: I2C write to device 0x%lx failed: %s", name(), state.address, std::strerror(errno));
    state.failing = true;
    return -1;
  }
  state.failing = false;
  return 0;
}
