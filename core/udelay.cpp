// Calibrated busy-waits and the controller timings.
//
// The counter loop spins on the time-stamp counter with the pause hint and
// never yields; the clock loop (no counter, or calibration failed) spins on
// the monotonic clock for the wait rounded up to whole microseconds. The
// monotonic clock stands in for the time of day, so a clock set back during
// a wait cannot stretch it, and its nanoseconds keep even a 1 ns wait from
// ending early at a microsecond boundary.
#include "core/udelay.h"

#include <fcntl.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/cfg.h"
#include "core/format_bounded.h"
#include "core/log.h"
#include "core/device_io.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace {

#if defined(__x86_64__) || defined(__i386__)
uint64_t processor_counter() { return __rdtsc(); }
void processor_pause() { _mm_pause(); }
#else
uint64_t processor_counter() { return 0; }
void processor_pause() {}
#endif

int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

const DelayHardware kProcessor = {processor_counter, processor_pause, monotonic_ns};

DelayHardware hardware = kProcessor;
DelayFunction replaced_wait = nullptr;
uint32_t tick_rate = 0;

void counter_loop(uint32_t ns) {
  const uint64_t target = (static_cast<uint64_t>(ns) * tick_rate + 999) / 1000;
  const uint64_t start = hardware.counter();
  do {
    hardware.pause();
  } while (hardware.counter() - start < target);
}

void clock_loop(uint32_t ns) {
  const int64_t end = hardware.clock_ns() + (static_cast<int64_t>(ns) + 999) / 1000 * 1000;
  do {
    hardware.pause();
  } while (hardware.clock_ns() < end);
}

// Up to 4095 bytes of /proc/cpuinfo as one terminated text; false after
// logging why it could not be read.
bool read_cpuinfo(char (&text)[4096]) {
  DeviceFd file(device_open("/proc/cpuinfo", O_RDONLY));
  if (!file.is_open()) {
    log_error("udelay: open(/proc/cpuinfo) failed: %s", std::strerror(errno));
    return false;
  }
  ssize_t n = device_read(file.get(), text, sizeof text - 1);
  if (n < 0) {
    log_error("udelay: read(/proc/cpuinfo) failed: %s", std::strerror(errno));
    return false;
  }
  text[n] = '\0';
  return true;
}

bool has_counter(const char* text) {
  const char* flags = std::strstr(text, "flags");
  if (flags == nullptr) {
    log_info("udelay: /proc/cpuinfo has no 'flags' line");
    return false;
  }
  if (std::strstr(flags, "tsc") == nullptr) {
    log_info("udelay: CPU does not support Time Stamp Counter");
    return false;
  }
  log_info("udelay: CPU supports Time Stamp Counter");
  return true;
}

double processor_mhz(const char* text) {
  const char* line = std::strstr(text, "cpu MHz");
  if (line == nullptr) {
    log_info("udelay: /proc/cpuinfo has no 'cpu MHz' line");
    return -1.0;
  }
  double mhz = -1.0;
  if (std::sscanf(line + 7, " : %lf", &mhz) != 1) {
    log_error("udelay: parse(/proc/cpuinfo) failed: unknown 'cpu MHz' format");
    return -1.0;
  }
  log_info("udelay: CPU runs at %f MHz", mhz);
  return mhz;
}

}  // namespace

void udelay_init() {
  char text[4096];
  tick_rate = 0;
  if (read_cpuinfo(text)) {
    bool counter = has_counter(text);
    double mhz = processor_mhz(text);
    if (counter && mhz > 0 && mhz < 4.0e9) {
      tick_rate = static_cast<uint32_t>(std::ceil(mhz));
      log_info("udelay: using TSC delay loop, %u ticks per microsecond", tick_rate);
      return;
    }
  }
  log_info("udelay: using gettimeofday() delay loop");
}

void ndelay(uint32_t ns) {
  if (replaced_wait != nullptr) replaced_wait(ns);
  else if (tick_rate != 0) counter_loop(ns);
  else clock_loop(ns);
}

void udelay(uint32_t us) {
  constexpr uint32_t kChunkUs = 1000000;  // 1 s, well inside ndelay's range
  while (us > kChunkUs) {
    ndelay(kChunkUs * 1000);
    us -= kChunkUs;
  }
  ndelay(us * 1000);
}

uint32_t udelay_tick_rate() { return tick_rate; }

int timing(const char* driver, const char* section, const char* key, int def, const char* unit) {
  char timing_section[256];
  format_bounded(timing_section, sizeof timing_section, "%s.Timing", section);
  int fuzz = 100, value = def;
  config_number(timing_section, "fuzz", 100, 1, -1, &fuzz);
  config_number(timing_section, key, def, 0, -1, &value);
  value = static_cast<int>(static_cast<long long>(value) * fuzz / 100);
  if (value == def) {
    log_info("%s: timing: %6s = %5d %s (default)", driver, key, value, unit);
  } else if (fuzz == 100) {
    log_info("%s: timing: %6s = %5d %s (default %d %s)", driver, key, value, unit, def, unit);
  } else {
    log_info("%s: timing: %6s = %5d %s (default %d %s, fuzz %d)", driver, key, value, unit, def, unit, fuzz);
  }
  return value;
}

void udelay_replace_hardware(const DelayHardware* replacement) {
  hardware = kProcessor;
  if (replacement == nullptr) return;
  if (replacement->counter != nullptr) hardware.counter = replacement->counter;
  if (replacement->pause != nullptr) hardware.pause = replacement->pause;
  if (replacement->clock_ns != nullptr) hardware.clock_ns = replacement->clock_ns;
}

void udelay_replace_wait(DelayFunction wait) { replaced_wait = wait; }
