/*
 * Implements the USB seam in memory: kSim is the table of functions that install() puts in place
 * of libusb, and all of them work on one shared state of buses, devices and open handles. A scan
 * copies descriptors and hides the device's address in native, open turns that address back into a
 * handle, and later calls go through usable() to the device's virtual methods. Devices belong to
 * the test. Their destructor calls forget(), so neither buses nor handles keep a dangling pointer.
 */
#include "tests/sim/sim_usb.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tests/sim/fault.h"

// The handle a driver holds: the device it opened, or nullptr once the
// handle was closed (a use after close then fails instead of reaching a
// device that may be gone).
struct UsbHandle {
  // Set to nullptr by forget() when the device is destroyed; calls on the handle then give
  // -ENODEV, and sim_close() can still free it.
  SimUsbDevice* device;
};

namespace {

constexpr int kNoDevice = -ENODEV;

struct SimBus {
  std::string name;
  std::vector<SimUsbDevice*> devices;
};

struct SimState {
  std::vector<SimBus> buses;
  // Keeps unplugged devices too, so that open_handles() still counts handles left open on them.
  std::vector<SimUsbDevice*> all;   // every device plugged since install
  std::vector<UsbHandle*> handles;  // open now
};

SimState state;

// The device behind a handle when it may be used now; counts the call for
// the fault wrapper first.
SimUsbDevice* usable(UsbHandle* handle, const char* op, int& status) {
  // Asked before the handle is examined, so a call on an unplugged device still advances the count
  // of calls. A chosen failure reports errno as its status.
  if (fault::should_fail(op)) {
    status = -errno;
    return nullptr;
  }
  if (handle == nullptr || handle->device == nullptr || !handle->device->present) {
    status = kNoDevice;
    return nullptr;
  }
  return handle->device;
}

void sim_init() {}
int sim_find_busses() { return fault::should_fail("usb.find") ? -errno : static_cast<int>(state.buses.size()); }
int sim_find_devices() { return 0; }

std::vector<UsbBus> sim_busses() {
  std::vector<UsbBus> list;
  for (const SimBus& bus : state.buses) {
    UsbBus copy{bus.name, {}};
    for (SimUsbDevice* device : bus.devices) {
      // An unplugged device stays in its bus list and is only skipped here; its bus is still
      // listed, possibly empty.
      if (!device->present) continue;
      UsbDevice d = device->descriptor;
      // sim_open() casts this pointer back, so a UsbDevice that did not come from a scan must
      // carry a SimUsbDevice here or null.
      d.native = device;
      copy.devices.push_back(d);
    }
    list.push_back(copy);
  }
  return list;
}

UsbHandle* sim_open(const UsbDevice& d) {
  auto* device = static_cast<SimUsbDevice*>(const_cast<void*>(d.native));
  if (fault::should_fail("usb.open") || device == nullptr || !device->present) return nullptr;
  ++device->open_handles;
  ++device->opens;
  state.handles.push_back(new UsbHandle{device});
  return state.handles.back();
}

int sim_close(UsbHandle* handle) {
  if (handle == nullptr) return -EINVAL;
  // A failing close still releases everything: the handle is uncounted, removed and deleted before
  // -EIO is returned, so the caller must not close it again.
  bool fail = fault::should_fail("usb.close");
  if (handle->device != nullptr) --handle->device->open_handles;
  std::erase(state.handles, handle);
  delete handle;
  return fail ? -EIO : 0;
}

int sim_set_configuration(UsbHandle* h, int c) {
  int status = 0;
  SimUsbDevice* device = usable(h, "usb.configuration", status);
  if (device != nullptr) device->configuration = c;
  return status;
}

int sim_claim(UsbHandle* h, int i) {
  int status = 0;
  SimUsbDevice* device = usable(h, "usb.claim", status);
  if (device == nullptr) return status;
  // Interface 0 stays busy until sim_detach() clears kernel_driver; other interfaces can be
  // claimed meanwhile.
  if (!device->kernel_driver.empty() && i == 0) return -EBUSY;
  device->claimed = i;
  return 0;
}

int sim_release(UsbHandle* h, int i) {
  int status = 0;
  SimUsbDevice* device = usable(h, "usb.release", status);
  if (device == nullptr) return status;
  // Only the interface claimed last can be released; claimed is -1 when there is none, so a second
  // release gives -ENOENT.
  if (device->claimed != i) return -ENOENT;
  device->claimed = -1;
  return 0;
}

int sim_set_alt(UsbHandle* h, int a) {
  int status = 0;
  SimUsbDevice* device = usable(h, "usb.altinterface", status);
  if (device != nullptr) device->altsetting = a;
  return status;
}

int sim_control(UsbHandle* h, int type, int request, int value, int index, char* bytes, int size, int) {
  int status = 0;
  SimUsbDevice* device = usable(h, "usb.control", status);
  if (device == nullptr) return status;
  // Counted before the device decodes the request, so requests it rejects are included.
  ++device->requests;
  return device->control(type, request, value, index, bytes, size);
}

int sim_bulk_write(UsbHandle* h, int ep, const char* bytes, int size, int) {
  int status = 0;
  SimUsbDevice* device = usable(h, "usb.bulk", status);
  if (device == nullptr) return status;
  ++device->requests;
  return device->bulk_write(ep, reinterpret_cast<const unsigned char*>(bytes), size);
}

int sim_interrupt_write(UsbHandle* h, int ep, const char* bytes, int size, int) {
  int status = 0;
  SimUsbDevice* device = usable(h, "usb.interrupt", status);
  if (device == nullptr) return status;
  ++device->requests;
  return device->interrupt_write(ep, reinterpret_cast<const unsigned char*>(bytes), size);
}

int sim_get_driver(UsbHandle* h, int interface, char* name, std::size_t size) {
  int status = 0;
  SimUsbDevice* device = usable(h, "usb.get_driver", status);
  return device == nullptr ? status : device->get_driver(interface, name, size);
}

int sim_detach(UsbHandle* h, int interface) {
  int status = 0;
  SimUsbDevice* device = usable(h, "usb.detach", status);
  if (device == nullptr) return status;
  if (interface != 0 || device->kernel_driver.empty()) return -ENODATA;
  device->kernel_driver.clear();
  return 0;
}

int sim_get_string(UsbHandle* h, int index, char* text, std::size_t size) {
  int status = 0;
  SimUsbDevice* device = usable(h, "usb.string", status);
  return device == nullptr ? status : device->get_string(index, text, size);
}

// Removes every pointer to a device being destroyed. Handles stay in the list, because the driver
// still owns them and has to close them.
void forget(SimUsbDevice* device) {
  for (SimBus& bus : state.buses) std::erase(bus.devices, device);
  std::erase(state.all, device);
  for (UsbHandle* handle : state.handles) {
    if (handle->device == device) handle->device = nullptr;
  }
}

// The entries are matched by position, so their order must follow the fields of UsbIo.
const UsbIo kSim = {sim_init,      sim_find_busses,       sim_find_devices,    sim_busses,     sim_open,
                    sim_close,     sim_set_configuration, sim_claim,           sim_release,    sim_set_alt,
                    sim_control,   sim_bulk_write,        sim_interrupt_write, sim_get_driver, sim_detach,
                    sim_get_string};

}  // namespace

