// USB access: every libusb call that a USB driver makes goes through the
// functions below, so that tests can present simulated devices (or failing
// and vanishing ones) in place of the machine's buses.
//
// The functions behave like the libusb 0.1 calls of the same name: 0 or a
// byte count on success, a negative number on failure (-ENODEV for a null
// handle). The bus and device
// lists are handed out as plain copies of what the drivers read, so that no
// driver sees the library's own structures.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/generic/drv.h"

// One alternate setting of an interface: its number and class.
struct UsbAltSetting {
  int interface_number = 0;
  int interface_class = 0;
  int interface_subclass = 0;
};

// An interface is the list of its alternate settings; a configuration the
// list of its interfaces.
using UsbInterface = std::vector<UsbAltSetting>;
using UsbConfig = std::vector<UsbInterface>;

// A device as the bus scan found it.
struct UsbDevice {
  std::string name;                                      // the device's name on its bus ("003")
  int vendor = 0, product = 0;                           // idVendor, idProduct
  int release = 0;                                       // bcdDevice, four decimal digits in BCD
  int device_class = 0;                                  // bDeviceClass
  int manufacturer = 0, product_string = 0, serial = 0;  // string descriptor indexes
  std::vector<UsbConfig> configs;
  const void* native = nullptr;  // what open needs (the library's device record)
};

struct UsbBus {
  std::string name;  // the bus's name ("001")
  std::vector<UsbDevice> devices;
};

// An open device; what it holds belongs to the implementation.
struct UsbHandle;

// The operations behind the functions; libusb 0.1 unless replaced.
struct UsbIo {
  void (*init)();  // debugging off, then usb_init
  int (*find_busses)();
  int (*find_devices)();
  std::vector<UsbBus> (*busses)();              // the buses and devices found, in order
  UsbHandle* (*open)(const UsbDevice& device);  // nullptr on failure
  int (*close)(UsbHandle* handle);
  int (*set_configuration)(UsbHandle* handle, int configuration);
  int (*claim_interface)(UsbHandle* handle, int interface);
  int (*release_interface)(UsbHandle* handle, int interface);
  int (*set_altinterface)(UsbHandle* handle, int alternate);
  int (*control_msg)(UsbHandle* handle, int type, int request, int value, int index, char* bytes, int size,
                     int timeout_ms);
  int (*bulk_write)(UsbHandle* handle, int endpoint, const char* bytes, int size, int timeout_ms);
  int (*interrupt_write)(UsbHandle* handle, int endpoint, const char* bytes, int size, int timeout_ms);
  // 0 and the name of the kernel driver that holds interface, or negative.
  int (*get_driver)(UsbHandle* handle, int interface, char* name, std::size_t size);
  int (*detach_kernel_driver)(UsbHandle* handle, int interface);
  // Length of the descriptor string index (ASCII, terminated), or negative.
  int (*get_string_simple)(UsbHandle* handle, int index, char* text, std::size_t size);
};

// Turns the library's debugging off and starts it; then rescans the buses
// and their devices (each returns what libusb returns).
void usb_io_init();
int usb_io_find_busses();
int usb_io_find_devices();
// The three steps above, as every driver starts its search.
void usb_io_scan();
// The buses and their devices as the last scan found them.
std::vector<UsbBus> usb_io_busses();
UsbHandle* usb_io_open(const UsbDevice& device);
int usb_io_close(UsbHandle* handle);
int usb_io_set_configuration(UsbHandle* handle, int configuration);
int usb_io_claim_interface(UsbHandle* handle, int interface);
int usb_io_release_interface(UsbHandle* handle, int interface);
int usb_io_set_altinterface(UsbHandle* handle, int alternate);
int usb_io_control_msg(UsbHandle* handle, int type, int request, int value, int index, char* bytes, int size,
                       int timeout_ms);
int usb_io_bulk_write(UsbHandle* handle, int endpoint, const char* bytes, int size, int timeout_ms);
int usb_io_interrupt_write(UsbHandle* handle, int endpoint, const char* bytes, int size, int timeout_ms);
int usb_io_get_driver(UsbHandle* handle, int interface, char* name, std::size_t size);
int usb_io_detach_kernel_driver(UsbHandle* handle, int interface);
int usb_io_get_string_simple(UsbHandle* handle, int index, char* text, std::size_t size);

// Tests: every later call goes to replacement, which must outlive its use
// and fill every operation (nullptr: libusb again).
void usb_io_replace(const UsbIo* replacement);
// The operations in use now, so that a wrapper can forward to them.
const UsbIo& usb_io_current();

