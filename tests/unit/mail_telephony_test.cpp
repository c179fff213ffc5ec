// The pop3, imon (with telmon) and isdn plugins against scripted peers on
// loopback and fixture devices: dialogues, caching, bad replies, stalled
// peers, and passwords that never reach the log.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "eval/evaluator.h"
#include "eval/plugins.h"
#include "fake_line_server.h"
#include "log_capture.h"
#include "plugin_test_support.h"
#include "core/device_io.h"
#include "core/flags.h"
#include "plugins/line_client.h"

namespace {

// Tests search the captured log for this text, and the imon test builds a longer password that
// begins with it, so one search covers both.
constexpr const char* kPassword = "s3cret-Pw";

// A short budget keeps the stalled-peer cases quick; the real one is 5 s.
class ShortWaits {
 public:
  // Remembers the limit in force before lowering it, so that the destructor restores whatever was
  // set, even if a test changes the limit again in between.
  ShortWaits() : saved_(line_client_wait_limit_ms()) { line_client_set_wait_limit_ms(300); }
  ~ShortWaits() { line_client_set_wait_limit_ms(saved_); }

 private:
  int saved_;
};

// Each test adds its settings first and then calls the plugin's init itself, because a peer's port
// is known only once its FakeServer exists. Some tests call TearDown() and SetUp() in their middle
// to start again with empty settings.
class MailTelephonyTest : public ::testing::Test {
 protected:
  void SetUp() override { config_set_source("test.conf"); }
  // Plugins end before the configuration and the evaluator's tables are freed. No test starts all
  // three, and some have ended theirs already, so each exit has to cope with a plugin that isn't
  // running.
  void TearDown() override {
    plugin_exit_pop3();
    plugin_exit_imon();
    plugin_exit_isdn();
    config_exit();
    eval_free_functions();
    eval_free_variables();
  }
  // The value is stored as written in a configuration file, so text needs its own single quotes
  // inside the string, while numbers go in bare.
  void set(const char* section, const char* key, const std::string& value) { config_add(section, key, value, 0); }
  // Adds account n with the shared user and password. A port of 0 leaves the port entry out, which
  // makes the plugin fall back to its default.
  void pop3_account(int n, int port, const std::string& server = "'127.0.0.1'") {
    std::string k = std::to_string(n);
    set("Plugin:POP3", ("server" + k).c_str(), server);
    set("Plugin:POP3", ("user" + k).c_str(), "'alice'");
    set("Plugin:POP3", ("password" + k).c_str(), std::string("'") + kPassword + "'");
    if (port > 0) set("Plugin:POP3", ("port" + k).c_str(), std::to_string(port));
  }

  // As a member it covers the whole test, SetUp() and TearDown() included, and a test that sets a
  // limit of its own is undone here too.
  ShortWaits waits;
};

// ---- pop3 ----

// A POP3 peer that greets and answers each command with the next reply.
// Special replies: "<close>" hangs up, "<silent>" says nothing more, and
// "<endless>" sends text without a line end and says nothing more.
FakeServer::Handler pop3_script(std::vector<std::string> replies) {
  // The replies are captured by value, since the argument is gone by the time a client connects.
  return [replies](FakeConnection& c) {
    std::string line;
    for (std::size_t i = 0; i < replies.size(); ++i) {
      const std::string& reply = replies[i];
      // The special replies are looked at after the previous command was read. With {"+OK ready",
      // "<close>"} the client gets its greeting, sends USER and then loses the connection without
      // an answer.
      if (reply == "<close>") return;
      if (reply == "<silent>") return c.stay_silent();
      if (reply == "<endless>") {
        // Far more than a reply line should hold. Staying silent afterwards rather than closing
        // means the client has to stop because of the length, not because the connection ended.
        c.send(std::string(20000, 'x'));
        return c.stay_silent();
      }
      c.send(reply + "\r\n");
      // No command is awaited after the last reply: five replies answer the connect and four
      // commands. A client that leaves early ends the script.
      if (i + 1 < replies.size() && !c.read_line(line)) return;
    }
  };
}

TEST_F(MailTelephonyTest, Pop3DialogueResults) {
  // This exact text gives -2 instead of the general -1. One trailing space, as in the case after
  // it, is enough to make it an ordinary login error.
  const std::string locked = "-ERR account is locked by another session or for maintenance, try again.";
  // One scripted dialogue and its outcome. The replies may stop early when the dialogue is
  // expected to end there.
  struct Case {
    const char* name;
    std::vector<std::string> replies;  // greeting, USER, PASS, STAT, QUIT
    double result;
    const char* message;  // expected in the log, or ""
  };
  // Some results are easy to misjudge. A refused STAT is an error even though its text holds a
  // number, and a connection lost before the QUIT reply gives -1 although STAT had already
  // reported 2 messages. Garbage in the greeting and the PASS reply is let through, and the
  // dialogue fails at STAT. The garbage strings give their length because one contains a zero
  // byte.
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
    // Verbosity 2 records info and debug lines as well, so the password search below covers those
    // too.
    LogCapture log(2);
    FakeServer server(pop3_script(c.replies));
    pop3_account(1, server.port());
    plugin_init_pop3();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(evaluate_number("POP3check(1)"), c.result);
    auto spent = std::chrono::steady_clock::now() - start;
    // The limit is 300 ms here, so two seconds leaves ample room for a slow machine.
    EXPECT_LT(spent, std::chrono::seconds(2));  // a stalled peer costs one budget, not forever
    if (*c.message != '\0') {
      EXPECT_TRUE(log.contains(c.message)) << log.joined();
    }
    // Checked for every case, not just the one whose server echoes the password back.
    EXPECT_EQ(log.joined().find(kPassword), std::string::npos) << log.joined();
    // The next case listens on another port, so the account has to be dropped and read again by a
    // fresh init.
    plugin_exit_pop3();
    config_exit();
    eval_free_functions();
  }
}