SimUsbDevice::~SimUsbDevice() { forget(this); }

int SimUsbDevice::get_driver(int interface, char* name, std::size_t size) {
  if (interface != 0 || kernel_driver.empty()) return -ENODATA;
  std::snprintf(name, size, "%s", kernel_driver.c_str());
  return 0;
}

int SimUsbDevice::get_string(int index, char* text, std::size_t size) {
  auto found = strings.find(index);
  if (found == strings.end() || size == 0) return -EPIPE;
  // One byte is kept for the terminator, and size 0 was refused above because size - 1 would wrap
  // around. For example, "ABCDEF" with size 4 stores "ABC" and returns 3.
  std::size_t n = std::min(found->second.size(), size - 1);
  std::memcpy(text, found->second.data(), n);
  text[n] = '\0';
  return static_cast<int>(n);
}

namespace sim_usb {

void install() {
  // Starts without buses, so devices plugged by an earlier test do not show up in this one.
  state = SimState();
  usb_io_replace(&kSim);
}

void uninstall() {
  state = SimState();
  usb_io_replace(nullptr);
}

// Plugging the same device into the same bus again adds no second entry: after unplug() it
// reappears at its old place in the scan order.
void plug(SimUsbDevice& device, const std::string& bus) {
  auto found = std::find_if(state.buses.begin(), state.buses.end(), [&](const SimBus& b) { return b.name == bus; });
  if (found == state.buses.end()) found = state.buses.insert(state.buses.end(), SimBus{bus, {}});
  if (std::find(found->devices.begin(), found->devices.end(), &device) == found->devices.end()) {
    found->devices.push_back(&device);
  }
  if (std::find(state.all.begin(), state.all.end(), &device) == state.all.end()) state.all.push_back(&device);
  device.present = true;
}

// Only the flag changes. Open handles remain valid objects whose calls fail, and plugging the
// device in again makes them work again.
void unplug(SimUsbDevice& device) { device.present = false; }

int open_handles() {
  int total = 0;
  for (SimUsbDevice* device : state.all) total += device->open_handles;
  return total;
}

}  // namespace sim_usb
