// The mqtt plugin against a real broker on loopback: values arrive,
// publications and their announcements reach other clients, retained values
// come back after a restart of our side, a broker that goes away is
// reconnected and subscribed again, a refused login, a flood, and payloads
// that are long or binary.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/flags.h"
#include "core/key_check.h"
#include "core/loop_input.h"
#include "core/timer.h"
#include "eval/evaluator.h"
#include "eval/plugins.h"
#include "log_capture.h"
#include "mqtt_broker.h"
#include "plugin_test_support.h"
#include "plugins/mqtt_library.h"
#include "plugins/mqtt_session.h"

namespace {

constexpr const char* kSection = "Plugin:MQTT";

std::string library_missing() {
  void* library = dlopen(STATORIUM_MOSQUITTO_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return std::string(STATORIUM_MOSQUITTO_SONAME) + " is not installed (Debian: libmosquitto1)";
  dlclose(library);
  return "";
}

class MqttPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_set_source("test.conf");
    main_loop_running = 1;  // the tests are the main loop
    std::string why = MqttBroker::missing();
    if (why.empty()) why = library_missing();
    if (!why.empty()) GTEST_SKIP() << why;
  }
  void TearDown() override {
    main_loop_running = 0;
    plugin_exit_mqtt();
    loop_input_end();
    timer_exit();
    config_exit();
    eval_free_functions();
    eval_free_variables();
  }

  void set(const std::string& key, const std::string& value, const std::string& section = kSection) {
    config_add(section, key, value, 0);
  }
  // The broker's address; by_name: the name 'localhost' instead, which the
  // plugin looks up first.
  void point_at(const MqttBroker& broker, bool on_socket = false, bool by_name = false) {
    if (on_socket) {
      set("Socket", broker.host_value());
    } else {
      set("Host", by_name ? "'localhost'" : broker.host_value());
      set("Port", std::to_string(broker.port()));
    }
    set("ClientId", "'rack1'");
  }
  // A publication NAME of expression to topic.
  void publication(const std::string& name, const std::string& topic, const std::string& expression,
                   int interval_ms = 200) {
    std::string section = std::string(kSection) + ".Publish:" + name;
    set("Topic", "'" + topic + "'", section);
    set("Expression", expression, section);
    set("Interval", std::to_string(interval_ms), section);
  }

  // Runs the main loop's passes until done() holds (true) or ms have passed.
  // each_wait, when given, runs after every wait of the loop.
  bool run_until(const std::function<bool()>& done, int ms = 10000, const std::function<void()>& each_wait = {}) {
    int64_t end = clock_now_ms() + ms;
    while (clock_now_ms() < end) {
      if (done()) return true;
      struct timespec delay;
      if (timer_process(&delay) < 0) return done();
      if (delay.tv_sec > 0 || delay.tv_nsec > 50'000'000) delay = {0, 50'000'000};
      loop_wait(&delay);
      if (each_wait) each_wait();
    }
    return done();
  }
  // Connected, and every topic asked for so far confirmed by the broker.
  bool connect(const std::vector<std::string>& topics = {}) {
    return run_until([&] {
      if (!mqtt_session_connected()) return false;
      for (const std::string& t : topics) {
        if (!mqtt_session_value(t)->subscribed) return false;
      }
      return true;
    });
  }
  bool value_is(const std::string& expression, const std::string& expected, int ms = 10000) {
    return run_until([&] { return evaluate_text(expression.c_str()) == expected; }, ms);
  }
};

