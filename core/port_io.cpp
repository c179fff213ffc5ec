/*
 * Sends each port access through one table of function pointers, current, which starts as a copy
 * of kSystem. The port_ functions forward to whatever entry is in place at that moment, so a
 * replacement takes effect from the next call on. On x86 the system entries wrap the C library's
 * port calls; elsewhere they are stubs that refuse permission, ignore writes and read as all ones.
 */
#include "core/port_io.h"

#include <cerrno>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define STATORIUM_HAVE_PORTS 1
#endif

namespace {

#ifdef STATORIUM_HAVE_PORTS
int system_permit(unsigned long base, unsigned long count, int on) { return ::ioperm(base, count, on); }
int system_privilege(int level) { return ::iopl(level); }
uint8_t system_in8(uint16_t port) { return ::inb(port); }
// The C library takes the value before the port, and the table keeps that order; swapped arguments
// would still compile, as both are integers.
void system_out8(uint8_t value, uint16_t port) { ::outb(value, port); }
uint32_t system_in32(uint16_t port) { return ::inl(port); }
void system_out32(uint32_t value, uint16_t port) { ::outl(value, port); }
uint16_t system_in16(uint16_t port) { return ::inw(port); }
void system_out16(uint16_t value, uint16_t port) { ::outw(value, port); }
#else
// Processors without I/O ports: permission is always refused, so no port
// instruction is ever reached.
int system_permit(unsigned long, unsigned long, int) { return errno = ENOSYS, -1; }
int system_privilege(int) { return errno = ENOSYS, -1; }
uint8_t system_in8(uint16_t) { return 0xFF; }
void system_out8(uint8_t, uint16_t) {}
uint32_t system_in32(uint16_t) { return 0xFFFFFFFF; }
void system_out32(uint32_t, uint16_t) {}
uint16_t system_in16(uint16_t) { return 0xFFFF; }
void system_out16(uint16_t, uint16_t) {}
#endif

const PortIo kSystem = {system_permit, system_privilege, system_in8,  system_out8,
                        system_in32,   system_out32,     system_in16, system_out16};

// A copy, so replacing entries here leaves kSystem intact for the way back.
PortIo current = kSystem;

}  // namespace

int port_permit(unsigned long base, unsigned long count, int on) { return current.permit(base, count, on); }
int port_privilege(int level) { return current.privilege(level); }
uint8_t port_in8(uint16_t port) { return current.in8(port); }
void port_out8(uint8_t value, uint16_t port) { current.out8(value, port); }
uint32_t port_in32(uint16_t port) { return current.in32(port); }
void port_out32(uint32_t value, uint16_t port) { current.out32(value, port); }
uint16_t port_in16(uint16_t port) { return current.in16(port); }
void port_out16(uint16_t value, uint16_t port) { current.out16(value, port); }

void port_io_replace(const PortIo* replacement) {
  // Starting from the system table means replacements do not add up: after one that sets in8, a
  // second that sets only out8 puts the system's in8 back.
  current = kSystem;
  if (replacement == nullptr) return;
  if (replacement->permit != nullptr) current.permit = replacement->permit;
  if (replacement->privilege != nullptr) current.privilege = replacement->privilege;
  if (replacement->in8 != nullptr) current.in8 = replacement->in8;
  if (replacement->out8 != nullptr) current.out8 = replacement->out8;
  if (replacement->in32 != nullptr) current.in32 = replacement->in32;
  if (replacement->out32 != nullptr) current.out32 = replacement->out32;
  if (replacement->in16 != nullptr) current.in16 = replacement->in16;
  if (replacement->out16 != nullptr) current.out16 = replacement->out16;
}

// This refers to the live table, not a snapshot. A wrapper must copy it before port_io_replace, or
// it would find its own functions here and call itself without end.
const PortIo& port_io_current() { return current; }
