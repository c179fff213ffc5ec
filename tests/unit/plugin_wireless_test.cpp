// The wireless plugin: this machine's real requests ("lo" is not wireless)
// and a played card behind the device request seam.
#include "net_plugin_env.h"

namespace {

// An interface that exists without wireless support and one that does not exist at all end the
// same way: empty text and the same message.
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
  iw_statistics stats{};
  iw_range range{};
  bool range_works = true;
  // Mantissa and exponent: 2412 * 10^6 Hz, which the plugin reports as 2.412e+09.
  iw_freq frequency{2412, 6, 0, 0};
  int bitrate = 54000000;
  uint32_t mode = 2;
  int sensitivity = -80;
  uint16_t encoding = IW_ENCODE_RESTRICTED;
  // Calls per request code, failed ones included; the reuse tests count on it.
  std::map<unsigned long, int> requests;
  // Requests a test makes fail; a code not set here reads as false.
  std::map<unsigned long, bool> failing;
};

// Global because the replacement for the device request is a plain function with no place for
// state of its own.
FakeCard card;

// Answers like ioctl: 0 on success, or -1 with errno set. The call is counted before any check,
// and every interface name but wlan0 is refused, as a device without wireless support would be.
int fake_card(int, unsigned long request, void* arg) {
  auto* req = static_cast<iwreq*>(arg);
  ++card.requests[request];
  if (std::strcmp(req->ifr_name, "wlan0") != 0 || card.failing[request]) {
    errno = EOPNOTSUPP;
    return -1;
  }
  switch (request) {
    case SIOCGIWNAME: std::strcpy(req->u.name, "IEEE 802.11g"); break;
    case SIOCGIWSTATS:
      // The caller has to announce a buffer that holds the whole structure. The comma expression
      // sets errno first and then returns -1.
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
      // The name is copied without a terminating zero, so only the length set below marks its end.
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
  // The card is global, so it is reset here to keep counts, failures and values of one test out of
  // the next. The fake is in place before the plugin starts, so no request reaches a real device.
  void SetUp() override {
    card = FakeCard{};
    // The order is quality, level, noise, update flags. Level 60 is not above the maximum of 100
    // below, so it is shown as the fraction 60/100.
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
  card.stats.qual = {40, 200, 161, 0};  // above max_qual.level: dBm, stored + 256
  // A number beyond the known modes, shown as n/a.
  card.mode = 9;
  // A sensitivity that is not negative is shown against the range's 3, as 2/3; the negative -80 of
  // the default card is shown in dBm.
  card.sensitivity = 2;
  card.encoding = IW_ENCODE_OPEN;
  // 200 - 256 = -56, and for the noise 161 - 256 = -95. The quality stays a fraction even then.
  EXPECT_EQ(evaluate_text("wifi::level('wlan0')"), "-56");
  EXPECT_EQ(evaluate_text("wifi::noise('wlan0')"), "-95");
  EXPECT_EQ(evaluate_text("wifi::quality('wlan0')"), "40/100");
  EXPECT_EQ(evaluate_text("wifi::op_mode('wlan0')"), "n/a");
  EXPECT_EQ(evaluate_text("wifi::sensitivity('wlan0')"), "2/3");
  EXPECT_EQ(evaluate_text("wifi::sec_mode('wlan0')"), "open");

  // The clock stands still in this test, so the values read above would still be within their 100
  // ms; the plugin is restarted to make it ask the card again.
  plugin_exit_wireless();
  eval_free_functions();
  plugin_init_wireless();
  card.range_works = false;  // levels then count against a zero range
  card.stats.qual = {40, 60, 20, 0};
  card.mode = 6;
  // With the maximum at zero, 60 counts as above it and becomes 60 - 256 = -196. The quality keeps
  // its fraction form, 40/0, and the sensitivity loses its maximum.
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
  // Level, noise and quality come from one statistics request, since all three calls fall within
  // 50 ms.
  EXPECT_EQ(card.requests[SIOCGIWSTATS], 1);
  EXPECT_EQ(card.requests[SIOCGIWNAME], 3);  // the level's check and every protocol call
  // 50 + 51 = 101 ms after the first request, just past the window, so the new level must show.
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
  // Flags set for earlier cases stay set, which does no harm because each case reads a value of
  // its own. SIOCGIWNAME is not among them, so the check for a wireless interface still passes and
  // the request under test is the one that fails.
  for (const Case& c : cases) {
    log.clear();
    card.failing[c.request] = true;
    EXPECT_EQ(evaluate_text(c.expression), "") << c.expression;
    std::vector<std::string> expected;
    if (*c.message != '\0') expected.push_back(c.message);
    // The whole log is compared, so a request that fails silently must leave no line at all.
    EXPECT_EQ(log.all(), expected) << c.expression;
  }
}

}  // namespace
