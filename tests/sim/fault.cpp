/*
 * Counts the calls that pass through the device and port seams and makes the armed ones fail. The
 * wrap functions save the operations in use and put wrappers in their place; each wrapper asks
 * should_fail under its own name and either returns -1 with errno set or passes the call on.
 * Arming and counting work without wrapping, since they need only the operation's name. reset
 * restores the saved operations and clears the shared state.
 */
#include "tests/sim/fault.h"

#include <cerrno>
#include <map>
#include <vector>

#include "core/device_io.h"
#include "core/port_io.h"

namespace {

struct Armed {
  int first, last;  // call numbers that fail, inclusive
  int err;
};

struct FaultState {
  std::map<std::string, int> counts;
  std::map<std::string, std::vector<Armed>> armed;
  bool device_wrapped = false, port_wrapped = false;
  bool all_armed = false;  // fail_nth_of_all is armed
  std::string all_prefix;  // which operations it counts
  int all_nth = 0, all_err = 0, all_count = 0;
  DeviceIo device_inner{};
  PortIo port_inner{};
};

FaultState state;

int wrapped_open(const char* path, int flags, mode_t mode) {
  return fault::should_fail("device.open") ? -1 : state.device_inner.open(path, flags, mode);
}
int wrapped_close(int fd) {
  // The descriptor is closed anyway, as the kernel does when close fails.
  bool fail = fault::should_fail("device.close");
  // Keeps the armed error, which the real close may overwrite.
  int saved = errno;
  int status = state.device_inner.close(fd);
  if (!fail) return status;
  errno = saved;
  return -1;
}
ssize_t wrapped_read(int fd, void* buffer, std::size_t size) {
  return fault::should_fail("device.read") ? -1 : state.device_inner.read(fd, buffer, size);
}
ssize_t wrapped_write(int fd, const void* buffer, std::size_t size) {
  return fault::should_fail("device.write") ? -1 : state.device_inner.write(fd, buffer, size);
}
int wrapped_request(int fd, unsigned long request, void* arg) {
  return fault::should_fail("device.request") ? -1 : state.device_inner.request(fd, request, arg);
}
int wrapped_poll(struct pollfd* fds, nfds_t count, int timeout_ms) {
  return fault::should_fail("device.poll") ? -1 : state.device_inner.poll(fds, count, timeout_ms);
}

int wrapped_permit(unsigned long base, unsigned long count, int on) {
  return fault::should_fail("port.permit") ? -1 : state.port_inner.permit(base, count, on);
}
int wrapped_privilege(int level) {
  return fault::should_fail("port.privilege") ? -1 : state.port_inner.privilege(level);
}

int wrapped_fstat(int fd, struct stat* status) {
  return fault::should_fail("device.fstat") ? -1 : state.device_inner.fstat(fd, status);
}

const DeviceIo kWrappedDevice = {wrapped_open, wrapped_close, wrapped_read, wrapped_write, wrapped_request,
                                 wrapped_poll, wrapped_fstat};

}  // namespace

namespace fault {

void fail_call(const std::string& op, int nth, int err, int times) {
  // Call numbers count from the last reset, so nth is shifted by the calls already made: after 3
  // calls, nth 2 with times 2 arms calls 5 to 6.
  int base = state.counts[op];
  state.armed[op].push_back(Armed{base + nth, base + nth + times - 1, err});
}

void fail_nth_of_all(const std::string& prefix, int nth, int err) {
  state.all_armed = true;
  state.all_prefix = prefix;
  state.all_nth = nth;
  state.all_err = err;
  state.all_count = 0;
}

int calls_of_all() { return state.all_count; }

bool should_fail(const char* op) {
  int call = ++state.counts[op];
  // The joint count rises only for names that begin with the prefix, and goes on past all_nth, so
  // this fault strikes once per arming. It comes before the faults armed by name.
  if (state.all_armed && std::string(op).rfind(state.all_prefix, 0) == 0 && ++state.all_count == state.all_nth) {
    errno = state.all_err;
    return true;
  }
  auto found = state.armed.find(op);
  if (found == state.armed.end()) return false;
  // Where ranges overlap, the one armed first gives the errno.
  for (const Armed& armed : found->second) {
    if (call >= armed.first && call <= armed.last) {
      errno = armed.err;
      return true;
    }
  }
  return false;
}

int calls(const std::string& op) {
  auto found = state.counts.find(op);
  return found == state.counts.end() ? 0 : found->second;
}

void wrap_device_io() {
  // A second wrap would save the wrappers as the inner operations, and each would then call
  // itself.
  if (state.device_wrapped) return;
  state.device_inner = device_io_current();
  state.device_wrapped = true;
  device_io_replace(&kWrappedDevice);
}

void wrap_port_io() {
  if (state.port_wrapped) return;
  state.port_inner = port_io_current();
  state.port_wrapped = true;
  // Starts from the current operations so that those other than permit and privilege stay as they
  // were.
  PortIo wrapped = state.port_inner;
  wrapped.permit = wrapped_permit;
  wrapped.privilege = wrapped_privilege;
  port_io_replace(&wrapped);
}

void reset() {
  // Must come before the assignment below, which wipes the saved operations.
  if (state.device_wrapped) device_io_replace(&state.device_inner);
  if (state.port_wrapped) port_io_replace(&state.port_inner);
  state = FaultState();
}

}  // namespace fault
