// The USB seam's libusb 0.1 implementation: the only module that includes the
// library's header.
#include "drivers/generic/buses/usb.h"

#include <strings.h>

#include <cstring>

#include <usb.h>
#include <cerrno>

#include "core/log.h"
#include "drivers/generic/buses/device_hint.h"

namespace {

// UsbHandle is only ever declared, so a handle is the library's own pointer under another type.
// The cast is valid only for handles that lib_open returned.
usb_dev_handle* native(UsbHandle* handle) { return reinterpret_cast<usb_dev_handle*>(handle); }

// Runs again at each usb_io_scan, not once per process.
void lib_init() {
  usb_set_debug(0);
  usb_init();
}

// Keeps the library's order, so position i in the copy is interface i of the descriptor. A null
// array gives an empty list instead of a crash.
UsbConfig copy_config(const struct usb_config_descriptor& config) {
  UsbConfig copy;
  for (int i = 0; i < config.bNumInterfaces && config.interface != nullptr; ++i) {
    const struct usb_interface& interface = config.interface[i];
    UsbInterface settings;
    for (int k = 0; k < interface.num_altsetting && interface.altsetting != nullptr; ++k) {
      const struct usb_interface_descriptor& alt = interface.altsetting[k];
      settings.push_back(UsbAltSetting{alt.bInterfaceNumber, alt.bInterfaceClass, alt.bInterfaceSubClass});
    }
    copy.push_back(std::move(settings));
  }
  return copy;
}

// Copies the descriptor's values, but native still points into the library's device list. A later
// scan may free the record of an unplugged device, so open a UsbDevice from the latest scan, not
// one kept from before it.
UsbDevice copy_device(const struct usb_device& device) {
  UsbDevice copy;
  const struct usb_device_descriptor& d = device.descriptor;
  copy.name = device.filename;
  copy.vendor = d.idVendor;
  copy.product = d.idProduct;
  copy.release = d.bcdDevice;
  copy.device_class = d.bDeviceClass;
  copy.manufacturer = d.iManufacturer;
  copy.product_string = d.iProduct;
  copy.serial = d.iSerialNumber;
  // The library leaves config null when it could not read the descriptors. Such a device is still
  // listed and can match by vendor and product, just with no configurations.
  for (int c = 0; c < d.bNumConfigurations && device.config != nullptr; ++c) {
    copy.configs.push_back(copy_config(device.config[c]));
  }
  copy.native = &device;
  return copy;
}

// Walks the lists that the last find calls built and looks for nothing itself: before a scan there
// is nothing new to see.
std::vector<UsbBus> lib_busses() {
  std::vector<UsbBus> list;
  for (struct usb_bus* bus = usb_get_busses(); bus != nullptr; bus = bus->next) {
    UsbBus copy;
    copy.name = bus->dirname;
    for (struct usb_device* device = bus->devices; device != nullptr; device = device->next) {
      copy.devices.push_back(copy_device(*device));
    }
    list.push_back(std::move(copy));
  }
  return list;
}

UsbHandle* lib_open(const UsbDevice& device) {
  // usb_open takes a non-const record, hence the const_cast. A UsbDevice built without a native
  // record yields nullptr, like a failed open.
  auto* dev = static_cast<struct usb_device*>(const_cast<void*>(device.native));
  return dev == nullptr ? nullptr : reinterpret_cast<UsbHandle*>(usb_open(dev));
}

int lib_close(UsbHandle* h) { return usb_close(native(h)); }
int lib_set_configuration(UsbHandle* h, int c) { return usb_set_configuration(native(h), c); }
int lib_claim(UsbHandle* h, int i) { return usb_claim_interface(native(h), i); }
int lib_release(UsbHandle* h, int i) { return usb_release_interface(native(h), i); }
int lib_set_alt(UsbHandle* h, int a) { return usb_set_altinterface(native(h), a); }

int lib_control(UsbHandle* h, int type, int request, int value, int index, char* bytes, int size, int timeout) {
  return usb_control_msg(native(h), type, request, value, index, bytes, size, timeout);
}

int lib_bulk_write(UsbHandle* h, int ep, const char* bytes, int size, int timeout) {
  return usb_bulk_write(native(h), ep, bytes, size, timeout);
}

int lib_interrupt_write(UsbHandle* h, int ep, const char* bytes, int size, int timeout) {
  return usb_interrupt_write(native(h), ep, bytes, size, timeout);
}

int lib_get_driver(UsbHandle* h, int interface, char* name, std::size_t size) {
  return usb_get_driver_np(native(h), interface, name, static_cast<unsigned int>(size));
}

int lib_detach(UsbHandle* h, int interface) { return usb_detach_kernel_driver_np(native(h), interface); }

int lib_get_string(UsbHandle* h, int index, char* text, std::size_t size) {
  return usb_get_string_simple(native(h), index, text, size);
}

int lib_find_busses() { return usb_find_busses(); }
int lib_find_devices() { return usb_find_devices(); }

// Filled by position, so the order must follow the fields of UsbIo. Several neighbours share a
// signature (claim, release and set_alt; bulk and interrupt write), and swapping them would still
// compile.
const UsbIo kLibusb = {lib_init,      lib_find_busses,       lib_find_devices,    lib_busses,     lib_open,
                       lib_close,     lib_set_configuration, lib_claim,           lib_release,    lib_set_alt,
                       lib_control,   lib_bulk_write,        lib_interrupt_write, lib_get_driver, lib_detach,
                       lib_get_string};

// The table that every usb_io call below goes through; never null, because usb_io_replace turns
// nullptr into kLibusb.
const UsbIo* current = &kLibusb;

// What a call on a device that is not open gets, instead of a crash in the
// library.
constexpr int kNoHandle = -ENODEV;

}  // namespace

