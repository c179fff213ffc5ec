// The imon plugin with its telmon part against imond and telmon peers on
// loopback: answers, reuse for half a second, the password sent first and
// never logged, failures, and the fields of the last call.
#include "peer_plugin_env.h"

namespace {

// Most tests here write a loopback peer's port into the configuration, call plugin_init_imon and
// then talk to the plugin only through evaluated expressions. The other end of the dialogue is
// checked as well, by the lines the peer received and the number of connections it took. A test
// that goes through several setups runs TearDown and SetUp itself between them, so that a plugin
// which has given up does not spoil the next case. TelmonTest adds a phone book file and a peer
// whose text can change between calls.
class ImonTest : public PeerPluginTest {};

TEST_F(ImonTest, ImonAnswers) {
  FakeClock clock;
  FakeServer server(imond(kImondAnswers));
  set("Plugin:Imon", "Port", std::to_string(server.port()));
  plugin_init_imon();
  struct Case {
    const char* expression;
    const char* text;
  };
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

TEST_F(ImonTest, ImonReusesAnswersForHalfASecond) {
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
  evaluate_text("imon::rates(1, 'out')");
  EXPECT_EQ(count_of(server.lines(), "status"), 2u);
  EXPECT_EQ(count_of(server.lines(), "rate 1"), 1u);
  clock.advance_ms(500);
  evaluate_text("imon('status')");
  // The second version() falls into the same millisecond as the first, where 'status' was asked
  // again above. One request for both shows that the version is not kept by the same rule.
  evaluate_text("imon::version()");
  evaluate_text("imon::version()");
  EXPECT_EQ(count_of(server.lines(), "status"), 3u);
  EXPECT_EQ(count_of(server.lines(), "version"), 1u);
  plugin_exit_imon();
  EXPECT_TRUE(server.received("quit"));
}

TEST_F(ImonTest, ImonPasswordIsSentFirstAndNeverLogged) {
  LogCapture log(2);
  FakeServer server(imond(kImondAnswers));
  // The added tail alone has 24 characters; the plugin sends no more than the first 34 of the
  // whole.
  std::string long_password = std::string(kPassword) + "-and-much-longer-than-34";
  set("Plugin:Imon", "Port", std::to_string(server.port()));
  set("Plugin:Imon", "Pass", "'" + long_password + "'");
  plugin_init_imon();
  EXPECT_EQ(evaluate_text("imon('status')"), "online");
  // Stops here if nothing arrived, because front() on an empty list is undefined.
  ASSERT_FALSE(server.lines().empty());
  EXPECT_EQ(server.lines().front(), "pass " + long_password.substr(0, 34));
  // Looks for the leading part only, so a message is caught whether it holds the whole password or
  // one cut within the added tail.
  EXPECT_EQ(log.joined().find(kPassword), std::string::npos) << log.joined();
}

TEST_F(ImonTest, ImonFailuresDisableIt) {
  {
    LogCapture log;
    set("Plugin:Imon", "Port", std::to_string(closed_loopback_port()));
    plugin_init_imon();
    EXPECT_EQ(evaluate_text("imon('status')"), "");
    EXPECT_EQ(evaluate_text("imon::version()"), "");
    // Two different expressions failed but only one message came, so the second call does not
    // report the refusal again.
    EXPECT_EQ(log.all().size(), 1u) << log.joined();
    EXPECT_TRUE(log.contains("127.0.0.1: Connection refused"));
  }
  TearDown();
  SetUp();
  {
    LogCapture log;
    // This peer accepts the connection but does not answer 'status', so the failure is a time-out
    // in the dialogue and not a refused connection.
    FakeServer server(imond({{"status", "<silent>"}}));
    set("Plugin:Imon", "Port", std::to_string(server.port()));
    plugin_init_imon();
    EXPECT_EQ(evaluate_text("imon('status')"), "");
    EXPECT_TRUE(log.contains("[Imon] dialogue with 127.0.0.1: timed out, giving up")) << log.joined();
    EXPECT_EQ(evaluate_text("imon('other')"), "");
    // The 'other' command did not lead to a second connection: after the time-out the plugin stays
    // off.
    EXPECT_EQ(server.connections(), 1);
  }
  TearDown();
  SetUp();
  struct Bad {
    const char* key;
    const char* value;
    const char* message;
  };
  // No peer runs for these cases, as the entry itself is rejected. 70000 lies above 65535, the
  // highest TCP port.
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
    TearDown();
    // Runs after the last case too, so the framework's own TearDown again finds a fixture that is
    // set up.
    SetUp();
  }
}

class TelmonTest : public PeerPluginTest {
 protected:
  void SetUp() override {
    PeerPluginTest::SetUp();
    // A writable array, because mkstemp replaces the X characters in place with the name it chose.
    char name[] = "/tmp/statorium-phonebook-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    phonebook_ = name;
    // The lines cover what the parser has to cope with: a comment, a name followed by a comma and
    // more text (only 'Office' is returned), a line ending in CR LF (the name is 'Home' without
    // the CR), and a number with no '='.
    std::ofstream(phonebook_) << "# numbers\n0123456789=Office,room 12\n789=Home\r\n555\n";
  }
  void TearDown() override {
    PeerPluginTest::TearDown();
    unlink(phonebook_.c_str());
  }
  void use(const FakeServer& server) {
    set("Plugin:Telmon", "Port", std::to_string(server.port()));
    set("Plugin:Telmon", "Phonebook", "'" + phonebook_ + "'");
    plugin_init_imon();
  }
  std::string phonebook_;
};

// A telmon peer: sends the current text to every connection and hangs up.
FakeServer::Handler telmon_peer(const std::string* text) {
  // Captures the pointer and not the text, so a test can change the string between two
  // connections. The string must therefore outlive the server; the test below declares it first.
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
  // One millisecond past the second, so the next call fetches the new text; the three reads below
  // share that one connection.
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
  // The clock is replaced only after the time-out has happened. Five seconds are well past the
  // refresh interval of one second, so a plugin that was still active would connect again.
  FakeClock clock;
  clock.advance_ms(5000);
  EXPECT_EQ(evaluate_text("imon::telmon('number')"), "");
  EXPECT_EQ(server.connections(), 1);
}

}  // namespace
