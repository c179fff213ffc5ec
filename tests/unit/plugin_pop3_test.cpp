// The pop3 plugin against scripted peers on loopback: dialogues, accounts
// from the configuration, bad replies, stalled peers, and passwords that
// never reach the log.
#include "peer_plugin_env.h"

namespace {

class Pop3Test : public PeerPluginTest {};

TEST_F(Pop3Test, Pop3DialogueResults) {
  const std::string locked = "-ERR account is locked by another session or for maintenance, try again.";
  struct Case {
    const char* name;
    std::vector<std::string> replies;  // greeting, USER, PASS, STAT, QUIT
    double result;
    const char* message;  // expected in the log, or ""
  };
  const Case cases[] = {
      {"messages", {"+OK ready", "+OK", "+OK logged in", "+OK 3 1234", "+OK bye"}, 3, ""},
      {"empty mailbox", {"+OK ready", "+OK", "+OK", "+OK 0 0", "+OK"}, 0, ""},
      {"locked", {"+OK ready", "+OK", locked}, -2, ""},
      {"locked text must match exactly", {"+OK ready", "+OK", locked + " "}, -1, "[POP3] error logging into 127.0.0.1"},
      {"login refused", {"+OK ready", "+OK", std::string("-ERR bad password ") + kPassword}, -1,
       "[POP3] server responded: -ERR bad password ***"},
      {"STAT without a number", {"+OK ready", "+OK", "+OK", "+OK", "+OK"}, -1,
       "[POP3] unexpected STAT reply from 127.0.0.1: +OK"},
      {"STAT refused", {"+OK ready", "+OK", "+OK", "-ERR 4 no", "+OK"}, -1,
       "[POP3] unexpected STAT reply from 127.0.0.1: -ERR 4 no"},
      {"binary garbage", {std::string("\x01\xff\x00zz", 5), "+OK", "\x7f\x02", std::string("+OK \x03\x04", 6)}, -1,
       "[POP3] unexpected STAT reply from 127.0.0.1: +OK ??"},
      {"close after greeting", {"+OK ready", "<close>"}, -1, "[POP3] dialogue with 127.0.0.1 failed: connection closed"},
      {"close before QUIT reply", {"+OK ready", "+OK", "+OK", "+OK 2 10", "<close>"}, -1,
       "[POP3] dialogue with 127.0.0.1 failed: connection closed"},
      {"endless line", {"<endless>"}, -1, "[POP3] dialogue with 127.0.0.1 failed: reply too long"},
      {"silent peer", {"<silent>"}, -1, "[POP3] dialogue with 127.0.0.1 failed: timed out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log(2);
    FakeServer server(pop3_script(c.replies));
    pop3_account(1, server.port());
    plugin_init_pop3();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(evaluate_number("POP3check(1)"), c.result);
    auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_LT(spent, std::chrono::seconds(2));  // a stalled peer costs one budget, not forever
    if (*c.message != '\0') {
      EXPECT_TRUE(log.contains(c.message)) << log.joined();
    }
    EXPECT_EQ(log.joined().find(kPassword), std::string::npos) << log.joined();
    plugin_exit_pop3();
    config_exit();
    eval_free_functions();
  }
}

TEST_F(Pop3Test, Pop3SendsTheCommandsInOrder) {
  FakeServer server(pop3_script({"+OK ready", "+OK", "+OK", "+OK 7 99", "+OK"}));
  pop3_account(1, server.port());
  plugin_init_pop3();
  EXPECT_EQ(evaluate_number("POP3check(1)"), 7);
  EXPECT_EQ(evaluate_number("POP3check(1)"), 7);  // no caching: a second dialogue
  std::vector<std::string> once = {"USER alice", std::string("PASS ") + kPassword, "STAT", "QUIT"};
  std::vector<std::string> expected = once;
  expected.insert(expected.end(), once.begin(), once.end());
  EXPECT_EQ(server.lines(), expected);
  EXPECT_EQ(server.connections(), 2);
}

TEST_F(Pop3Test, Pop3AccountsFromTheConfiguration) {
  LogCapture log(2);
  pop3_account(2, 0);
  set("Plugin:POP3", "server3", "'mail.example'");  // no user3
  plugin_init_pop3();
  EXPECT_EQ(evaluate_number("POP3check(1)"), -1);
  EXPECT_TRUE(log.contains("[POP3] No 'Plugin:POP3.server1' entry from test.conf, disabling POP3 account #1"));
  EXPECT_TRUE(log.contains("[POP3] No 'Plugin:POP3.user3' entry from test.conf, disabling POP3 account #3"));
  EXPECT_TRUE(log.contains("[POP3] No 'Plugin:POP3.port2' entry from test.conf, 110 will be used for account #2"));
  EXPECT_TRUE(log.contains("[POP3] 1 POP3 accounts have been succesfully defined"));
  EXPECT_TRUE(log.contains("[POP3] account #2: user 'alice' at 127.0.0.1:110"));
  EXPECT_EQ(evaluate_number("POP3check(3)"), -1);
  EXPECT_EQ(evaluate_number("POP3check(4)"), -1);

  // Account 2 really asks port 110, where this test can listen as root.
  FakeServer server(pop3_script({"+OK ready", "+OK", "+OK", "+OK 5 50", "+OK"}), 110);
  if (server.listening()) {
    EXPECT_EQ(evaluate_number("POP3check(2)"), 5);
  }
}

TEST_F(Pop3Test, Pop3WithoutAccountsOrServer) {
  LogCapture log;
  plugin_init_pop3();
  EXPECT_EQ(evaluate_number("POP3check(1)"), -1);
  EXPECT_FALSE(log.contains("accounts have been succesfully defined"));
  plugin_exit_pop3();

  log.clear();
  pop3_account(1, closed_loopback_port());
  pop3_account(2, 65536);  // accepted by the setting's limits, no TCP port
  plugin_init_pop3();
  EXPECT_EQ(evaluate_number("POP3check(1)"), -1);
  EXPECT_TRUE(log.contains("connect(): Connection refused")) << log.joined();
  EXPECT_EQ(evaluate_number("POP3check(2)"), -1);
  EXPECT_TRUE(log.contains("connect(): Invalid argument")) << log.joined();
}

}  // namespace
