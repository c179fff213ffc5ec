// The parallel port layer against the simulated port: how "Port" selects
// ppdev or raw access, the wiring names, line levels and pulses, and the
// failing opens.
#include "drivers/generic/buses/parport.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <linux/ppdev.h>

#include <cerrno>
#include <string>

#include "core/cfg.h"
#include "log_capture.h"
#include "tests/sim/fault.h"
#include "tests/sim/sim_clock.h"
#include "tests/sim/sim_parport.h"

namespace {

// Checks the parallel port layer by the state of the simulated port, the requests it receives and
// the captured log. The helper open() installs a port that is reachable both as a device node and
// at a raw address, so the Port string alone decides which access the layer takes. Line levels are
// then set through the layer and compared with what the simulated connector shows. The port, the
// configuration and the layer's state persist between calls, so loops that reopen the port run
// TearDown after each row.
constexpr const char* kSection = "Display:P";

class ParportTest : public ::testing::Test {
 protected:
  // Also called at the end of loop rows, so it runs once more on a port already closed. The close
  // comes before the uninstall, as it still has to release the simulated port.
  void TearDown() override {
    parport_close();
    parport_reset();
    fault::reset();
    sim_parport::uninstall();
    config_exit();
  }
  // A port at base (raw) or /dev/parport0, with "Port" set to port.
  int open(const std::string& port, uint16_t base = 0x378) {
    sim_parport::install("/dev/parport0", base);
    config_add(kSection, "Port", "'" + port + "'", 0);
    config_set_source("test.conf");
    return parport_open(kSection, "Drv");
  }
  sim_clock::Scope clock;
};

TEST_F(ParportTest, PortSelectsAccess) {
  struct Case {
    const char* port;
    uint16_t base;
    int result;
    // The three ways to get access: claimed belongs to ppdev, permitted to ioperm, and privilege
    // is the level set by iopl. A successful open uses exactly one of them.
    bool claimed, permitted;
    int privilege;
    const char* message;
  };
  // 888 is 0x378 in decimal, so both forms reach the same port. 0x3FC is the last base here served
  // by ioperm; 0x3FD already needs iopl(3). In "0x378x" the trailing x stops it from being a
  // number, so it is tried as a device path and fails as a missing file.
  const Case cases[] = {
      {"0x378", 0x378, 0, false, true, 0, "using raw port 0x378 (deprecated!)"},
      {"888", 0x378, 0, false, true, 0, "You *really* should change your setup and use ppdev!"},
      {"0x3FC", 0x3FC, 0, false, true, 0, "using raw port 0x3fc"},
      {"0x3FD", 0x3FD, 0, false, false, 3, "using raw port 0x3fd"},
      {"/dev/parport0", 0x378, 0, true, false, 0, "Drv: using ppdev /dev/parport0"},
      {"0x378x", 0x378, -1, false, false, 0, "Drv: open(0x378x) failed: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    LogCapture log(1);
    EXPECT_EQ(open(c.port, c.base), c.result);
    EXPECT_EQ(sim_parport::claimed(), c.claimed);
    EXPECT_EQ(sim_parport::permitted(), c.permitted);
    EXPECT_EQ(sim_parport::privilege(), c.privilege);
    EXPECT_TRUE(log.contains(c.message)) << log.joined();
    EXPECT_EQ(parport_close(), 0);
    // Looked at before TearDown, so it is parport_close alone that has to give back the claim, the
    // permission and the privilege level.
    EXPECT_FALSE(sim_parport::claimed() || sim_parport::permitted() || sim_parport::privilege() != 0);
    TearDown();
  }
}

TEST_F(ParportTest, OpenFailures) {
  struct Case {
    const char* port;
    const char* op;
    int nth;  // the delay calibration opens /proc/cpuinfo first
    const char* message;
  };
  const Case cases[] = {
      {"", nullptr, 0, "Drv: no 'Display:P.Port' entry from test.conf"},
      {"/dev/parport0", "device.open", 2, "Drv: open(/dev/parport0) failed: Permission denied"},
      {"/dev/parport0", "device.request", 1, "Drv: ioctl(/dev/parport0, PPCLAIM) failed: 13 Permission denied"},
      {"0x378", "port.permit", 1, "Drv: ioperm(0x378) failed: Permission denied"},
      {"0x3FD", "port.privilege", 1, "Drv: iopl(3) failed: Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    LogCapture log;
    // The simulated base must match the address in the row, or the raw open would ask for ports
    // the simulation does not have.
    sim_parport::install("/dev/parport0", std::string(c.port) == "0x3FD" ? 0x3FD : 0x378);
    fault::wrap_device_io();
    fault::wrap_port_io();
    if (c.op != nullptr) fault::fail_call(c.op, c.nth, EACCES);
    config_add(kSection, "Port", std::string("'") + c.port + "'", 0);
    config_set_source("test.conf");
    EXPECT_EQ(parport_open(kSection, "Drv"), -1);
    EXPECT_TRUE(log.contains(c.message)) << log.joined();
    // Nothing stays open or claimed after a failure.
    fault::reset();
    // Closing after a failed open counts as success, since there is nothing left to release.
    EXPECT_EQ(parport_close(), 0);
    EXPECT_FALSE(sim_parport::claimed() || sim_parport::permitted());
    // A second open in the same process works only if the failed one left no claim behind. The
    // injected failure was cleared above, so this open meets the plain simulated port.
    if (c.port[0] == '/') {
      EXPECT_EQ(open(c.port), 0);
    }
    TearDown();
  }
}

TEST_F(ParportTest, WiringNames) {
  struct Case {
    // The function under test. The same name can mean different lines: "select" is SLCTIN (pin 17)
    // for a control line, but SELECT (pin 13) for a status line.
    uint8_t (*wire)(const char*, const char*);
    const char* configured;  // nullptr: the default "STROBE"
    uint8_t mask;
    std::vector<std::string> messages;
  };
  // Names match in either case. DBn sits on pin n + 2, so DB7 is pin 9, and the form must be DB
  // with one digit from 0 to 7, which rules out D0 and DB01. The hardwired variant keeps its
  // default STROBE and logs a configured INIT as ignored.
  const Case cases[] = {
      {parport_wire_ctrl, nullptr, 0x01, {"Drv: wiring: DISPLAY:SIG       - PARPORT:STROBE (Pin  1)"}},
      {parport_wire_ctrl, "select", 0x08,
       {"Drv: SELECT is deprecated. Please use SLCTIN instead!", "PARPORT:SLCTIN (Pin 17)"}},
      {parport_wire_ctrl, "gnd", 0, {"Drv: wiring: DISPLAY:SIG       - PARPORT:GND"}},
      {parport_wire_ctrl, "ACK", 255,
       {"Drv: unknown signal <ACK> for control line <SIG>", "Drv: should be STROBE, AUTOFD, INIT, SLCTIN or GND"}},
      {parport_wire_data, "DB0", 0x01, {"Drv: wiring: DISPLAY:SIG       - PARPORT:DB0 (Pin  2)"}},
      {parport_wire_data, "db7", 0x80, {"PARPORT:DB7 (Pin  9)"}},
      {parport_wire_data, "DB8", 255, {"Drv: unknown signal <DB8> for data line <SIG>", "Drv: should be DB0..7 or GND"}},
      {parport_wire_data, "D0", 255, {"unknown signal <D0> for data line"}},
      {parport_wire_data, "DB01", 255, {"unknown signal <DB01> for data line"}},
      {parport_wire_status, "busy", 0x80, {"PARPORT:BUSY     (Pin 11)"}},
      {parport_wire_status, "select", 0x10, {"PARPORT:SELECT   (Pin 13)"}},
      {parport_wire_status, "INIT", 255,
       {"Drv: unknown signal <INIT> for status line <SIG>", "Drv: should be ERROR, SELECT, PAPEROUT, ACK, BUSY or GND"}},
      {parport_hardwire_ctrl, "INIT", 0x01,
       {"Drv: ignoring configured signal <INIT> for control line <SIG>", "PARPORT:STROBE (Pin  1)"}},
      {parport_hardwire_ctrl, "strobe", 0x01, {"PARPORT:STROBE (Pin  1)"}},
  };
  // The wiring calls take neither a section nor a driver name; both come from this open. The first
  // row relies on Wire.SIG being unset, as later rows leave it set.
  ASSERT_EQ(open("/dev/parport0"), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configured != nullptr ? c.configured : "default");
    if (c.configured != nullptr) config_add(kSection, "Wire.SIG", std::string("'") + c.configured + "'", 0);
    LogCapture log(1);
    EXPECT_EQ(c.wire("SIG", "STROBE"), c.mask);
    for (const std::string& m : c.messages) EXPECT_TRUE(log.contains(m)) << log.joined();
  }
}

TEST_F(ParportTest, PpdevLinesAndPulse) {
  ASSERT_EQ(open("/dev/parport0"), 0);
  parport_control(0x04, 0x04);
  parport_control(0x08, 0x08);
  // An empty mask touches no line, so it must not cost a request; that is why two requests, not
  // three, are expected below.
  parport_control(0x00, 0xFF);
  EXPECT_EQ(sim_parport::lines().control, 0x0C);
  std::vector<sim_parport::Request> seen;
  for (const auto& r : sim_parport::requests())
    if (r.request == PPFCONTROL) seen.push_back(r);
  ASSERT_EQ(seen.size(), 2u);
  // The port inverts STROBE, AUTOFD and SLCTIN but not INIT. Raising INIT (0x04) therefore writes
  // 0x04, while raising SLCTIN (0x08) writes 0x00.
  EXPECT_EQ(seen[0].mask, 0x04);
  EXPECT_EQ(seen[0].value, 0x04);
  EXPECT_EQ(seen[1].mask, 0x08);
  EXPECT_EQ(seen[1].value, 0x00);

  // STROBE goes high for 450 ns, then low.
  std::vector<std::pair<uint8_t, int64_t>> strobe;
  sim_parport::listen([&](const sim_parport::Lines& l, int64_t ns) { strobe.emplace_back(l.control & 1, ns); });
  // Remembers how many requests came earlier, so the pulse can be checked as exactly two more.
  std::size_t before = sim_parport::requests().size();
  parport_toggle(0x01, 1, 450);
  const auto& all = sim_parport::requests();
  ASSERT_EQ(all.size(), before + 2);
  EXPECT_EQ(all[before].mask, 0x01);
  // STROBE is inverted, so writing 0 raises the line and the 1 that follows lowers it.
  EXPECT_EQ(all[before].value, 0x00);
  EXPECT_EQ(all[before + 1].value, 0x01);
  ASSERT_EQ(strobe.size(), 2u);
  EXPECT_EQ(strobe[0].first, 1);
  EXPECT_EQ(strobe[1].first, 0);
  // The time can be compared exactly because the delay runs on the simulated clock.
  EXPECT_EQ(strobe[1].second - strobe[0].second, 450);

  parport_data(0xA5);
  EXPECT_EQ(sim_parport::lines().data, 0xA5);
  parport_direction(1);
  EXPECT_TRUE(sim_parport::lines().input);
  sim_parport::drive_data([](const sim_parport::Lines&) { return uint8_t{0x3C}; });
  // With the port turned to input, the read must give the byte driven from outside, not the 0xA5
  // written before.
  EXPECT_EQ(parport_read(), 0x3C);
  sim_parport::set_status(0xFF);
  // The low three status bits are no input lines and are masked off: 0xFF reads as 0xF8.
  EXPECT_EQ(parport_status(), 0xF8);

  LogCapture log(2);
  parport_debug();
  EXPECT_EQ(log.joined(), "drv_generic_parport: -STROBE -AUTOFD +INIT +SLCTIN\n");
  EXPECT_EQ(parport_close(), 0);
  EXPECT_TRUE(log.contains("drv_generic_parport: closing ppdev /dev/parport0"));
  EXPECT_FALSE(sim_parport::claimed());
}

TEST_F(ParportTest, RawLinesKeepTheShadow) {
  LogCapture quiet;
  ASSERT_EQ(open("0x378"), 0);
  // Lines the first write does not touch keep the start levels.
  parport_control(0x01, 0x00);
  // STROBE was lowered; AUTOFD (0x02) and INIT (0x04) are still high from the start, which makes
  // 0x06.
  EXPECT_EQ(sim_parport::lines().control, 0x06);
  // A pulse with level 0 goes low and ends high. It leaves AUTOFD and SLCTIN (0x0A) high, so 0x06
  // becomes 0x0E.
  parport_toggle(0x0A, 0, 100);
  EXPECT_EQ(sim_parport::lines().control, 0x0E);
  parport_direction(1);
  EXPECT_TRUE(sim_parport::lines().input);
  parport_control(0x04, 0x00);
  // On a raw port the direction bit shares the control register with the lines. Lowering INIT must
  // keep that bit, or the port would turn back to output; the lines go from 0x0E to 0x0A.
  EXPECT_TRUE(sim_parport::lines().input);
  EXPECT_EQ(sim_parport::lines().control, 0x0A);
  parport_direction(0);
  EXPECT_FALSE(sim_parport::lines().input);
  parport_data(0x5A);
  EXPECT_EQ(parport_read(), 0x5A);
  sim_parport::set_status(0x07);
  EXPECT_EQ(parport_status(), 0x00);
  LogCapture log(2);
  EXPECT_EQ(parport_close(), 0);
  EXPECT_TRUE(log.contains("drv_generic_parport: closing raw port 0x378"));
  EXPECT_FALSE(sim_parport::permitted());
}

TEST_F(ParportTest, CloseFailuresAreReported) {
  ASSERT_EQ(open("/dev/parport0"), 0);
  // Wrapped after the open, so the first request to fail is the release and not the claim.
  fault::wrap_device_io();
  fault::fail_call("device.request", 1, EIO);
  fault::fail_call("device.close", 1, EIO);
  LogCapture log;
  // A failed release must not skip the close of the descriptor: both errors are logged, in this
  // order, and the result is -1.
  EXPECT_EQ(parport_close(), -1);
  EXPECT_EQ(log.joined(),
            "Drv: ioctl(/dev/parport0, PPRELEASE) failed: Input/output error\n"
            "Drv: close(/dev/parport0) failed: Input/output error\n");
}

}  // namespace
