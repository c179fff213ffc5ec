// The I2C layer: i2c-dev requests through the device seam.
#include "drivers/generic/drv_generic_i2c.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <strings.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "core/cfg.h"
#include "core/log.h"
#include "drivers/generic/device_io.h"
#include "drivers/generic/udelay.h"

namespace {

// Holds the one bus connection that the functions below share. i2c_open stores the names first,
// because settings and messages are looked up through them, and the descriptor once the slave is
// selected. i2c_wire needs only the names, while i2c_data and i2c_command send through the open
// descriptor. Closing drops the descriptor and keeps the names.
struct I2cState {
  std::string section, driver;  // configuration section, message prefix
  DeviceFd fd;                  // the bus device
};

I2cState state;

const char* name() { return state.driver.c_str(); }

// Every transfer is a write on state.fd; size selects the kind of transaction, and data may be
// null only for the quick one, which carries no bytes.
int smbus(uint8_t command, uint32_t size, i2c_smbus_data* data) {
  i2c_smbus_ioctl_data request{I2C_SMBUS_WRITE, command, size, data};
  return device_request(state.fd.get(), I2C_SMBUS, &request);
}

// The configured text of key, or empty when absent.
std::string setting(const char* key) {
  std::optional<std::string> value = config_get(state.section.c_str(), key, nullptr);
  return value ? *value : std::string();
}

// The slave address from its decimal text, or -1 after a message.
long slave_address(const std::string& text) {
  if (text.empty()) {
    log_error("%s: no '%s.Device' entry from %s", name(), state.section.c_str(), config_source());
    return -1;
  }
  char* end = nullptr;
  // Base 10 only: "39" selects 0x27, while "0x27" stops at the x and is refused.
  long address = std::strtol(text.c_str(), &end, 10);
  // Seven-bit addresses end at 0x7F. A number too large for long saturates and fails the same
  // test.
  if (*end != '\0' || address < 0 || address > 0x7F) {
    log_error("%s: bad %s.Device '%s' from %s", name(), state.section.c_str(), text.c_str(), config_source());
    return -1;
  }
  return address;
}

}  // namespace

int i2c_open(const char* section, const char* driver) {
  state.section = section;
  state.driver = driver;
  udelay_init();
  std::string port = setting("Port");
  std::string device = setting("Device");
  if (port.empty()) {
    log_error("%s: no '%s.Port' entry from %s", driver, section, config_source());
    return -1;
  }
  long address = slave_address(device);
  if (address < 0) return -1;
  log_info("%s: initializing I2C bus %s", driver, port.c_str());
  // Owned locally until the slave is selected, so the early returns close the bus and leave
  // state.fd alone.
  DeviceFd fd(device_open(port.c_str(), O_WRONLY));
  if (!fd.is_open()) {
    log_error("%s: I2C bus %s open failed !\n", driver, port.c_str());
    return -1;
  }
  log_info("%s: selecting slave device 0x%lx", driver, address);
  // I2C_SLAVE takes the address itself as its argument, not a pointer to it, hence the cast.
  if (device_request(fd.get(), I2C_SLAVE, reinterpret_cast<void*>(static_cast<uintptr_t>(address))) < 0) {
    log_error("%s: error selecting slave device 0x%lx\n", driver, address);
    return -1;
  }
  log_info("%s: initializing I2C slave device 0x%lx", driver, address);
  // The quick write below goes through state.fd, so the move must come first, and a failure then
  // needs the explicit reset.
  state.fd = std::move(fd);
  if (smbus(0, I2C_SMBUS_QUICK, nullptr) < 0) {
    log_error("%s: error initializing device 0x%lx\n", driver, address);
    state.fd.reset();
    return -1;
  }
  return 0;
}

int i2c_close() {
  state.fd.reset();
  return 0;
}

uint8_t i2c_wire(const char* signal, const char* def) {
  std::string key = std::string("Wire.") + signal;
  std::optional<std::string> configured = config_get(state.section.c_str(), key.c_str(), def);
  std::string value = configured ? *configured : std::string();
  if (strcasecmp(value.c_str(), "GND") == 0) {
    log_info("%s: wiring: [DISPLAY:%s]<==>[i2c:GND]", name(), signal);
    return 0;
  }
  // Exactly three characters: "DB3" gives mask 0x08, while "DB10" and "DB8" fall through to the
  // error.
  if (value.size() == 3 && strncasecmp(value.c_str(), "DB", 2) == 0 && value[2] >= '0' && value[2] <= '7') {
    int line = value[2] - '0';
    log_info("%s: wiring: [DISPLAY:%s]<==>[i2c:DB%d]", name(), signal, line);
    return static_cast<uint8_t>(1u << line);
  }
  log_error("%s: unknown signal <%s> for wire <%s>", name(), value.c_str(), signal);
  log_error("%s: should be DB0..7 or GND", name());
  return kI2cBadWire;
}

void i2c_data(uint8_t value) {
  i2c_smbus_data data{};
  data.byte = value;
  if (smbus(value, I2C_SMBUS_BYTE_DATA, &data) < 0) log_info("I2C: device %d IOCTL failed !\n", state.fd.get());
}

// Returns once the single transfer is done; a failure is reported to the caller but not logged
// here.
int i2c_command(uint8_t command, const uint8_t* data, int length) {
  i2c_smbus_data block{};
  // A negative length counts as 0, and 40 bytes are cut to 32, which is all the block can hold.
  int count = length < 0 ? 0 : (length > kI2cBlockMax ? kI2cBlockMax : length);
  // The block's first byte is its length and the data starts at index 1, so three bytes occupy
  // indexes 1 to 3.
  block.block[0] = static_cast<uint8_t>(count);
  if (count > 0) std::memcpy(block.block + 1, data, static_cast<std::size_t>(count));
  return smbus(command, I2C_SMBUS_BLOCK_DATA, &block) < 0 ? -1 : 0;
}
