// Shared set-up of the tests of the plugins that ask peers (pop3, imon and
// telmon, isdn): the configuration written directly, a short wait budget,
// a scripted POP3 peer and an imond peer, and a clean state after each test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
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

inline constexpr const char* kPassword = "s3cret-Pw";

// A short budget keeps the stalled-peer cases quick; the real one is 5 s.
class ShortWaits {
 public:
  ShortWaits() : saved_(line_client_wait_limit_ms()) { line_client_set_wait_limit_ms(300); }
  ~ShortWaits() { line_client_set_wait_limit_ms(saved_); }

 private:
  int saved_;
};

class PeerPluginTest : public ::testing::Test {
 protected:
  void SetUp() override { config_set_source("test.conf"); }
  void TearDown() override {
    plugin_exit_pop3();
    plugin_exit_imon();
    plugin_exit_isdn();
    config_exit();
    eval_free_functions();
    eval_free_variables();
  }
  void set(const char* section, const char* key, const std::string& value) { config_add(section, key, value, 0); }
  void pop3_account(int n, int port, const std::string& server = "'127.0.0.1'") {
    std::string k = std::to_string(n);
    set("Plugin:POP3", ("server" + k).c_str(), server);
    set("Plugin:POP3", ("user" + k).c_str(), "'alice'");
    set("Plugin:POP3", ("password" + k).c_str(), std::string("'") + kPassword + "'");
    if (port > 0) set("Plugin:POP3", ("port" + k).c_str(), std::to_string(port));
  }

  ShortWaits waits;
};

// A POP3 peer that greets and answers each command with the next reply.
// Special replies: "<close>" hangs up, "<silent>" says nothing more, and
// "<endless>" sends text without a line end and says nothing more.
inline FakeServer::Handler pop3_script(std::vector<std::string> replies) {
  return [replies](FakeConnection& c) {
    std::string line;
    for (std::size_t i = 0; i < replies.size(); ++i) {
      const std::string& reply = replies[i];
      if (reply == "<close>") return;
      if (reply == "<silent>") return c.stay_silent();
      if (reply == "<endless>") {
        c.send(std::string(20000, 'x'));
        return c.stay_silent();
      }
      c.send(reply + "\r\n");
      if (i + 1 < replies.size() && !c.read_line(line)) return;
    }
  };
}


// An imond peer: a few commands with fixed answers, errors for the rest.
inline FakeServer::Handler imond(std::map<std::string, std::string> answers) {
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

inline const std::map<std::string, std::string> kImondAnswers = {
    {"status", "OK online"},
    {"version", "OK imond 2.1.7"},
    {"rate 1", "OK 1200 3400"},
    {"rate 2", "OK 5"},
    {"quantity 1", "OK 10 2000 20 4000"},
    {"circuits", "1 home\r\n2 office\r\nOK"},
    {"done", "OK"},
};

inline std::size_t count_of(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

