// The netdev plugin: /proc/net/dev fixtures, rates by pattern and by name,
// bad files, and this machine's own file with loopback traffic.
#include "net_plugin_env.h"

namespace {

const char* const kHeader =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier "
    "compressed\n";

std::string interface_line(const char* name, long rx_bytes, long tx_packets) {
  char line[256];
  std::snprintf(line, sizeof line, "%6s:%8ld     100    0    0    0     0          0         0 %8ld %7ld    0    0    0     0       0          0\n",
                name, rx_bytes, 5000L, tx_packets);
  return line;
}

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
  evaluate_number("netdev('.', 'Rx_bytes', 0)");
  clock.advance_ms(1000);
  dev.write(netdev_text(100));
  struct Case {
    const char* expression;
    double value;
  };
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
  int before = dev.reads();
  evaluate_number("netdev('eth0', 'Rx_bytes', 500)");
  clock.advance_ms(5);
  evaluate_number("netdev::fast('eth0', 'Rx_bytes', 500)");
  EXPECT_EQ(dev.reads() - before, 1);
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

  kept_file_redirect("/proc/net/dev", "/nonexistent/net/dev");
  plugin_exit_netdev();
  clock.advance_ms(20);
  Value v = evaluate("netdev('eth0', 'Rx_bytes', 0)");
  EXPECT_EQ(v.type, R_STRING);
  EXPECT_EQ(v.text, "");
  EXPECT_TRUE(log.contains("fopen(/proc/net/dev) failed: No such file or directory"));
}

// Sends bytes to a loopback port where nothing listens: they still pass lo.
void loopback_traffic(std::size_t bytes) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string packet(1000, 'p');
  for (std::size_t sent = 0; sent < bytes; sent += packet.size()) {
    sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  close(fd);
}

TEST_F(NetPluginTest, NetdevOnThisMachinesLoopback) {
  plugin_init_netdev();
  double before = evaluate_number("netdev::fast('lo', 'Tx_bytes', 0)");
  loopback_traffic(200000);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  double after = evaluate_number("netdev::fast('lo', 'Tx_bytes', 0)");
  EXPECT_GE(after - before, 200000);
  loopback_traffic(100000);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_GT(evaluate_number("netdev('^lo$', 'Rx_bytes', 100)"), 0);
}

}  // namespace
