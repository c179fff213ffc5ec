// The netdev, ppp and wireless plugins: /proc/net/dev fixtures and this
// machine's own file with loopback traffic, this machine's real PPP and
// wireless requests (no link, "lo" is not wireless), and a played wireless
// card and PPP link behind the device request seam.
#include <gtest/gtest.h>
#include <net/if.h>  // before the kernel headers, which defer to it
#include <linux/if_ppp.h>
#include <linux/sockios.h>
#include <linux/wireless.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "eval/evaluator.h"
#include "eval/plugins.h"
#include "log_capture.h"
#include "plugin_test_support.h"
#include "core/device_io.h"

namespace {

// Ends each test in the same state whatever it started: the plugins' exits also run for plugins
// that the test never initialised. WirelessCardTest builds on it and inherits this clean-up.
class NetPluginTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The replacement is shared by the whole process, so a fake card or link left in place would
    // answer the requests of the next test.
    device_request_replace(nullptr);
    plugin_exit_netdev();
    plugin_exit_ppp();
    plugin_exit_wireless();
    eval_free_functions();
    eval_free_variables();
  }
};

// ---- netdev ----

const char* const kHeader =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier "
    "compressed\n";

// Lays out one row in the column order of kHeader: eight receive columns, then eight transmit
// columns. Only received bytes and sent packets vary; sent bytes stay at 5000, which is why the
// Tx_bytes rate below is 0.
std::string interface_line(const char* name, long rx_bytes, long tx_packets) {
  char line[256];
  std::snprintf(line, sizeof line, "%6s:%8ld     100    0    0    0     0          0         0 %8ld %7ld    0    0    0     0       0          0\n",
                name, rx_bytes, 5000L, tx_packets);
  return line;
}

// Each interface grows at its own pace, so a sum shows which ones a pattern matched. From step 0
// to step 100, eth0 gains 1000 received bytes and 100 sent packets, eth0.100 gains 2000 bytes,
// eth01 4000 and wlan0 100.
std::string netdev_text(long step) {
  return kHeader + interface_line("lo", 100 + step, 10) + interface_line("eth0", 1000 + 10 * step, 20 + step) +
         interface_line("eth0.100", 2000 + 20 * step, 30) + interface_line("eth01", 3000 + 40 * step, 40) +
         interface_line("wlan0", 123456789 + step, 50);
}