void usb_io_init() { current->init(); }
int usb_io_find_busses() { return current->find_busses(); }
int usb_io_find_devices() { return current->find_devices(); }
// The order matters: the library must be started first, and the device search goes through the
// buses found just before. The results are dropped, so a scan that fails shows up only as a device
// not found.
void usb_io_scan() {
  usb_io_init();
  usb_io_find_busses();
  usb_io_find_devices();
}
std::vector<UsbBus> usb_io_busses() { return current->busses(); }
UsbHandle* usb_io_open(const UsbDevice& device) { return current->open(device); }
// As in the wrappers that follow, a null handle is answered here, so no implementation,
// replacement or libusb, gets one through these functions.
int usb_io_close(UsbHandle* handle) { return handle == nullptr ? kNoHandle : current->close(handle); }
int usb_io_set_configuration(UsbHandle* handle, int configuration) {
  return handle == nullptr ? kNoHandle : current->set_configuration(handle, configuration);
}
int usb_io_claim_interface(UsbHandle* handle, int interface) {
  return handle == nullptr ? kNoHandle : current->claim_interface(handle, interface);
}
int usb_io_release_interface(UsbHandle* handle, int interface) {
  return handle == nullptr ? kNoHandle : current->release_interface(handle, interface);
}
int usb_io_set_altinterface(UsbHandle* handle, int alternate) {
  return handle == nullptr ? kNoHandle : current->set_altinterface(handle, alternate);
}
int usb_io_control_msg(UsbHandle* handle, int type, int request, int value, int index, char* bytes, int size,
                       int timeout_ms) {
  return handle == nullptr ? kNoHandle
                           : current->control_msg(handle, type, request, value, index, bytes, size, timeout_ms);
}
int usb_io_bulk_write(UsbHandle* handle, int endpoint, const char* bytes, int size, int timeout_ms) {
  return handle == nullptr ? kNoHandle : current->bulk_write(handle, endpoint, bytes, size, timeout_ms);
}
int usb_io_interrupt_write(UsbHandle* handle, int endpoint, const char* bytes, int size, int timeout_ms) {
  return handle == nullptr ? kNoHandle : current->interrupt_write(handle, endpoint, bytes, size, timeout_ms);
}
int usb_io_get_driver(UsbHandle* handle, int interface, char* name, std::size_t size) {
  return handle == nullptr ? kNoHandle : current->get_driver(handle, interface, name, size);
}
int usb_io_detach_kernel_driver(UsbHandle* handle, int interface) {
  return handle == nullptr ? kNoHandle : current->detach_kernel_driver(handle, interface);
}
int usb_io_get_string_simple(UsbHandle* handle, int index, char* text, std::size_t size) {
  return handle == nullptr ? kNoHandle : current->get_string_simple(handle, index, text, size);
}

