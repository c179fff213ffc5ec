// The isdn plugin on fixture devices: info lines, byte rates from the
// counters, and empty results when a device is missing or refuses.
#include "peer_plugin_env.h"

namespace {

// The plugin's two inputs are replaced here: the text of /dev/isdninfo by a fixture file, and the
// device request by a function given to device_request_replace. The rate test changes
// fake_counters and moves the clock between calls, and the plugin works out the rates from the
// difference. A replaced request or redirected path outlives the expression that uses it, so each
// test puts it back with a null pointer.
class IsdnTest : public PeerPluginTest {};

// The counters come in pairs, input of channel n at 2n and output at 2n + 1: i3 is index 6 and o3
// index 7.
uint32_t fake_counters[128];

int fake_cps_request(int, unsigned long request, void* arg) {
  if (request != 0x4915) {
    errno = ENOTTY;
    return -1;
  }
  // Copies all 512 bytes, so the caller's buffer must have room for 128 counters.
  std::memcpy(arg, fake_counters, sizeof fake_counters);
  return 0;
}

int refusing_request(int, unsigned long, void*) {
  errno = ENOTTY;
  return -1;
}

TEST_F(IsdnTest, IsdnInfoLines) {
  LogCapture log;
  FixtureFile device("/dev/isdninfo",
                     "idmap:\tlink0 - - -\nchmap:\t0 1 -1 -1\nusage:\t0 3 0 0\nno colon here\n"
                     "flags:\t0 1 2 3 4 5 6 7 8 9 a b c d e f\n");
  plugin_init_isdn();
  struct Case {
    const char* expression;
    const char* value;
  };
  // Indexes count from 0 and lose their fraction, so 1.9 picks the second usage value, 3. The
  // flags line follows the one without a colon, which shows that reading goes on after the
  // complaint.
  const Case cases[] = {
      {"isdn::info('idmap', 0)", "link0"}, {"isdn::info('chmap', 2)", "-1"}, {"isdn::info('usage', 1.9)", "3"},
      {"isdn::info('usage', 9)", ""},      {"isdn::info('nosuch', 0)", ""},
      {"isdn::info('flags', 15)", "f"},
  };
  for (const Case& c : cases) EXPECT_EQ(evaluate_text(c.expression), c.value) << c.expression;
  EXPECT_TRUE(log.contains("Huh? no colon found in <no colon here>"));
}

TEST_F(IsdnTest, IsdnByteRates) {
  FakeClock clock;
  FixtureFile device("/dev/isdninfo", "");
  device_request_replace(fake_cps_request);
  std::memset(fake_counters, 0, sizeof fake_counters);
  fake_counters[0] = 1000;        // i0
  fake_counters[6] = 4294967000;  // i3, near the 32-bit limit
  plugin_init_isdn();
  // The first call only gives the plugin a starting point; its result is not checked.
  evaluate_number("isdn::cps('i', 1000)");
  clock.advance_ms(1000);
  fake_counters[0] += 3000;
  fake_counters[6] += 200;
  fake_counters[7] += 500;  // o3
  // The sum of i0 and i3 goes from 4294968000 to 4294971200, both beyond 32 bits, which makes 3200
  // in one second.
  EXPECT_EQ(evaluate_number("isdn::cps('i', 1000)"), 3200);  // the sum does not wrap
  EXPECT_EQ(evaluate_number("isdn::cps('i0', 1000)"), 3000);
  EXPECT_EQ(evaluate_number("isdn::cps('o3', 1000)"), 500);
  EXPECT_EQ(evaluate_number("isdn::cps('o', 0)"), 500);
  device_request_replace(nullptr);
}

TEST_F(IsdnTest, IsdnFailuresGiveEmptyStrings) {
  LogCapture log;
  FixtureFile device("/dev/isdninfo", "");
  device_request_replace(refusing_request);
  plugin_init_isdn();
  EXPECT_EQ(evaluate(("isdn::cps('i', 1000)")).type, R_STRING);
  EXPECT_EQ(evaluate_text("isdn::cps('i', 1000)"), "");
  // Compares the whole log: two failed evaluations, one message.
  EXPECT_EQ(log.all(), std::vector<std::string>{"ioctl(IIOCGETCPS) failed: Inappropriate ioctl for device"});
  device_request_replace(nullptr);
  TearDown();
  SetUp();

  log.clear();
  kept_file_redirect("/dev/isdninfo", "/nonexistent/isdninfo");
  plugin_init_isdn();
  EXPECT_EQ(evaluate_text("isdn::info('idmap', 0)"), "");
  EXPECT_EQ(evaluate_text("isdn::cps('i', 1000)"), "");
  EXPECT_TRUE(log.contains("open(/dev/isdninfo) failed: No such file or directory"));
  kept_file_redirect("/dev/isdninfo", nullptr);
}

}  // namespace