TEST_F(MailTelephonyTest, Pop3SendsTheCommandsInOrder) {
  FakeServer server(pop3_script({"+OK ready", "+OK", "+OK", "+OK 7 99", "+OK"}));
  pop3_account(1, server.port());
  plugin_init_pop3();
  // The main loop isn't running in this test, so the call waits for the dialogue and returns its
  // result directly.
  EXPECT_EQ(evaluate_number("POP3check(1)"), 7);
  EXPECT_EQ(evaluate_number("POP3check(1)"), 7);  // no caching: a second dialogue
  std::vector<std::string> once = {"USER alice", std::string("PASS ") + kPassword, "STAT", "QUIT"};
  std::vector<std::string> expected = once;
  expected.insert(expected.end(), once.begin(), once.end());
  EXPECT_EQ(server.lines(), expected);
  EXPECT_EQ(server.connections(), 2);
}

TEST_F(MailTelephonyTest, Pop3AccountsFromTheConfiguration) {
  LogCapture log(2);
  // Account 2 has no port entry, account 3 has no user and account 1 has nothing at all, so just
  // one of them is usable.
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
  // Without the right to bind port 110, or with the port taken, the server isn't listening and
  // this part is skipped.
  if (server.listening()) {
    EXPECT_EQ(evaluate_number("POP3check(2)"), 5);
  }
}

TEST_F(MailTelephonyTest, Pop3WithoutAccountsOrServer) {
  LogCapture log;
  plugin_init_pop3();
  EXPECT_EQ(evaluate_number("POP3check(1)"), -1);
  EXPECT_FALSE(log.contains("accounts have been succesfully defined"));
  // Ending the plugin lets the second init below read the accounts added in the meantime.
  plugin_exit_pop3();

  // Drops the lines of the first part, so the messages checked below come from the two failing
  // connects.
  log.clear();
  pop3_account(1, closed_loopback_port());
  pop3_account(2, 65536);  // accepted by the setting's limits, no TCP port
  plugin_init_pop3();
  EXPECT_EQ(evaluate_number("POP3check(1)"), -1);
  EXPECT_TRUE(log.contains("connect(): Connection refused")) << log.joined();
  EXPECT_EQ(evaluate_number("POP3check(2)"), -1);
  EXPECT_TRUE(log.contains("connect(): Invalid argument")) << log.joined();
}

// ---- imon ----

// An imond peer: a few commands with fixed answers, errors for the rest.
FakeServer::Handler imond(std::map<std::string, std::string> answers) {
  // Answers one command after another on the same connection until "quit" or until the client
  // leaves. The whole line has to match a key, so "rate 1" and "rate 3" are different commands.
  return [answers](FakeConnection& c) {
    std::string line;
    while (c.read_line(line)) {
      if (line == "quit") return;
      auto it = answers.find(line);
      if (it == answers.end()) {
        c.send("ERR unknown command\r\n");
      } else if (it->second == "<silent>") {
        return c.stay_silent();
      } else {
        c.send(it->second + "\r\n");
      }
    }
  };
}