// Stores the pointer, not a copy. Handles already open are passed to the new table from then on,
// so close them before switching.
void usb_io_replace(const UsbIo* replacement) { current = replacement != nullptr ? replacement : &kLibusb; }
// A wrapper has to take this reference before it installs itself; afterwards it would get its own
// table and forward to itself.
const UsbIo& usb_io_current() { return *current; }

// Compares whole names as text, not as numbers: "1" and "001" differ.
bool usb_io_same_name(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Bus "001" and device "003" give /dev/bus/usb/001/003.
std::string usb_io_node(const std::string& bus, const UsbDevice& device) {
  return "/dev/bus/usb/" + bus + "/" + device.name;
}

bool usb_io_search(const char* driver, const UsbSearchText& text, bool (*match)(const UsbDevice&), UsbDevice& found,
                   std::string& bus, bool quiet) {
  if (!quiet) log_info("%s: %s", driver, text.scanning);
  // Scans afresh on each search, so a display that was plugged in again is found under its new
  // device name.
  usb_io_scan();
  // Without a match, found and bus keep what the caller had in them.
  if (!usb_io_find(match, found, bus)) {
    if (!quiet) usb_io_report_missing(driver, text.missing, text.ids);
    return false;
  }
  if (!quiet) log_info("%s: found %s on bus %s device %s", driver, text.found, bus.c_str(), found.name.c_str());
  return true;
}

void usb_io_report_missing(const char* driver, const char* missing, const char* ids) {
  log_error("%s: could not find a %s", driver, missing);
  // With ids "1234:5678" the hint reads "lsusb -d 1234:5678 lists it".
  std::string lsusb = ids != nullptr ? std::string("lsusb -d ") + ids + " lists it" : "lsusb lists the devices";
  log_error("%s: is it plugged in? %s once the system sees it; a normal user then needs group plugdev to open it",
            driver, lsusb.c_str());
}

void usb_io_report_unopened(const char* driver, const std::string& bus, const UsbDevice& device, int error) {
  // Accepts both forms: -EACCES from a failed call and EACCES from errno end up the same. Zero
  // means that the open failed without setting errno, and is reported as a permission problem.
  if (error < 0) error = -error;
  if (error == 0) error = EACCES;
  std::string node = usb_io_node(bus, device);
  log_error("%s: %s: %s", driver, node.c_str(), std::strerror(error));
  if (error == EACCES || error == EPERM)
    device_access_hint(driver, node, "plugdev", "the package's udev rule (60-statorium.rules), then plug it in again");
}

// Timeouts and busy errors are not in the list, so usb_io_checked returns them to the driver
// without a retry and keeps the device open. A stalled endpoint also reports EPIPE, which is why
// one such status alone does not end the device.
bool usb_io_lost(int status) {
  return status == -ENODEV || status == -ENOENT || status == -EPIPE || status == -EIO || status == -ESHUTDOWN ||
         status == -EPROTO || status == -ENXIO;
}

int usb_io_open_claimed(UsbOpenDevice& device, const UsbDevice& found, const std::string& bus, int interface,
                        const char* driver, bool quiet, int configuration) {
  // Cleared so that an old errno is not blamed for a failed open. If the open sets none, status
  // stays 0 with nothing open, which is why the checks below ask is_open as well.
  errno = 0;
  device.hold(usb_io_open(found));
  int status = device.is_open() ? 0 : -errno;
  // Comes before the claim because the kernel refuses to change the configuration while an
  // interface is claimed.
  if (status == 0 && configuration > 0) status = usb_io_set_configuration(device.get(), configuration);
  // Claims through device, not usb_io_claim_interface directly, so that device remembers the
  // interface and releases it on reset.
  if (status >= 0 && device.is_open()) status = device.claim(interface);
  if (device.is_open() && status >= 0) return 0;
  if (!quiet) usb_io_report_unopened(driver, bus, found, status);
  // A failed configuration or claim leaves an open handle behind; closing it lets the next try
  // start with nothing held.
  device.reset();
  return -1;
}
