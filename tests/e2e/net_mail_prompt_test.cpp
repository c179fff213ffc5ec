// The network, sensor, mail and telephony functions at the expression prompt
// (statorium -i -i) on this machine: registered, answering, and quick when
// their source is missing.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

// Feeds nine expressions to one prompt run and compares the answers by position. The configuration
// points the sensors at a directory that does not exist, and imon, telmon and POP3 at a closed
// port. Those calls must therefore yield fallback values and leave their messages on standard
// error. The same run also shows that failing sources do not hold the prompt up and that the
// configured password reaches neither stream.
TEST(NetMailPrompt, FunctionsAnswerOnThisMachine) {
  TempDir dir;
  // Port 1 on loopback: nothing listens there, so the dialogues fail at once.
  std::string config = dir.write("net.conf",
                                 "Display 'X'\n"
                                 "Display X {\n  Driver 'Y'\n}\n"
                                 "i2c_sensors-path '/proc/statorium-no-sensors/'\n"
                                 "Plugin Imon {\n  Port 1\n}\n"
                                 "Plugin Telmon {\n  Port 1\n}\n"
                                 "Plugin POP3 {\n  server1 '127.0.0.1'\n  user1 'u'\n  password1 'pw-not-logged'\n"
                                 "  port1 1\n}\n");
  const std::vector<std::string> lines = {
      "netdev::fast('lo', 'Rx_bytes', 0) > 0",
      "netdev('^lo$', 'Tx_packets', 1000) >= 0",
      "ppp('Rx:0', 1000)",
      "wifi::essid('lo')",
      "i2c_sensors('temp_input1')",
      "isdn::info('idmap', 0)",
      "imon('status')",
      "imon::telmon('name')",
      "POP3check(1)",
  };
  std::string input;
  for (const std::string& l : lines) input += l + "\n";
  auto start = std::chrono::steady_clock::now();
  // The 20 second limit is wider than the 5 second bound checked below, so a slow run still
  // delivers its answers before it is judged slow.
  ProgramRun run = run_program({"-i", "-i", "-f", config}, input, 20);
  auto spent = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(run.timed_out) << run.out << run.err;
  std::vector<std::string> expected = {"1", "1", "0", "''", "'\?\?'", "''", "''", "''", "-1"};
  EXPECT_EQ(prompt_answers(run.out), expected) << run.out << run.err;
  EXPECT_LT(spent, std::chrono::seconds(5));
  for (const char* message : {"i2c_sensors: fopen(/proc/statorium-no-sensors/temp1) failed",
                              "127.0.0.1: Connection refused", "connect(): Connection refused"}) {
    EXPECT_NE(run.err.find(message), std::string::npos) << message << "\n" << run.err;
  }
  EXPECT_EQ((run.out + run.err).find("pw-not-logged"), std::string::npos);
}

}  // namespace