// Over a port (by address and by name) and over a local socket, the same
// dialogue: a topic that has no message yet, then its value; a publication,
// its announcement and the status topic as another client sees them.
TEST_F(MqttPluginTest, ValuesArriveAndPublicationsReachOthers) {
  for (const char* way : {"address", "name", "socket"}) {
    SCOPED_TRACE(way);
    bool on_socket = std::string(way) == "socket";
    MqttBroker broker(on_socket);
    ASSERT_TRUE(broker.start());
    point_at(broker, on_socket, std::string(way) == "name");
    set("Discovery", "'homeassistant'");
    publication("answer", "hosts/rack1/answer", "6*7");
    set("Unit", "'W'", std::string(kSection) + ".Publish:answer");
    LogCapture log(1);
    plugin_init_mqtt();
    EXPECT_EQ(evaluate_text("mqtt('hosts/nas/load')"), "");
    EXPECT_EQ(evaluate_number("mqtt::age('hosts/nas/load')"), -1);
    ASSERT_TRUE(connect({"hosts/nas/load"}));
    EXPECT_EQ(evaluate_text("mqtt('hosts/nas/load')"), "");
    EXPECT_EQ(log.count_starting("mqtt: no message on 'hosts/nas/load' yet"), 1);  // once, however often asked

    ASSERT_TRUE(broker.publish("hosts/nas/load", "-m 0.75"));
    EXPECT_TRUE(value_is("mqtt('hosts/nas/load')", "0.75"));
    EXPECT_GE(evaluate_number("mqtt::age('hosts/nas/load')"), 0);
    ASSERT_TRUE(broker.publish("hosts/nas/load", "-m 1.5"));
    EXPECT_TRUE(value_is("mqtt('hosts/nas/load')", "1.5"));

    EXPECT_EQ(broker.read_one("hosts/rack1/answer"), "42");
    EXPECT_EQ(broker.read_one("statorium/rack1/status"), "online");
    std::string announcement = broker.read_one("homeassistant/sensor/rack1_answer/config");
    EXPECT_NE(announcement.find("\"state_topic\":\"hosts/rack1/answer\""), std::string::npos) << announcement;
    EXPECT_NE(announcement.find("\"unique_id\":\"rack1_answer\""), std::string::npos) << announcement;
    EXPECT_NE(announcement.find("\"availability_topic\":\"statorium/rack1/status\""), std::string::npos);
    EXPECT_NE(announcement.find("\"unit_of_measurement\":\"W\""), std::string::npos);

    plugin_exit_mqtt();
    EXPECT_EQ(broker.read_one("statorium/rack1/status"), "offline");  // said on a clean stop
    loop_input_end();
    timer_exit();
    config_exit();
  }
}

// A retained value is there again at once after our side restarts, before
// anyone publishes anew.
TEST_F(MqttPluginTest, RetainedValueComesBackAfterOurRestart) {
  MqttBroker broker;
  ASSERT_TRUE(broker.start());
  ASSERT_TRUE(broker.publish("hosts/nas/disk", "-r -m 83%"));
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    point_at(broker);
    plugin_init_mqtt();
    evaluate_text("mqtt('hosts/nas/disk')");
    EXPECT_TRUE(value_is("mqtt('hosts/nas/disk')", "83%"));
    plugin_exit_mqtt();
    loop_input_end();
    timer_exit();
    config_exit();
  }
}

// The broker goes away: the loss is told once, the retries back off, and
// once it is back the topics are subscribed again and publishing goes on.
TEST_F(MqttPluginTest, BrokerThatComesBackIsSubscribedAgain) {
  MqttBroker broker;
  ASSERT_TRUE(broker.start());
  point_at(broker);
  publication("uptime", "hosts/rack1/n", "7", 100);
  LogCapture log(1);
  plugin_init_mqtt();
  evaluate_text("mqtt('hosts/nas/load')");
  ASSERT_TRUE(connect({"hosts/nas/load"}));
  ASSERT_TRUE(broker.publish("hosts/nas/load", "-m 1"));
  ASSERT_TRUE(value_is("mqtt('hosts/nas/load')", "1"));

  broker.stop();
  ASSERT_TRUE(run_until([] { return !mqtt_session_connected(); }));
  // Retries of 1 s, then 2 s: two attempts fail while the broker is away.
  run_until([] { return false; }, 2500);
  EXPECT_EQ(log.count_starting("mqtt: connection to 127.0.0.1:" + std::to_string(broker.port()) + " lost: "), 1)
      << log.joined();
  EXPECT_EQ(log.count_starting("mqtt: cannot connect to "), 0) << log.joined();  // the retries: debug lines only
  EXPECT_GE(mqtt_session_retry_s(), 1);
  ASSERT_TRUE(broker.start());
  ASSERT_TRUE(connect({"hosts/nas/load"}));
  EXPECT_EQ(broker.read_one("hosts/rack1/n"), "7");  // the broker kept nothing: published anew
  ASSERT_TRUE(broker.publish("hosts/nas/load", "-m 2"));
  EXPECT_TRUE(value_is("mqtt('hosts/nas/load')", "2"));
}

