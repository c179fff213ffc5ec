// The mqtt plugin in the running program: the daemon's main loop connects,
// shows a value another client published, publishes its own, maps the MQTT
// library only then, and says offline when it stops; a killed daemon is
// declared offline by the broker's last will.
#include <gtest/gtest.h>
#include <signal.h>

#include "background.h"
#include "tests/unit/mqtt_broker.h"

namespace {

std::string config(const MqttBroker& broker) {
  return "Display 'N'\nLayout 'L'\nDisplay N {\n  Driver 'NULL'\n  Size '20x2'\n}\n"
         "Plugin MQTT {\n  Host '127.0.0.1'\n  Port " +
         std::to_string(broker.port()) +
         "\n  ClientId 'e2e'\n  Publish echo {\n    Topic 'e2e/echo'\n    Expression 'seen ' . mqtt('e2e/in')\n"
         "    Interval 100\n  }\n}\n"
         "Widget In {\n  class 'Text'\n  expression mqtt('e2e/in')\n  width 10\n  update 100\n}\n"
         "Layout L {\n  Row1 {\n    Col1 'In'\n  }\n}\n";
}

bool mapped(pid_t pid, const char* library) {
  return read_file("/proc/" + std::to_string(pid) + "/maps").find(library) != std::string::npos;
}

TEST(MqttDaemon, ConnectsFromTheMainLoopAndSaysGoodbye) {
  std::string missing = MqttBroker::missing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  MqttBroker broker;
  ASSERT_TRUE(broker.start());
  ASSERT_TRUE(broker.publish("e2e/in", "-r -m hello"));
  for (bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "stopped");
    TempDir dir;
    std::string conf = dir.write("m.conf", config(broker));
    Background run({"-F", "-f", conf}, dir.path());
    EXPECT_TRUE(wait_until([&] { return broker.read_one("e2e/echo", 1) == "seen hello"; }, 10000)) << run.err();
    EXPECT_EQ(broker.read_one("statorium/e2e/status"), "online");
    EXPECT_TRUE(mapped(run.pid(), "libmosquitto"));
    run.signal(killed ? SIGKILL : SIGTERM);
    run.wait();
    EXPECT_EQ(broker.read_one("statorium/e2e/status"), "offline");
    if (!killed) {
      EXPECT_EQ(run.err(), "");
    }
  }
}

// A daemon whose configuration names no broker maps none of the library.
TEST(MqttDaemon, NoBrokerNoLibrary) {
  TempDir dir;
  std::string conf = dir.write("n.conf",
                               "Display 'N'\nLayout 'L'\nDisplay N {\n  Driver 'NULL'\n}\n"
                               "Widget T {\n  class 'Text'\n  expression 'x'\n  width 1\n  update 100\n}\n"
                               "Layout L {\n  Row1 {\n    Col1 'T'\n  }\n}\n");
  Background run({"-F", "-v", "-v", "-f", conf}, dir.path());
  ASSERT_TRUE(wait_until([&] { return run.out().find("statorium: starting main loop") != std::string::npos; }));
  EXPECT_FALSE(mapped(run.pid(), "libmosquitto"));
  run.signal(SIGTERM);
  EXPECT_EQ(run.wait(), 0);
}

}  // namespace
