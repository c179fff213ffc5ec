// The ppp plugin: this machine's real request without a link, and a played
// link behind the device request seam.
#include "net_plugin_env.h"

namespace {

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

uint32_t ppp1_in = 0;
int ppp_requests = 0;

// ppp1 is up; every other unit has no link.
int fake_ppp(int, unsigned long request, void* arg) {
  ++ppp_requests;
  auto* req = static_cast<ifreq*>(arg);
  if (request != SIOCGPPPSTATS || std::strcmp(req->ifr_name, "ppp1") != 0) {
    errno = ENODEV;
    return -1;
  }
  auto* stats = reinterpret_cast<ppp_stats*>(req->ifr_data);
  stats->p.ppp_ibytes = ppp1_in;
  stats->p.ppp_obytes = 77;
  return 0;
}

TEST_F(NetPluginTest, PppRatesOfALink) {
  FakeClock clock;
  device_request_replace(fake_ppp);
  ppp1_in = 2147483000u;  // about to pass 2^31
  ppp_requests = 0;
  plugin_init_ppp();
  evaluate_number("ppp('Rx:1', 1000)");
  EXPECT_EQ(ppp_requests, 8);
  clock.advance_ms(5);
  EXPECT_EQ(evaluate_number("ppp('Tx:1', 0)"), 77);
  EXPECT_EQ(ppp_requests, 8);  // within 10 ms: no new requests
  clock.advance_ms(995);
  ppp1_in += 4000;
  EXPECT_EQ(evaluate_number("ppp('Rx:1', 1000)"), 4000);
  EXPECT_EQ(evaluate_number("ppp('Rx:0', 1000)"), 0);
}

}  // namespace