// At boot the broker may come up after us: the first attempts are told as
// information, and the connection follows once the broker is there.
TEST_F(MqttPluginTest, BrokerThatStartsAfterUsIsNoError) {
  MqttBroker broker;
  point_at(broker);
  LogCapture log(1);
  unsigned errors = log_error_count();
  plugin_init_mqtt();
  run_until([] { return false; }, 1200);
  EXPECT_TRUE(log.contains("mqtt: cannot connect to 127.0.0.1:" + std::to_string(broker.port()) + " yet: "))
      << log.joined();
  ASSERT_TRUE(broker.start());
  EXPECT_TRUE(connect());
  EXPECT_EQ(log_error_count(), errors) << log.joined();
}

// A wrong password is refused: told once however often the plugin tries,
// and the password itself is never logged.
TEST_F(MqttPluginTest, WrongPasswordIsToldOnceAndNeverShown) {
  MqttBroker broker(false, "display", "right-Pw");
  ASSERT_TRUE(broker.start());
  point_at(broker);
  set("User", "'display'");
  set("Password", "'wrong-Pw'");
  LogCapture log(2);
  plugin_init_mqtt();
  run_until([] { return false; }, 3500);
  EXPECT_FALSE(mqtt_session_connected());
  EXPECT_EQ(log.count_starting("mqtt: 127.0.0.1:" + std::to_string(broker.port()) + " refused the connection: "), 1)
      << log.joined();
  EXPECT_EQ(log.joined().find("wrong-Pw"), std::string::npos);

  plugin_exit_mqtt();
  config_exit();
  point_at(broker);
  set("User", "'display'");
  set("Password", "'right-Pw'");
  plugin_init_mqtt();
  EXPECT_TRUE(connect());
}

