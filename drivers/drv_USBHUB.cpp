// USBHUB: no display, but the port indicator LEDs of a USB 2.0 hub, offered
// as general purpose outputs. An output's value selects the indicator of
// that port with the hub class request SET_FEATURE(PORT_INDICATOR):
// 0 automatic, 1 amber, 2 green, 3 off.
//
// Display section keys: "Vendor" (default 0x0409), "Product" (default
// 0x0058), both "0x" and hexadecimal digits; GPO widgets for the ports.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/cfg.h"
#include "core/clock.h"
#include "core/log.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/layers/gpio.h"
#include "drivers/generic/picture/preview.h"
#include "drivers/generic/buses/usb.h"

namespace {

constexpr const char* kName = "USBHUB";
constexpr int kHubClass = 9;
constexpr int kTimeoutMs = 1000;
constexpr int kTypeClassOther = 0x23, kSetFeature = 3, kPortIndicator = 22;
constexpr int kTypeClassDeviceIn = 0xA0, kGetDescriptor = 6, kHubDescriptor = 0x2900;
constexpr int kDescriptorSize = 16, kDescriptorMin = 9;
constexpr int kIndicatorsSupported = 0x80;  // wHubCharacteristics bit 7
constexpr int kAutomatic = 0, kAmber = 1, kGreen = 2, kOff = 3;
constexpr int64_t kGreetUs = 1000000;

UsbOpenDevice usb;  // the hub
int hub_vendor = 0, hub_product = 0;
int hub_ports = 0;  // what the hub's descriptor claims

int hub_set_gpo(int num, int value) {
  if (value < kAutomatic || value > kOff) {
    log_info("%s: value %d out of range (0..3)", kName, value);
    return -1;
  }
  if (!usb.is_open()) return drv_is_gone() ? value : -1;  // kept for the hub's return
  int status = usb_io_checked(usb, [&] {
    return usb_io_control_msg(usb.get(), kTypeClassOther, kSetFeature, kPortIndicator, (num + 1) + value * 256,
                              nullptr, 0, kTimeoutMs);
  });
  if (drv_is_gone()) return value;
  if (status != 0) {
    log_info("%s: usb_control_msg failed with %d", kName, status);
    return -1;
  }
  return 0;
}

void all_ports(int value) {
  for (int port = 0; port < GPOS; ++port) hub_set_gpo(port, value);
}

// "0x" and one to four hexadecimal digits into id; false otherwise.
bool parse_id(const std::string& text, int& id) {
  if (text.size() < 3 || text.size() > 6 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  for (std::size_t i = 2; i < text.size(); ++i) {
    if (std::isxdigit(static_cast<unsigned char>(text[i])) == 0) return false;
  }
  id = static_cast<int>(std::strtol(text.c_str() + 2, nullptr, 16));
  return true;
}

// The message's last word is split only in the source; the log line shows
// it whole.
#define STRANGE_ID   \
  "Strange %s Speci" \
  "fication"

int read_id(const char* section, const char* key, const char* def, const char* what, int& id) {
  // Absent: the default; present, even empty: what it says.
  std::optional<std::string> text =
      config_get_raw(section, key, nullptr) == nullptr ? def : config_get(section, key, "");
  if (!text || text->empty()) {
    log_error("%s: " STRANGE_ID, kName, what);
    return -1;
  }
  if (!parse_id(*text, id)) {
    log_error("%s: " STRANGE_ID ": [%s]", kName, what, text->c_str());
    return -1;
  }
  return 0;
}

// Reads the number of ports into hub_ports and checks the indicators; quiet
// while the hub is gone.
int read_descriptor(bool quiet = false) {
  unsigned char d[kDescriptorSize] = {};
  int n = usb_io_control_msg(usb.get(), kTypeClassDeviceIn, kGetDescriptor, kHubDescriptor, 0,
                             reinterpret_cast<char*>(d), kDescriptorSize, kTimeoutMs);
  if (n < kDescriptorMin) {
    if (!quiet) log_error("%s: hub_get_descriptor failed with %d", kName, n);
    return -1;
  }
  if (quiet) return d[2] == hub_ports ? 0 : -1;  // the same hub has as many ports as before
  hub_ports = d[2];
  log_debug("drv_USBHUB: %s: HUB claims to have %d ports. Configuring them as GPOs", kName, hub_ports);
  int characteristics = d[3] + 256 * d[4];
  if ((characteristics & kIndicatorsSupported) == 0) {
    log_error("%s: HUB claims to have no Indicator LEDs (Characteristics 0x%04x). Bailing out.", kName,
              characteristics);
    return -1;
  }
  return 0;
}

// Finds and opens the hub; quiet while it is gone.
int open_hub(int vendor, int product, bool quiet = false) {
  if (!quiet) log_info("%s: scanning for an USB HUB (0x%04x:0x%04x)...", kName, vendor, product);
  usb_io_scan();
  UsbDevice found;
  std::string bus;
  auto match = [&](const UsbDevice& d) { return d.vendor == vendor && d.product == product; };
  if (!usb_io_find(match, found, bus)) {
    if (!quiet) {
      char ids[16];
      std::snprintf(ids, sizeof ids, "%04x:%04x", vendor & 0xFFFF, product & 0xFFFF);
      usb_io_report_missing(kName, "USB HUB", ids);
    }
    return -1;
  }
  int r = found.release;
  if (!quiet)
    log_info("%s: found USBHUB V%1d%1d.%1d%1d on bus %s device %s", kName, (r >> 12) & 15, (r >> 8) & 15,
             (r >> 4) & 15, r & 15, bus.c_str(), found.name.c_str());
  if (found.device_class != kHubClass) {
    if (!quiet) log_error("%s: the specified device claims to be no HUB", kName);
    return -1;
  }
  errno = 0;
  usb.hold(usb_io_open(found));
  if (!usb.is_open()) {
    if (!quiet) usb_io_report_unopened(kName, bus, found, errno);
    return -1;
  }
  if (read_descriptor(quiet) < 0) {
    log_debug("drv_USBHUB: closing USB handle");
    usb.reset();
    if (!quiet) hub_ports = 0;
    return -1;
  }
  return 0;
}

// The hub came back: its port indicators as they were.
int hub_reopen() {
  usb.reset();
  if (open_hub(hub_vendor, hub_product, true) < 0) return -1;
  gpio_layer_resend();
  return 0;
}

int configured_vendor = 0, configured_product = 0;  // "Vendor" and "Product"

int hub_configure(const char* section) {
  usb.reset();
  if (read_id(section, "Vendor", "0x0409", "Vendor", configured_vendor) < 0) return -1;
  if (read_id(section, "Product", "0x0058", "Product", configured_product) < 0) return -1;
  // The number of ports comes from the hub; the picture mode has none to ask.
  if (preview_active() && config_number(section, "GPOs", 0, 1, kGpioMax, &hub_ports) <= 0) {
    log_error("%s: without the hub to ask, the picture needs a '%s.GPOs' entry in %s", kName, section,
              config_source());
    return -1;
  }
  gpio_layer_configure();
  return 0;
}

int hub_init(const char* section, int quiet) {
  log_info("%s: %s", kName, "$Rev: 728 $");
  const int vendor = configured_vendor, product = configured_product;
  if (preview_active()) {
    gpio_layer_describe(GpioDisplay{0, hub_ports, nullptr, nullptr});
    return preview_gpo_start(section, kName);
  }
  if (open_hub(vendor, product) < 0) return -1;
  hub_vendor = vendor;
  hub_product = product;
  drv_set_reopen(hub_reopen);
  gpio_layer_describe(GpioDisplay{0, hub_ports, nullptr, hub_set_gpo});
  if (int status = gpio_layer_init(section, kName); status != 0) {
    usb.reset();
    return status;
  }
  if (!quiet) {
    all_ports(kGreen);
    clock_sleep_us(kGreetUs);
    all_ports(kOff);
  }
  return 0;
}

int hub_quit(int quiet) {
  log_debug("drv_USBHUB: %s: shutting down.", kName);
  if (!quiet && usb.is_open()) {
    all_ports(kAmber);
    clock_sleep_us(kGreetUs);
  }
  gpio_layer_quit();
  usb.reset();
  log_info("%s: shutdown complete.", kName);
  return 0;
}

}  // namespace

extern const Driver drv_USBHUB = {kName, drv_list_generic, hub_init, hub_quit, hub_configure};
