// Raw x86 I/O port access (parallel ports without ppdev, the RouterBoard's
// display port): permissions and the port instructions, behind one
// replaceable record so that tests can put a simulated board in place of
// the processor's ports.
#pragma once

#include <cstdint>

// The operations behind the functions; the processor's unless replaced.
struct PortIo {
  // ioperm: grants (on != 0) or drops access to count ports from base.
  // 0, or -1 with errno set.
  int (*permit)(unsigned long base, unsigned long count, int on);
  // iopl: sets the I/O privilege level (0 or 3). 0, or -1 with errno set.
  int (*privilege)(int level);
  uint8_t (*in8)(uint16_t port);
  void (*out8)(uint8_t value, uint16_t port);
  uint32_t (*in32)(uint16_t port);
  void (*out32)(uint32_t value, uint16_t port);
  uint16_t (*in16)(uint16_t port);
  void (*out16)(uint16_t value, uint16_t port);
};

int port_permit(unsigned long base, unsigned long count, int on);
int port_privilege(int level);
uint8_t port_in8(uint16_t port);
void port_out8(uint8_t value, uint16_t port);
uint32_t port_in32(uint16_t port);
void port_out32(uint32_t value, uint16_t port);
uint16_t port_in16(uint16_t port);
void port_out16(uint16_t value, uint16_t port);

// Tests: every later access goes to replacement, which must outlive its use
// (nullptr: the processor's ports again). Operations left null fall back to
// the processor's.
void port_io_replace(const PortIo* replacement);
// The operations in use now, so that a wrapper can forward to them.
const PortIo& port_io_current();