// TLS with the broker's own certificate authority: values arrive; an
// authority that did not sign the broker's certificate gets no connection.
TEST_F(MqttPluginTest, TlsChecksTheBrokersCertificate) {
  if (access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "openssl is not installed (Debian: openssl)";
  MqttBroker broker(false, "", "", true);
  MqttBroker stranger(false, "", "", true);  // only its authority is used
  ASSERT_TRUE(broker.start());
  for (bool trusted : {true, false}) {
    SCOPED_TRACE(trusted ? "its authority" : "another authority");
    point_at(broker);
    set("CAFile", "'" + (trusted ? broker.ca_file() : stranger.ca_file()) + "'");
    LogCapture log(1);
    plugin_init_mqtt();
    evaluate_text("mqtt('hosts/nas/load')");
    if (trusted) {
      ASSERT_TRUE(connect({"hosts/nas/load"})) << log.joined();
      ASSERT_TRUE(broker.publish("hosts/nas/load", "-m 0.5"));
      EXPECT_TRUE(value_is("mqtt('hosts/nas/load')", "0.5"));
    } else {
      EXPECT_FALSE(run_until([] { return mqtt_session_connected(); }, 2500)) << log.joined();
      EXPECT_TRUE(log.contains("certificate verify failed")) << log.joined();
    }
    plugin_exit_mqtt();
    loop_input_end();
    timer_exit();
    config_exit();
  }
}

// 100 000 messages: every one is taken, never more than the bound in one
// wake-up of the loop, and the value keeps its size limit.
TEST_F(MqttPluginTest, FloodIsTakenInBoundedSteps) {
  MqttBroker broker;
  ASSERT_TRUE(broker.start());
  point_at(broker);
  plugin_init_mqtt();
  evaluate_text("mqtt('flood')");
  ASSERT_TRUE(connect({"flood"}));
  std::string lines;
  for (int i = 1; i <= 100000; ++i) lines += std::to_string(i) + "\n";
  std::string file = broker.dir().write("flood.txt", lines);
  ASSERT_TRUE(broker.publish("flood", "-l < " + file));
  uint64_t before = 0, most = 0;
  auto count = [] { return mqtt_session_value("flood")->count; };
  EXPECT_TRUE(run_until([&] { return count() == 100000; }, 60000, [&] {
    most = std::max(most, count() - before);
    before = count();
  }));
  EXPECT_LE(most, static_cast<uint64_t>(kMqttReadsPerWakeup));
  EXPECT_EQ(evaluate_text("mqtt('flood')"), "100000");
}

// A payload longer than the limit is cut to it; control bytes and NUL show
// as '?', other bytes stay.
TEST_F(MqttPluginTest, LongAndBinaryPayloads) {
  MqttBroker broker;
  ASSERT_TRUE(broker.start());
  point_at(broker);
  plugin_init_mqtt();
  evaluate_text("mqtt('long')");
  evaluate_text("mqtt('binary')");
  ASSERT_TRUE(connect({"long", "binary"}));
  std::string big = broker.dir().write("big", std::string(1 << 20, 'x'));
  ASSERT_TRUE(broker.publish("long", "-f " + big));
  EXPECT_TRUE(value_is("mqtt('long')", std::string(kMqttPayloadMax, 'x')));
  std::string binary = broker.dir().write("binary", std::string("a\0b\n\x7f\xff z", 8));
  ASSERT_TRUE(broker.publish("binary", "-f " + binary));
  EXPECT_TRUE(value_is("mqtt('binary')", "a?b??\xff z"));
}

// Without a broker test: what the plugin refuses and what it tells.
TEST(MqttPluginSetup, RefusalsAndMessages) {
  config_set_source("test.conf");
  main_loop_running = 1;
  {
    SCOPED_TRACE("no section");
    LogCapture log;
    plugin_init_mqtt();
    EXPECT_EQ(evaluate_text("mqtt('a/b')"), "");
    EXPECT_EQ(evaluate_text("mqtt('a/c')"), "");
    EXPECT_EQ(log.count_starting("mqtt: no section 'Plugin:MQTT' in test.conf"), 1);
    plugin_exit_mqtt();
  }
  {
    SCOPED_TRACE("wildcards and publications without a topic");
    config_add(kSection, "Host", "'127.0.0.1'", 0);
    config_add(std::string(kSection) + ".Publish:x", "Expression", "1", 0);
    LogCapture log;
    plugin_init_mqtt();
    EXPECT_TRUE(log.contains("mqtt: 'Plugin:MQTT.Publish:x' needs a Topic and an Expression in test.conf; not published"));
    for (int call = 0; call < 2; ++call) {  // told once, however often asked
      EXPECT_EQ(evaluate_text("mqtt('hosts/+/load')"), "");
      EXPECT_EQ(evaluate_text("mqtt('hosts/#')"), "");
    }
    EXPECT_EQ(log.count_starting("mqtt: topic 'hosts/+/load' is not a single topic (no wildcards)"), 1);
    EXPECT_EQ(log.count_starting("mqtt: topic 'hosts/#' is not a single topic (no wildcards)"), 1);
    for (std::size_t n = 0; n < kMqttTopicsMax; ++n) EXPECT_EQ(mqtt_session_subscribe("t/" + std::to_string(n)), 0);
    EXPECT_EQ(mqtt_session_subscribe("t/one-more"), -1);
    EXPECT_EQ(mqtt_session_subscribe("t/one-more"), -1);
    EXPECT_EQ(mqtt_session_subscribe("t/0"), 0);  // one of those kept
    EXPECT_EQ(log.count_starting("mqtt: 256 topics subscribed already, 't/one-more' is left out"), 1);
    plugin_exit_mqtt();
    config_exit();
  }
  {
    SCOPED_TRACE("a name that does not resolve");
    config_add(kSection, "Host", "'no-such-broker.invalid'", 0);
    LogCapture log(1);
    plugin_init_mqtt();
    mqtt_session_tick();
    for (int i = 0; i < 3000 && !log.contains("cannot look the name up"); ++i) {  // the resolver may take its time
      struct timespec delay;
      timer_process(&delay);
      usleep(10000);
    }
    EXPECT_TRUE(log.contains("mqtt: cannot connect to no-such-broker.invalid:1883 yet: cannot look the name up: "))
        << log.joined();
    plugin_exit_mqtt();
    config_exit();
  }
  {
    SCOPED_TRACE("a library that is not there");
    config_add(kSection, "Host", "'127.0.0.1'", 0);
    mqtt_library_set_name("libstatorium-no-such-mqtt.so.0");
    LogCapture log;
    plugin_init_mqtt();
    mqtt_session_tick();
    mqtt_session_tick();
    EXPECT_EQ(log.count_starting("mqtt: cannot load the MQTT library: "), 1);
    EXPECT_EQ(evaluate_text("mqtt('a/b')"), "");
    plugin_exit_mqtt();
    mqtt_library_set_name(STATORIUM_MOSQUITTO_SONAME);
    config_exit();
  }
  {
    SCOPED_TRACE("no main loop: no connection");
    main_loop_running = 0;
    config_add(kSection, "Host", "'no-such-broker.invalid'", 0);
    LogCapture log(2);
    plugin_init_mqtt();
    mqtt_session_tick();
    EXPECT_EQ(log.joined(), "");
    plugin_exit_mqtt();
    config_exit();
  }
  timer_exit();
  eval_free_functions();
  eval_free_variables();
}

// A peer that takes the connection and never answers: the attempt is given
// up after the keep-alive and tried again.
TEST(MqttPluginSetup, SilentPeerIsGivenUp) {
  std::string why = library_missing();
  if (!why.empty()) GTEST_SKIP() << why;
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 4), 0);  // the kernel completes the handshake; nobody reads
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
  std::string port = std::to_string(ntohs(a.sin_port));
  config_set_source("test.conf");
  config_add(kSection, "Host", "'127.0.0.1'", 0);
  config_add(kSection, "Port", port, 0);
  config_add(kSection, "Keepalive", "5", 0);
  LogCapture log(1);
  main_loop_running = 1;
  plugin_init_mqtt();
  // Given up by the plugin or by the library's keep-alive, whichever is first.
  std::string expected = "mqtt: cannot connect to 127.0.0.1:" + port + " yet: no answer within ";
  int64_t end = clock_now_ms() + 8000;
  while (clock_now_ms() < end && !log.contains(expected)) {
    struct timespec delay;
    timer_process(&delay);
    if (delay.tv_sec > 0 || delay.tv_nsec > 50'000'000) delay = {0, 50'000'000};
    loop_wait(&delay);
  }
  EXPECT_TRUE(log.contains(expected)) << log.joined();
  EXPECT_FALSE(mqtt_session_connected());
  main_loop_running = 0;
  plugin_exit_mqtt();
  loop_input_end();
  timer_exit();
  config_exit();
  eval_free_functions();
  eval_free_variables();
  close(listener);
}

// The plugin's keys are looked up when it starts, so the key check knows
// them: a misspelt one is named with the key it is near.
TEST(MqttPluginSetup, KeyCheckKnowsTheKeys) {
  config_set_source("test.conf");
  config_add(kSection, "Host", "'127.0.0.1'", 0, 2);
  config_add(kSection, "Pasword", "'x'", 0, 3);
  config_add(std::string(kSection) + ".Publish:load", "Topic", "'t'", 0, 5);
  config_add(std::string(kSection) + ".Publish:load", "Expresion", "1", 0, 6);
  key_check_reset();
  LogCapture log;
  plugin_init_mqtt();
  key_check_report(true);
  EXPECT_TRUE(log.contains("unknown key 'Pasword' in test.conf line 3; did you mean 'Password'?")) << log.joined();
  EXPECT_TRUE(log.contains("unknown key 'Publish:load.Expresion' in test.conf line 6; did you mean "
                           "'Publish:load.Expression'?"))
      << log.joined();
  plugin_exit_mqtt();
  timer_exit();
  config_exit();
  eval_free_functions();
  eval_free_variables();
  key_check_reset();
}

}  // namespace