// The replies vary in shape on purpose: "rate 2" has one number too few, "quantity 1" carries its
// two wanted values in second and fourth place, "circuits" spans several lines closed by a bare
// OK, and "done" is nothing but OK.
const std::map<std::string, std::string> kImondAnswers = {
    {"status", "OK online"},
    {"version", "OK imond 2.1.7"},
    {"rate 1", "OK 1200 3400"},
    {"rate 2", "OK 5"},
    {"quantity 1", "OK 10 2000 20 4000"},
    {"circuits", "1 home\r\n2 office\r\nOK"},
    {"done", "OK"},
};

// Counts whole lines, so "status" doesn't match a longer command that contains it.
std::size_t count_of(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

TEST_F(MailTelephonyTest, ImonAnswers) {
  FakeClock clock;
  FakeServer server(imond(kImondAnswers));
  set("Plugin:Imon", "Port", std::to_string(server.port()));
  plugin_init_imon();
  struct Case {
    const char* expression;
    const char* text;
  };
  // The leading OK is removed from a one-line answer, and the closing OK line from a longer one.
  // When OK is all there is, it is returned itself.
  const Case cases[] = {
      {"imon('status')", "online"},
      {"imon('bogus')", ""},
      {"imon('circuits')", "1 home\r\n2 office"},
      {"imon('done')", "OK"},
      {"imon::version()", "2.1.7"},
      {"imon::rates(1, 'in')", "1200"},
      {"imon::rates(1, 'out')", "3400"},
      {"imon::rates(2, 'in')", ""},  // one word where two are needed
      {"imon::quantity(1, 'in')", "2000"},
      {"imon::quantity(1, 'out')", "4000"},
  };
  for (const Case& c : cases) EXPECT_EQ(evaluate_text(c.expression), c.text) << c.expression;
  EXPECT_EQ(server.connections(), 1);  // one connection for everything
}

TEST_F(MailTelephonyTest, ImonReusesAnswersForHalfASecond) {
  // The age of a stored answer is measured on this clock, so it grows only through the
  // advance_ms() calls below.
  FakeClock clock;
  FakeServer server(imond(kImondAnswers));
  set("Plugin:Imon", "Port", std::to_string(server.port()));
  plugin_init_imon();
  evaluate_text("imon('status')");
  evaluate_text("imon('status')");  // stored in this very millisecond: asked again
  clock.advance_ms(100);
  evaluate_text("imon('status')");
  evaluate_text("imon::rates(1, 'in')");
  clock.advance_ms(100);
  // Asks for the other direction 100 ms later and is served from the same "rate 1" reply, which
  // holds both numbers. That is why one request is counted below.
  evaluate_text("imon::rates(1, 'out')");
  EXPECT_EQ(count_of(server.lines(), "status"), 2u);
  EXPECT_EQ(count_of(server.lines(), "rate 1"), 1u);
  // The status answer was stored at 0 ms and the clock now stands at 700 ms, past the half second,
  // so it is requested a third time.
  clock.advance_ms(500);
  evaluate_text("imon('status')");
  evaluate_text("imon::version()");
  evaluate_text("imon::version()");
  EXPECT_EQ(count_of(server.lines(), "status"), 3u);
  // Both calls came in the same millisecond and still cost one request, unlike the status calls at
  // the start.
  EXPECT_EQ(count_of(server.lines(), "version"), 1u);
  plugin_exit_imon();
  EXPECT_TRUE(server.received("quit"));
}

TEST_F(MailTelephonyTest, ImonPasswordIsSentFirstAndNeverLogged) {
  LogCapture log(2);
  FakeServer server(imond(kImondAnswers));
  std::string long_password = std::string(kPassword) + "-and-much-longer-than-34";
  set("Plugin:Imon", "Port", std::to_string(server.port()));
  set("Plugin:Imon", "Pass", "'" + long_password + "'");
  plugin_init_imon();
  EXPECT_EQ(evaluate_text("imon('status')"), "online");
  // Stops the test here if nothing arrived, as front() on an empty vector is undefined.
  ASSERT_FALSE(server.lines().empty());
  // The scripted peer knows no "pass" command and answers it with an error, yet the status request
  // after it still succeeds.
  EXPECT_EQ(server.lines().front(), "pass " + long_password.substr(0, 34));
  EXPECT_EQ(log.joined().find(kPassword), std::string::npos) << log.joined();
}

TEST_F(MailTelephonyTest, ImonFailuresDisableIt) {
  {
    LogCapture log;
    set("Plugin:Imon", "Port", std::to_string(closed_loopback_port()));
    plugin_init_imon();
    EXPECT_EQ(evaluate_text("imon('status')"), "");
    EXPECT_EQ(evaluate_text("imon::version()"), "");
    // Two calls but one line: after the refused connect the plugin stays off and doesn't repeat
    // the message.
    EXPECT_EQ(log.all().size(), 1u) << log.joined();
    EXPECT_TRUE(log.contains("127.0.0.1: Connection refused"));
  }
  // Clears the disabled state and the old port before the next scenario.
  TearDown();
  SetUp();
  {
    LogCapture log;
    FakeServer server(imond({{"status", "<silent>"}}));
    set("Plugin:Imon", "Port", std::to_string(server.port()));
    plugin_init_imon();
    EXPECT_EQ(evaluate_text("imon('status')"), "");
    EXPECT_TRUE(log.contains("[Imon] dialogue with 127.0.0.1: timed out, giving up")) << log.joined();
    EXPECT_EQ(evaluate_text("imon('other')"), "");
    // A different command after the timeout opens no new connection, so the whole plugin is off,
    // not just the command that stalled.
    EXPECT_EQ(server.connections(), 1);
  }
  TearDown();
  SetUp();
  struct Bad {
    const char* key;
    const char* value;
    const char* message;
  };
  const Bad bad[] = {
      {"Host", "", "[Imon] empty 'Host' entry in test.conf"},
      {"Port", "70000", "[Imon] no valid port definition"},
  };
  for (const Bad& b : bad) {
    LogCapture log;
    set("Plugin:Imon", b.key, b.value);
    plugin_init_imon();
    EXPECT_EQ(evaluate_text("imon('status')"), "");
    EXPECT_EQ(evaluate_text("imon::rates(1, 'in')"), "");
    EXPECT_TRUE(log.contains(b.message)) << log.joined();
    // Removes the bad entry. Otherwise the empty host would still be set when the port is tested.
    TearDown();
    SetUp();
  }
}

// ---- telmon ----

class TelmonTest : public MailTelephonyTest {
 protected:
  void SetUp() override {
    MailTelephonyTest::SetUp();
    // mkstemp() writes the final name over the X characters, so this has to be a writable array
    // and not a string literal.
    char name[] = "/tmp/statorium-phonebook-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    phonebook_ = name;
    // Covers a comment, a name with a comma (the part after it is dropped), a line ending in CR LF
    // and a line without '='.
    std::ofstream(phonebook_) << "# numbers\n0123456789=Office,room 12\n789=Home\r\n555\n";
  }
  void TearDown() override {
    // The plugin ends first, and the phonebook is deleted once nothing uses it.
    MailTelephonyTest::TearDown();
    unlink(phonebook_.c_str());
  }
  // Call this before the first evaluation. The imon plugin's init sets up telmon as well, and the
  // host is left at its default.
  void use(const FakeServer& server) {
    set("Plugin:Telmon", "Port", std::to_string(server.port()));
    set("Plugin:Telmon", "Phonebook", "'" + phonebook_ + "'");
    plugin_init_imon();
  }
  std::string phonebook_;
};

// A telmon peer: sends the current text to every connection and hangs up.
FakeServer::Handler telmon_peer(const std::string* text) {
  // Holds a pointer, not a copy, so a test can change the text between two connections. The string
  // has to outlive the server, which is why tests declare it first.
  return [text](FakeConnection& c) { c.send(*text); };
}

TEST_F(TelmonTest, FieldsOfTheLastCall) {
  FakeClock clock;
  std::string text = "2007-05-01 12:34:56 0123456 789\r\n";
  FakeServer server(telmon_peer(&text));
  use(server);
  struct Case {
    const char* field;
    const char* value;
  };
  // The call's number 0123456 begins the book's 0123456789, which gives "Office". The called 789
  // matches its entry exactly, and "Home" comes back without the carriage return from the file.
  const Case cases[] = {
      {"date", "01.05.2007"}, {"time", "12:34:56"}, {"number", "0123456"}, {"msn", "789"},
      {"name", "Office"},  // the caller's number is a prefix of the book's
      {"msnname", "Home"}, {"other", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(evaluate_text(("imon::telmon('" + std::string(c.field) + "')").c_str()), c.value) << c.field;
  }
  EXPECT_EQ(server.connections(), 1);  // one refresh a second at most

  text = "2024-12-31 23:59:00 555 4711\n";
  // Just over a second, so the next field triggers a new connection and sees the changed text.
  clock.advance_ms(1001);
  EXPECT_EQ(evaluate_text("imon::telmon('date')"), "31.12.2024");
  EXPECT_EQ(evaluate_text("imon::telmon('name')"), "555");     // a line without '='
  EXPECT_EQ(evaluate_text("imon::telmon('msnname')"), "4711");  // not in the book
  EXPECT_EQ(server.connections(), 2);
}

TEST_F(TelmonTest, SilentMonitorDisablesIt) {
  LogCapture log;
  FakeServer server([](FakeConnection& c) { c.stay_silent(); });
  use(server);
  EXPECT_EQ(evaluate_text("imon::telmon('number')"), "");
  EXPECT_TRUE(log.contains("[Telmon] no text from 127.0.0.1: timed out, giving up")) << log.joined();
  FakeClock clock;
  // Several refresh intervals pass without a second connection, so the monitor is not tried again.
  clock.advance_ms(5000);
  EXPECT_EQ(evaluate_text("imon::telmon('number')"), "");
  EXPECT_EQ(server.connections(), 1);
}

// ---- peers asked while the main loop runs ----

// The main loop is running for the life of the object.
class MainLoopRunning {
 public:
  // While this flag is set, the plugins return the last known value at once instead of waiting for
  // the peer. Clearing it in the destructor gives later tests the waiting behaviour back.
  MainLoopRunning() { main_loop_running = 1; }
  ~MainLoopRunning() { main_loop_running = 0; }
};

// Calls text until it gives want, for up to two seconds; the last value.
std::string poll_until(const char* text, const std::string& want) {
  std::string value;
  // The text is evaluated again on each round, which is what lets a finished answer be picked up.
  // At most 200 rounds with 10 ms pauses are made, and a failed comparison then shows the last
  // value.
  for (int i = 0; i < 200 && (value = evaluate_text(text)) != want; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return value;
}

// Uses real time, independent of any FakeClock.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Silent and trickling peers with the full 5 s budget: every call answers at
// once with the last value, and the exit does not wait for the peer.
TEST_F(MailTelephonyTest, SlowPeersNeverHoldUpTheCaller) {
  // Replaces the fixture's 300 ms, so a call that did wait would clearly break the time limits
  // below. The fixture restores the old value at the end.
  line_client_set_wait_limit_ms(5000);
  MainLoopRunning loop;
  FakeServer silent(pop3_script({"<silent>"}));
  // Declared before the server whose handler refers to it, so it outlives that handler.
  std::atomic<bool> ended{false};
  FakeServer trickle([&ended](FakeConnection& c) {
    // Keeps sending for about 5 s unless told to stop. Bytes keep arriving but no line is ever
    // completed, so the connection is neither idle nor finished.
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
  // Set after the exits were timed, so they were measured while the peer was still sending. It
  // then lets the server finish early.
  ended = true;
}

TEST_F(MailTelephonyTest, AnswersArriveAtALaterCall) {
  MainLoopRunning loop;
  FakeServer pop3(pop3_script({"+OK ready", "+OK", "+OK", "+OK 7 99", "+OK"}));
  FakeServer daemon(imond(kImondAnswers));
  pop3_account(1, pop3.port());
  set("Plugin:Imon", "Port", std::to_string(daemon.port()));
  plugin_init_pop3();
  plugin_init_imon();
  EXPECT_EQ(evaluate_number("POP3check(1)"), -1);  // nothing finished yet
  // The count is compared as text here, because poll_until() evaluates to a string.
  EXPECT_EQ(poll_until("POP3check(1)", "7"), "7");
  EXPECT_EQ(poll_until("imon::version()", "2.1.7"), "2.1.7");
  EXPECT_EQ(poll_until("imon::rates(1, 'out')", "3400"), "3400");
  EXPECT_EQ(poll_until("imon('status')", "online"), "online");
}

// ---- isdn ----

uint32_t fake_counters[128];

int fake_cps_request(int, unsigned long request, void* arg) {
  // Any other request fails the way a device without support for it would.
  if (request != 0x4915) {
    errno = ENOTTY;
    return -1;
  }
  // Copies all 128 counters, so the caller's buffer needs room for 512 bytes.
  std::memcpy(arg, fake_counters, sizeof fake_counters);
  return 0;
}

int refusing_request(int, unsigned long, void*) {
  errno = ENOTTY;
  return -1;
}

TEST_F(MailTelephonyTest, IsdnInfoLines) {
  LogCapture log;
  FixtureFile device("/dev/isdninfo",
                     "idmap:\tlink0 - - -\nchmap:\t0 1 -1 -1\nusage:\t0 3 0 0\nno colon here\n"
                     "flags:\t0 1 2 3 4 5 6 7 8 9 a b c d e f\n");
  plugin_init_isdn();
  struct Case {
    const char* expression;
    const char* value;
  };
  // An index is cut to a whole number, so 1.9 reads entry 1. An index past the end or an unknown
  // name gives an empty string, and 15 is the last of the sixteen flags.
  const Case cases[] = {
      {"isdn::info('idmap', 0)", "link0"}, {"isdn::info('chmap', 2)", "-1"}, {"isdn::info('usage', 1.9)", "3"},
      {"isdn::info('usage', 9)", ""},      {"isdn::info('nosuch', 0)", ""},
      {"isdn::info('flags', 15)", "f"},
  };
  for (const Case& c : cases) EXPECT_EQ(evaluate_text(c.expression), c.value) << c.expression;
  // The bad line is reported and skipped, as the flags line after it was still read above.
  EXPECT_TRUE(log.contains("Huh? no colon found in <no colon here>"));
}

TEST_F(MailTelephonyTest, IsdnByteRates) {
  FakeClock clock;
  FixtureFile device("/dev/isdninfo", "");
  device_request_replace(fake_cps_request);
  // The counters are global, so values from an earlier run are cleared first.
  std::memset(fake_counters, 0, sizeof fake_counters);
  fake_counters[0] = 1000;        // i0
  fake_counters[6] = 4294967000;  // i3, near the 32-bit limit
  plugin_init_isdn();
  // The first reading serves as the starting point for the rates, so its value is not checked.
  evaluate_number("isdn::cps('i', 1000)");
  clock.advance_ms(1000);
  fake_counters[0] += 3000;
  // Counters come in pairs, in at the even index and out at the odd one. This one reaches
  // 4294967200 and stays within 32 bits, but i0 and i3 added together exceed them, and the
  // expected 3000 + 200 = 3200 depends on a wider sum.
  fake_counters[6] += 200;
  fake_counters[7] += 500;  // o3
  EXPECT_EQ(evaluate_number("isdn::cps('i', 1000)"), 3200);  // the sum does not wrap
  EXPECT_EQ(evaluate_number("isdn::cps('i0', 1000)"), 3000);
  EXPECT_EQ(evaluate_number("isdn::cps('o3', 1000)"), 500);
  EXPECT_EQ(evaluate_number("isdn::cps('o', 0)"), 500);
  // The replacement is global, so it has to be undone before another test uses a device.
  device_request_replace(nullptr);
}

TEST_F(MailTelephonyTest, IsdnFailuresGiveEmptyStrings) {
  LogCapture log;
  FixtureFile device("/dev/isdninfo", "");
  device_request_replace(refusing_request);
  plugin_init_isdn();
  // Checks the type as well, since an empty string has to be told apart from the number 0.
  EXPECT_EQ(evaluate(("isdn::cps('i', 1000)")).type, R_STRING);
  EXPECT_EQ(evaluate_text("isdn::cps('i', 1000)"), "");
  // The rate was asked for twice and folding is off in this capture, so the single line shows that
  // the plugin itself reports the failure once.
  EXPECT_EQ(log.all(), std::vector<std::string>{"ioctl(IIOCGETCPS) failed: Inappropriate ioctl for device"});
  device_request_replace(nullptr);
  TearDown();
  SetUp();

  log.clear();
  // Sends the open to a path that doesn't exist, although the fixture file is still in place.
  kept_file_redirect("/dev/isdninfo", "/nonexistent/isdninfo");
  plugin_init_isdn();
  EXPECT_EQ(evaluate_text("isdn::info('idmap', 0)"), "");
  EXPECT_EQ(evaluate_text("isdn::cps('i', 1000)"), "");
  EXPECT_TRUE(log.contains("open(/dev/isdninfo) failed: No such file or directory"));
  // Removes the redirection, which would otherwise carry over into later tests.
  kept_file_redirect("/dev/isdninfo", nullptr);
}

}  // namespace
