// The fault wrapper: makes chosen calls of a seam fail with a chosen errno,
// so that tests reach the retry, timeout and give-up paths of drivers and
// layers.
//
// Operations are named "<seam>.<operation>": "device.open", "device.close",
// "device.read", "device.write", "device.request", "device.poll", "device.fstat",
// "port.permit", "port.privilege", and whatever a later seam wraps (it calls
// fault::should_fail with its own names).
#pragma once

#include <string>

namespace fault {

// From now on, the nth call (1 = the next one) of op and the times - 1
// calls after it fail with err.
void fail_call(const std::string& op, int nth, int err, int times = 1);

// From now on the nth call (1 = the next one) of every operation whose name
// begins with prefix ("" for every operation), counted together, fails with
// err: the fault loop's "fail the first, second, third ... call".
void fail_nth_of_all(const std::string& prefix, int nth, int err);
// The calls counted together since fail_nth_of_all.
int calls_of_all();

// Counts one call of op; true, with errno set to the armed error, when this
// call must fail.
bool should_fail(const char* op);

// Calls of op counted since the last reset.
int calls(const std::string& op);

// Wraps the operations in use now (a simulated device, or the system's) so
// that each consults should_fail first.
void wrap_device_io();
void wrap_port_io();

// Disarms every fault, forgets the counts and puts back what was wrapped.
void reset();

// Resets at the end of a test.
struct Scope {
  Scope() = default;
  ~Scope() { reset(); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};

}  // namespace fault
