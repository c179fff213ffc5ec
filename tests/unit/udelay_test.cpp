// Delay calibration from /proc/cpuinfo, the two busy-wait loops on a fake
// counter and clock, and the timing settings with "fuzz".
#include "core/udelay.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/cfg.h"
#include "log_capture.h"
#include "tests/sim/device_redirect.h"
#include "tests/sim/fault.h"

namespace {

// A fake processor: the counter runs at ticks_per_ns, and every pause costs
// pause_ns of time.
struct FakeProcessor {
  int64_t ns = 5000;  // not on a microsecond boundary's start
  double ticks_per_ns = 1.0;
  int64_t pause_ns = 7;
  int pauses = 0;
};
FakeProcessor cpu;

uint64_t fake_counter() { return static_cast<uint64_t>(static_cast<double>(cpu.ns) * cpu.ticks_per_ns); }
void fake_pause() {
  cpu.ns += cpu.pause_ns;
  ++cpu.pauses;
}
int64_t fake_clock_ns() { return cpu.ns; }
const DelayHardware kFake = {fake_counter, fake_pause, fake_clock_ns};

class UdelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cpu = FakeProcessor{};
    udelay_replace_hardware(&kFake);
  }
  void TearDown() override {
    udelay_replace_hardware(nullptr);
    device_redirect::clear();
    fault::reset();
    config_exit();
    unlink(fixture.c_str());
  }
  // Calibrates from a /proc/cpuinfo with this text.
  void calibrate(const std::string& text) {
    FILE* f = std::fopen(fixture.c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
    device_redirect::add("/proc/cpuinfo", fixture);
    udelay_init();
  }
  // How long ndelay(ns) took on the fake processor.
  int64_t measure(uint32_t ns) {
    int64_t start = cpu.ns;
    ndelay(ns);
    return cpu.ns - start;
  }
  std::string fixture = "/tmp/statorium-cpuinfo-" + std::to_string(getpid());
  LogCapture log{1};
};

TEST_F(UdelayTest, CalibrationTable) {
  struct Case {
    const char* cpuinfo;
    uint32_t rate;
    const char* message;
  } cases[] = {
      {"flags : fpu tsc msr\ncpu MHz : 233.866\n", 234, "udelay: using TSC delay loop, 234 ticks per microsecond"},
      {"flags : fpu tsc\ncpu MHz\t\t: 1000.000\n", 1000, "udelay: CPU runs at 1000.000000 MHz"},
      {"flags : fpu tsc\ncpu MHz : fast\n", 0, "udelay: parse(/proc/cpuinfo) failed: unknown 'cpu MHz' format"},
      {"flags : fpu tsc\ncpu MHz : 0.000\n", 0, "udelay: using gettimeofday() delay loop"},
      {"flags : fpu msr\ncpu MHz : 1000.0\n", 0, "udelay: CPU does not support Time Stamp Counter"},
      {"cpu MHz : 1000.0\n", 0, "udelay: /proc/cpuinfo has no 'flags' line"},
      {"flags : tsc\n", 0, "udelay: /proc/cpuinfo has no 'cpu MHz' line"},
  };
  for (const Case& c : cases) {
    log.clear();
    calibrate(c.cpuinfo);
    EXPECT_EQ(udelay_tick_rate(), c.rate) << c.cpuinfo;
    EXPECT_TRUE(log.contains(c.message)) << c.cpuinfo << log.joined();
  }
}

TEST_F(UdelayTest, UnreadableCpuinfoFallsBackToTheClockLoop) {
  fault::wrap_device_io();
  fault::fail_call("device.open", 1, ENOENT);
  udelay_init();
  EXPECT_EQ(udelay_tick_rate(), 0u);
  EXPECT_TRUE(log.contains("udelay: open(/proc/cpuinfo) failed: No such file or directory"));
  fault::fail_call("device.read", 1, EIO);
  udelay_init();
  EXPECT_TRUE(log.contains("udelay: read(/proc/cpuinfo) failed: Input/output error"));
  EXPECT_TRUE(log.contains("udelay: using gettimeofday() delay loop"));
}

TEST_F(UdelayTest, CounterLoopNeverEndsEarly) {
  calibrate("flags : tsc\ncpu MHz : 1000.000\n");  // one tick per nanosecond
  cpu.pause_ns = 1;
  EXPECT_GE(measure(1), 1);
  EXPECT_GE(measure(450), 450);
  EXPECT_LE(measure(450), 452);
  // 100 ms at 3000 ticks per microsecond: 3e8 ticks, beyond 32 bits of product.
  calibrate("flags : tsc\ncpu MHz : 3000.000\n");
  cpu.ticks_per_ns = 3.0;
  cpu.pause_ns = 1000;
  EXPECT_GE(measure(100000000), 100000000);
  EXPECT_LE(measure(100000000), 100001000);
}

TEST_F(UdelayTest, ClockLoopWaitsWholeMicroseconds) {
  calibrate("flags : fpu\n");
  EXPECT_GE(measure(1), 1000);  // a 1 ns wait lasts a whole microsecond
  EXPECT_GE(measure(0), 1);     // one pass at least
  EXPECT_GE(measure(1500), 2000);
  EXPECT_LT(measure(1500), 2000 + cpu.pause_ns);
}

TEST_F(UdelayTest, UdelayOfSecondsIsNotWrapped) {
  calibrate("flags : fpu\n");
  cpu.pause_ns = 100000;
  EXPECT_GE(measure(0), 1);
  int64_t start = cpu.ns;
  udelay(5000000);  // 5 s: 5e9 ns does not fit ndelay's argument
  EXPECT_GE(cpu.ns - start, 5000000000LL);
}

TEST_F(UdelayTest, TimingForms) {
  EXPECT_EQ(timing("HD44780", "Display:T", "PW", 450, "ns"), 450);
  EXPECT_TRUE(log.contains("HD44780: timing:     PW =   450 ns (default)"));
  config_add("Display:T.Timing", "EXEC", "500", 0);
  EXPECT_EQ(timing("HD44780", "Display:T", "EXEC", 450, "us"), 500);
  EXPECT_TRUE(log.contains("HD44780: timing:   EXEC =   500 us (default 450 us)"));
  config_add("Display:T.Timing", "fuzz", "200", 0);
  EXPECT_EQ(timing("HD44780", "Display:T", "CY", 450, "ns"), 900);
  EXPECT_TRUE(log.contains("HD44780: timing:     CY =   900 ns (default 450 ns, fuzz 200)"));
  config_add("Display:T.Timing", "AS", "-5", 0);
  EXPECT_EQ(timing("HD44780", "Display:T", "AS", 140, "ns"), 0);
}

}  // namespace