// The first device of the last scan for which match returns true, searching
// the buses in order (only the bus named bus_name, compared without regard
// to case, when that is not empty), with the name of its bus; false when
// there is none.
template <typename Match>
bool usb_io_find(Match match, UsbDevice& found, std::string& bus_found, const std::string& bus_name = {});
bool usb_io_same_name(const std::string& a, const std::string& b);

// What a driver's search for its device logs.
struct UsbSearchText {
  const char* scanning;  // "<driver>: <scanning>" before the scan
  const char* missing;   // "<driver>: could not find a <missing>"
  const char* found;     // "<driver>: found <found> on bus <bus> device <name>"
  const char* ids;       // "vendor:product" (or "vendor:") for lsusb -d, hex; may be null
};
// Logs "<driver>: could not find a <missing>" and how to look for the
// device: lsusb -d with its ids (plain lsusb when ids is null), and the
// group a normal user needs then.
void usb_io_report_missing(const char* driver, const char* missing, const char* ids);
// The first step of a USB driver's start and reopen: usb_io_scan, then the
// first device for which match is true (usb_io_find), logging the three
// texts unless quiet (as while a gone display is looked for). True with
// found and bus set, false when there is none.
bool usb_io_search(const char* driver, const UsbSearchText& text, bool (*match)(const UsbDevice&), UsbDevice& found,
                   std::string& bus, bool quiet);

// The device node of a device on a bus: "/dev/bus/usb/<bus>/<device>".
std::string usb_io_node(const std::string& bus, const UsbDevice& device);
// Logs "<driver>: <node>: <system error>" for a device that was found but
// could not be opened or claimed (error: errno, or the negative status of
// the failed call; EACCES when it is not known), so that a user learns which
// node lacks the permission; for EACCES and EPERM also who may open it
// (group plugdev through the package's udev rule).
void usb_io_report_unopened(const char* driver, const std::string& bus, const UsbDevice& device, int error);
// True for a transfer status by which the device is no longer there: no
// device, or a pipe or I/O error (a retry decides whether it stays).
bool usb_io_lost(int status);

// An open device, closed when the owner lets go of it. The claimed
// interface (or -1) is released before the close.
class UsbOpenDevice {
 public:
  UsbOpenDevice() = default;
  ~UsbOpenDevice() { reset(); }
  UsbOpenDevice(const UsbOpenDevice&) = delete;
  UsbOpenDevice& operator=(const UsbOpenDevice&) = delete;

  UsbHandle* get() const { return handle_; }
  bool is_open() const { return handle_ != nullptr; }
  // Holds handle from now on (closing what was held before).
  void hold(UsbHandle* handle) {
    reset();
    handle_ = handle;
  }
  // Claims interface; the result of usb_claim_interface.
  int claim(int interface) {
    if (handle_ == nullptr) return -1;
    int status = usb_io_claim_interface(handle_, interface);
    if (status >= 0) claimed_ = interface;
    return status;
  }
  // Releases the claimed interface and closes the device (nothing when none
  // is held).
  void reset() {
    if (handle_ == nullptr) return;
    if (claimed_ >= 0) usb_io_release_interface(handle_, claimed_);
    usb_io_close(handle_);
    handle_ = nullptr;
    claimed_ = -1;
  }

 private:
  UsbHandle* handle_ = nullptr;
  int claimed_ = -1;
};

// Opens found (on bus) into device and claims interface: 0, or -1 after
// naming the node and the system error (nothing when quiet, as while a gone
// display is looked for). configuration > 0 is set before the claim.
int usb_io_open_claimed(UsbOpenDevice& device, const UsbDevice& found, const std::string& bus, int interface,
                        const char* driver, bool quiet, int configuration = 0);

// Runs a transfer (a callable returning its status) unless the display is
// gone. A status by which the device is lost is tried once more; when the
// retry fails too, device is closed and the display is gone with the system
// error as the reason. Returns the last status (-ENODEV while gone).
template <typename Transfer>
int usb_io_checked(UsbOpenDevice& device, Transfer transfer) {
  if (drv_device_away() || !device.is_open()) return -ENODEV;
  int status = transfer();
  if (status >= 0 || !usb_io_lost(status)) return status;
  status = transfer();
  if (status >= 0 || !usb_io_lost(status)) return status;
  device.reset();
  drv_gone(std::strerror(-status));
  return status;
}

template <typename Match>
bool usb_io_find(Match match, UsbDevice& found, std::string& bus_found, const std::string& bus_name) {
  for (const UsbBus& bus : usb_io_busses()) {
    if (!bus_name.empty() && !usb_io_same_name(bus.name, bus_name)) continue;
    for (const UsbDevice& device : bus.devices) {
      if (!match(device)) continue;
      found = device;
      bus_found = bus.name;
      return true;
    }
  }
  return false;
}