TEST_F(NetPluginTest, NetdevRatesByPatternAndByName) {
  LogCapture log;
  FakeClock clock;
  FixtureFile dev("/proc/net/dev", netdev_text(0));
  plugin_init_netdev();
  // Takes the first sample at time 0. The rates below need it as their base: the file changes only
  // after this call, and the clock then stands exactly 1000 ms later.
  evaluate_number("netdev('.', 'Rx_bytes', 0)");
  clock.advance_ms(1000);
  dev.write(netdev_text(100));
  struct Case {
    const char* expression;
    double value;
  };
  // With 1000 ms between the samples, a rate per second equals the plain difference of the
  // counters. The unanchored 'eth0' adds up three interfaces, 7000 in all, while netdev::fast
  // takes the name literally. Unknown names and an invalid pattern give 0.
  const Case cases[] = {
      {"netdev('eth0', 'Rx_bytes', 1000)", 1000 + 2000 + 4000},  // also eth0.100 and eth01
      {"netdev('^eth0$', 'Rx_bytes', 1000)", 1000},
      {"netdev('ETH0$', 'rx_BYTES', 1000)", 1000},              // case ignored in both
      {"netdev::fast('eth0', 'Rx_bytes', 1000)", 1000},
      {"netdev::fast('eth0', 'Tx_packets', 1000)", 100},
      {"netdev::fast('eth0', 'Tx_bytes', 1000)", 0},
      {"netdev::fast('wlan0', 'Rx_bytes', 0)", 123456889},      // delay 0: the value
      {"netdev::fast('eth0', 'Rx_face', 0)", 0},
      {"netdev::fast('eth0', 'Rx_nonsense', 1000)", 0},         // no such column
      {"netdev::fast('eth', 'Rx_bytes', 1000)", 0},             // no such interface
      {"netdev('[', 'Rx_bytes', 1000)", 0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(evaluate_number(c.expression), c.value) << c.expression;
}

TEST_F(NetPluginTest, NetdevReadsAtMostEvery10ms) {
  FakeClock clock;
  FixtureFile dev("/proc/net/dev", netdev_text(0));
  plugin_init_netdev();
  // Counted from here, so that reads made during initialisation do not matter.
  int before = dev.reads();
  evaluate_number("netdev('eth0', 'Rx_bytes', 500)");
  clock.advance_ms(5);
  evaluate_number("netdev::fast('eth0', 'Rx_bytes', 500)");
  EXPECT_EQ(dev.reads() - before, 1);
  // Now 11 ms after the first read, just past the limit. The call at 5 ms was served from the rows
  // already read, although it came through the other function.
  clock.advance_ms(6);
  evaluate_number("netdev('eth0', 'Rx_bytes', 500)");
  EXPECT_EQ(dev.reads() - before, 2);
}

TEST_F(NetPluginTest, NetdevBadFiles) {
  FakeClock clock;
  LogCapture log;
  // An overlong line, a line without a colon, binary bytes: no crash, no
  // message, the good interface still counts.
  std::string text = kHeader + std::string(4000, 'x') + ":\n" + "garbage\n" + std::string("\x01\xff:\x02 9 9\n") +
                     interface_line("eth0", 1000, 1);
  FixtureFile dev("/proc/net/dev", text);
  plugin_init_netdev();
  EXPECT_DOUBLE_EQ(evaluate_number("netdev::fast('eth0', 'Rx_bytes', 0)"), 1000);
  EXPECT_TRUE(log.all().empty()) << log.joined();

  // The exit makes the plugin let go of the file it had open, so the next call has to open it
  // again and meets the missing path. The function itself stays registered and can still be
  // evaluated.
  kept_file_redirect("/proc/net/dev", "/nonexistent/net/dev");
  plugin_exit_netdev();
  // Steps past the 10 ms read limit, so that the call really tries the file.
  clock.advance_ms(20);
  // An unreadable file gives an empty string, unlike an unknown interface or column, which gives
  // the number 0.
  Value v = evaluate("netdev('eth0', 'Rx_bytes', 0)");
  EXPECT_EQ(v.type, R_STRING);
  EXPECT_EQ(v.text, "");
  EXPECT_TRUE(log.contains("fopen(/proc/net/dev) failed: No such file or directory"));
}

// Sends bytes to a loopback port where nothing listens: they still pass lo.
void loopback_traffic(std::size_t bytes) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  // A fatal assertion leaves only this helper, not the test that called it, and it compiles only
  // because the helper returns void.
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string packet(1000, 'p');
  // Sends whole packets of 1000 bytes, so 200000 bytes make 200 packets. UDP needs no listener for
  // them to be counted on the interface.
  for (std::size_t sent = 0; sent < bytes; sent += packet.size()) {
    sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  close(fd);
}

TEST_F(NetPluginTest, NetdevOnThisMachinesLoopback) {
  plugin_init_netdev();
  double before = evaluate_number("netdev::fast('lo', 'Tx_bytes', 0)");
  loopback_traffic(200000);
  // No fake clock here: the real wait must exceed the 10 ms read limit, or the second value would
  // repeat the first.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  double after = evaluate_number("netdev::fast('lo', 'Tx_bytes', 0)");
  // Only a lower bound holds, since packet headers and traffic of other programs count too.
  EXPECT_GE(after - before, 200000);
  loopback_traffic(100000);
  // Longer than the 100 ms delay asked for below, so a rate is due and covers the traffic just
  // sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_GT(evaluate_number("netdev('^lo$', 'Rx_bytes', 100)"), 0);
}

// ---- ppp ----

TEST_F(NetPluginTest, PppWithoutALinkCountsZero) {
  LogCapture log;
  plugin_init_ppp();
  Value v = evaluate("ppp('Rx:0', 1000)");
  EXPECT_EQ(v.type, R_NUMBER);
  EXPECT_EQ(v.number, 0);
  EXPECT_EQ(evaluate_number("ppp('Tx:7', 0)"), 0);
  EXPECT_EQ(evaluate_number("ppp('Rx:8', 0)"), 0);
  EXPECT_TRUE(log.all().empty()) << log.joined();
}

// The fake is a plain function without captures, so the test steers and watches it through these
// two variables. Each test that uses them has to set them first.
uint32_t ppp1_in = 0;
int ppp_requests = 0;

// ppp1 is up; every other unit has no link.
int fake_ppp(int, unsigned long request, void* arg) {
  // Counted before any check, so requests for units without a link are included. This is how one
  // update comes to eight requests.
  ++ppp_requests;
  auto* req = static_cast<ifreq*>(arg);
  if (request != SIOCGPPPSTATS || std::strcmp(req->ifr_name, "ppp1") != 0) {
    errno = ENODEV;
    return -1;
  }
  // ifr_data holds a pointer to the caller's own structure, and the counters are written through
  // it, as the kernel would do.
  auto* stats = reinterpret_cast<ppp_stats*>(req->ifr_data);
  stats->p.ppp_ibytes = ppp1_in;
  stats->p.ppp_obytes = 77;
  return 0;
}

TEST_F(NetPluginTest, PppRatesOfALink) {
  FakeClock clock;
  device_request_replace(fake_ppp);
  // Adding 4000 later gives 2147487000, above 2147483647, the largest signed 32-bit value. Read as
  // signed, the counter would turn negative and the rate would be wrong.
  ppp1_in = 2147483000u;  // about to pass 2^31
  ppp_requests = 0;
  plugin_init_ppp();
  evaluate_number("ppp('Rx:1', 1000)");
  EXPECT_EQ(ppp_requests, 8);
  clock.advance_ms(5);
  EXPECT_EQ(evaluate_number("ppp('Tx:1', 0)"), 77);
  EXPECT_EQ(ppp_requests, 8);  // within 10 ms: no new requests
  // Together with the 5 ms before, exactly 1000 ms have passed since the first sample, so the gain
  // of 4000 bytes is also the rate.
  clock.advance_ms(995);
  ppp1_in += 4000;
  EXPECT_EQ(evaluate_number("ppp('Rx:1', 1000)"), 4000);
  EXPECT_EQ(evaluate_number("ppp('Rx:0', 1000)"), 0);
}

// ---- wireless ----

TEST_F(NetPluginTest, WirelessOnLoopback) {
  LogCapture log(2);
  plugin_init_wireless();
  EXPECT_EQ(evaluate_text("wifi::level('lo')"), "");
  EXPECT_EQ(evaluate_text("wifi::essid('lo')"), "");
  EXPECT_EQ(evaluate_text("wifi::protocol('nosuch0')"), "");
  EXPECT_TRUE(log.contains("plugin_wireless: lo isn't a wirelesss interface !"));
  EXPECT_TRUE(log.contains("plugin_wireless: nosuch0 isn't a wirelesss interface !"));
}

// A played wireless card "wlan0".
struct FakeCard {
  // Holds what the card answers and what it was asked. Tests change the fields between calls; an
  // entry absent from failing reads as false, so requests succeed unless a test marks them.
  iw_statistics stats{};
  iw_range range{};
  bool range_works = true;
  // Mantissa 2412 and exponent 6: 2412 * 10^6 Hz, shown as 2.412e+09.
  iw_freq frequency{2412, 6, 0, 0};
  int bitrate = 54000000;
  uint32_t mode = 2;
  int sensitivity = -80;
  uint16_t encoding = IW_ENCODE_RESTRICTED;
  std::map<unsigned long, int> requests;
  std::map<unsigned long, bool> failing;
};

FakeCard card;

int fake_card(int, unsigned long request, void* arg) {
  auto* req = static_cast<iwreq*>(arg);
  // Counted before the failure check, so refused requests and those for other interfaces are
  // included.
  ++card.requests[request];
  if (std::strcmp(req->ifr_name, "wlan0") != 0 || card.failing[request]) {
    errno = EOPNOTSUPP;
    return -1;
  }
  switch (request) {
    case SIOCGIWNAME: std::strcpy(req->u.name, "IEEE 802.11g"); break;
    case SIOCGIWSTATS:
      // The caller has to state a buffer length that can hold the statistics. The comma expression
      // sets errno and still returns -1, as a failing ioctl would.
      if (req->u.data.length < sizeof(iw_statistics)) return errno = E2BIG, -1;
      std::memcpy(req->u.data.pointer, &card.stats, sizeof card.stats);
      break;
    case SIOCGIWRANGE:
      if (!card.range_works) return errno = EOPNOTSUPP, -1;
      std::memcpy(req->u.data.pointer, &card.range, sizeof card.range);
      break;
    case SIOCGIWFREQ: req->u.freq = card.frequency; break;
    case SIOCGIWRATE: req->u.bitrate.value = card.bitrate; break;
    case SIOCGIWESSID:
      // Copies the eight characters without a terminating zero; only the length field tells where
      // the name ends.
      std::memcpy(req->u.essid.pointer, "home-net", 8);
      req->u.essid.length = 8;
      break;
    case SIOCGIWMODE: req->u.mode = card.mode; break;
    case SIOCGIWSENS: req->u.sens.value = card.sensitivity; break;
    case SIOCGIWENCODE: req->u.encoding.flags = card.encoding; break;
    default: errno = EOPNOTSUPP; return -1;
  }
  return 0;
}

class WirelessCardTest : public NetPluginTest {
 protected:
  void SetUp() override {
    // The card is global, so counts, failures and values of the previous test must go before the
    // plugin can ask it anything.
    card = FakeCard{};
    // In order: quality, level, noise. All are within the maxima of 100 set next, so they are
    // shown as fractions such as 60/100.
    card.stats.qual = {70, 60, 20, 0};
    card.range.max_qual = {100, 100, 100, 0};
    card.range.sensitivity = 3;
    device_request_replace(fake_card);
    plugin_init_wireless();
  }
  FakeClock clock;
};

TEST_F(WirelessCardTest, Values) {
  struct Case {
    const char* expression;
    const char* text;
  };
  const Case cases[] = {
      {"wifi::level('wlan0')", "60/100"},
      {"wifi::noise('wlan0')", "20/100"},
      {"wifi::quality('wlan0')", "70/100"},
      {"wifi::protocol('wlan0')", "IEEE 802.11g"},
      {"wifi::frequency('wlan0')", "2.412e+09"},
      {"wifi::bitrate('wlan0')", "5.4e+07"},
      {"wifi::essid('wlan0')", "home-net"},
      {"wifi::op_mode('wlan0')", "Managed"},
      {"wifi::sensitivity('wlan0')", "-80 dBm"},
      {"wifi::sec_mode('wlan0')", "restricted"},
  };
  for (const Case& c : cases) EXPECT_EQ(evaluate_text(c.expression), c.text) << c.expression;
}

TEST_F(WirelessCardTest, LevelsInDbmModesAndSensitivity) {
  // Level 200 exceeds the maximum of 100, giving 200 - 256 = -56; noise gives 161 - 256 = -95.
  // Quality is not converted and stays 40/100.
  card.stats.qual = {40, 200, 161, 0};  // above max_qual.level: dBm, stored + 256
  card.mode = 9;
  // A sensitivity that is not negative is shown against the range's 3, as 2/3, whereas -80 in the
  // test above is shown in dBm.
  card.sensitivity = 2;
  card.encoding = IW_ENCODE_OPEN;
  EXPECT_EQ(evaluate_text("wifi::level('wlan0')"), "-56");
  EXPECT_EQ(evaluate_text("wifi::noise('wlan0')"), "-95");
  EXPECT_EQ(evaluate_text("wifi::quality('wlan0')"), "40/100");
  EXPECT_EQ(evaluate_text("wifi::op_mode('wlan0')"), "n/a");
  EXPECT_EQ(evaluate_text("wifi::sensitivity('wlan0')"), "2/3");
  EXPECT_EQ(evaluate_text("wifi::sec_mode('wlan0')"), "open");

  // Starts the plugin afresh. The clock has not moved, so values kept from the first half would
  // otherwise still answer for the changed card.
  plugin_exit_wireless();
  eval_free_functions();
  plugin_init_wireless();
  card.range_works = false;  // levels then count against a zero range
  card.stats.qual = {40, 60, 20, 0};
  card.mode = 6;
  // 60 exceeds the zero maximum, so it is taken as dBm: 60 - 256 = -196.
  EXPECT_EQ(evaluate_text("wifi::level('wlan0')"), "-196");
  EXPECT_EQ(evaluate_text("wifi::quality('wlan0')"), "40/0");
  EXPECT_EQ(evaluate_text("wifi::sensitivity('wlan0')"), "2");
  EXPECT_EQ(evaluate_text("wifi::op_mode('wlan0')"), "Monitor");
}

TEST_F(WirelessCardTest, ValuesAreKeptFor100ms) {
  evaluate_text("wifi::level('wlan0')");
  evaluate_text("wifi::noise('wlan0')");  // written by the same request
  clock.advance_ms(50);
  evaluate_text("wifi::quality('wlan0')");
  evaluate_text("wifi::protocol('wlan0')");
  evaluate_text("wifi::protocol('wlan0')");
  EXPECT_EQ(card.requests[SIOCGIWSTATS], 1);
  EXPECT_EQ(card.requests[SIOCGIWNAME], 3);  // the level's check and every protocol call
  // 101 ms after the first request, just past the 100 ms for which the statistics are kept.
  clock.advance_ms(51);
  card.stats.qual.level = 61;
  EXPECT_EQ(evaluate_text("wifi::level('wlan0')"), "61/100");
  EXPECT_EQ(card.requests[SIOCGIWSTATS], 2);
}

TEST_F(WirelessCardTest, FailingRequests) {
  LogCapture log;
  struct Case {
    unsigned long request;
    const char* expression;
    const char* message;  // "" for the requests that fail silently
  };
  const Case cases[] = {
      {SIOCGIWSTATS, "wifi::level('wlan0')", "IOCTL call to wireless extensions in line 462 returned error"},
      {SIOCGIWFREQ, "wifi::frequency('wlan0')", "IOCTL call to wireless extensions in line 205 returned error"},
      {SIOCGIWRATE, "wifi::bitrate('wlan0')", "IOCTL call to wireless extensions in line 320 returned error"},
      {SIOCGIWESSID, "wifi::essid('wlan0')", "IOCTL call to wireless extensions in line 253 returned error"},
      {SIOCGIWMODE, "wifi::op_mode('wlan0')", "IOCTL call to wireless extensions in line 282 returned error"},
      {SIOCGIWSENS, "wifi::sensitivity('wlan0')", ""},
      {SIOCGIWENCODE, "wifi::sec_mode('wlan0')", ""},
  };
  for (const Case& c : cases) {
    log.clear();
    // Earlier entries stay marked, so failures add up over the loop. That does no harm, since each
    // expression is judged by its own request and SIOCGIWNAME keeps working.
    card.failing[c.request] = true;
    EXPECT_EQ(evaluate_text(c.expression), "") << c.expression;
    std::vector<std::string> expected;
    if (*c.message != '\0') expected.push_back(c.message);
    // Compares the whole log, so a second message, or one from a request that should fail
    // silently, breaks the test too.
    EXPECT_EQ(log.all(), expected) << c.expression;
  }
}

}  // namespace
