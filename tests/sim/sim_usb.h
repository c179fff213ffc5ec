// Simulated USB buses: the test implementation of the USB seam. Devices are
// plugged into named buses; a driver's scan, open, claim and transfers reach
// the device models of tests/sim (sim_lcd2usb, sim_picolcd, ...), which
// decode the requests and keep their screens, LEDs or port colours.
//
// Every operation consults the fault wrapper first ("usb.find",
// "usb.open", "usb.close", "usb.configuration", "usb.claim", "usb.release",
// "usb.altinterface", "usb.control", "usb.bulk", "usb.interrupt",
// "usb.get_driver", "usb.detach", "usb.string"), so that a test can make the
// nth call fail. A device that is unplugged is no longer found by a scan and
// every call on its open handles fails with -ENODEV, as the library reports
// an unplugged device.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "drivers/generic/buses/usb.h"

class SimUsbDevice {
 public:
  SimUsbDevice() = default;
  SimUsbDevice(const SimUsbDevice&) = delete;
  SimUsbDevice& operator=(const SimUsbDevice&) = delete;
  // Leaves the buses (a handle still open on it is a test's fault).
  virtual ~SimUsbDevice();

  // Requests to the device: the number of bytes moved, or negative.
  virtual int control(int type, int request, int value, int index, char* bytes, int size) { return -32; }
  virtual int bulk_write(int endpoint, const unsigned char* bytes, int size) { return -32; }
  virtual int interrupt_write(int endpoint, const unsigned char* bytes, int size) { return -32; }
  // The kernel driver's name (0) or negative; a string descriptor's length
  // or negative. By default from kernel_driver and strings below.
  virtual int get_driver(int interface, char* name, std::size_t size);
  virtual int get_string(int index, char* text, std::size_t size);

  UsbDevice descriptor;                // as a scan presents it
  std::map<int, std::string> strings;  // string descriptors by index
  std::string kernel_driver;           // the kernel driver holding interface 0, or empty

  // What the driver did to the device.
  int configuration = 0;  // last set configuration
  int claimed = -1;       // claimed interface
  int altsetting = -1;    // last set alternate setting
  int open_handles = 0;   // handles open now
  int opens = 0;          // usb_open calls so far
  int requests = 0;       // transfers that reached the device
  long bytes = 0;         // bytes they carried (control: wValue and wIndex count as payload where used)
  bool present = false;   // plugged in
};

namespace sim_usb {

// Replaces the USB seam with the simulated buses (empty at first).
void install();
// Unplugs every device and puts back libusb.
void uninstall();

// Plugs device into the bus (created when new, buses listed in order of
// creation) under its descriptor's name. The device must outlive its use.
void plug(SimUsbDevice& device, const std::string& bus = "001");
// Pulls the device out: it disappears from scans and its handles fail.
void unplug(SimUsbDevice& device);

// Handles open now on every device (a leak shows as a non-zero count after
// the driver stopped).
int open_handles();

struct Scope {
  Scope() { install(); }
  ~Scope() { uninstall(); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};

}  // namespace sim_usb
