// Plugins that ask peers while the main loop runs: slow and silent peers
// never hold up a call or the exit, and answers arrive at a later call.
#include "peer_plugin_env.h"

namespace {

class PeerJobTest : public PeerPluginTest {};

// The main loop is running for the life of the object.
class MainLoopRunning {
 public:
  MainLoopRunning() { main_loop_running = 1; }
  ~MainLoopRunning() { main_loop_running = 0; }
};

// Calls text until it gives want, for up to two seconds; the last value.
std::string poll_until(const char* text, const std::string& want) {
  std::string value;
  for (int i = 0; i < 200 && (value = evaluate_text(text)) != want; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return value;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Silent and trickling peers with the full 5 s budget: every call answers at
// once with the last value, and the exit does not wait for the peer.
TEST_F(PeerJobTest, SlowPeersNeverHoldUpTheCaller) {
  line_client_set_wait_limit_ms(5000);
  MainLoopRunning loop;
  FakeServer silent(pop3_script({"<silent>"}));
  std::atomic<bool> ended{false};
  FakeServer trickle([&ended](FakeConnection& c) {
    for (int i = 0; i < 500 && !ended; ++i) {
      c.send("+");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  FakeServer imond_silent(imond({{"status", "<silent>"}}));
  pop3_account(1, silent.port());
  pop3_account(2, trickle.port());
  set("Plugin:Imon", "Port", std::to_string(imond_silent.port()));
  set("Plugin:Telmon", "Port", std::to_string(silent.port()));
  plugin_init_pop3();
  plugin_init_imon();
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(evaluate_number("POP3check(1)"), -1);
    EXPECT_EQ(evaluate_number("POP3check(2)"), -1);
    EXPECT_EQ(evaluate_text("imon('status')"), "");
    EXPECT_EQ(evaluate_text("imon::telmon('number')"), "");
  }
  // 200 calls; waiting for the peers would take 5 s each.
  EXPECT_LT(seconds_since(start), 2.0);
  start = std::chrono::steady_clock::now();
  plugin_exit_pop3();
  plugin_exit_imon();
  EXPECT_LT(seconds_since(start), 0.5);
  ended = true;
}

TEST_F(PeerJobTest, AnswersArriveAtALaterCall) {
  MainLoopRunning loop;
  FakeServer pop3(pop3_script({"+OK ready", "+OK", "+OK", "+OK 7 99", "+OK"}));
  FakeServer daemon(imond(kImondAnswers));
  pop3_account(1, pop3.port());
  set("Plugin:Imon", "Port", std::to_string(daemon.port()));
  plugin_init_pop3();
  plugin_init_imon();
  EXPECT_EQ(evaluate_number("POP3check(1)"), -1);  // nothing finished yet
  EXPECT_EQ(poll_until("POP3check(1)", "7"), "7");
  EXPECT_EQ(poll_until("imon::version()", "2.1.7"), "2.1.7");
  EXPECT_EQ(poll_until("imon::rates(1, 'out')", "3400"), "3400");
  EXPECT_EQ(poll_until("imon('status')", "online"), "online");
}

}  // namespace
