// "POP3check" at the expression prompt against a real POP3 server: a
// private dovecot on loopback whose maildir the test fills and counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dovecot_server.h"
#include "run_program.h"

namespace {

std::string pop3_config(int port) {
  std::string p = std::to_string(port);
  return "Display 'X'\n"
         "Display X {\n"
         "  Driver 'Y'\n"
         "}\n"
         "Plugin POP3 {\n"
         "  server1 '127.0.0.1'\n"
         "  user1 '" + std::string(DovecotServer::kUser) + "'\n"
         "  password1 '" + DovecotServer::kPassword + "'\n"
         "  port1 " + p + "\n"
         "  server2 '127.0.0.1'\n"
         "  user2 '" + DovecotServer::kUser + "'\n"
         "  password2 'not-the-password'\n"
         "  port2 " + p + "\n"
         "}\n";
}

TEST(Pop3Dovecot, CountsTheMessagesOfARealMailbox) {
  DovecotServer server(4);
  if (!server.ready()) GTEST_SKIP() << server.skip_reason();
  TempDir dir;
  std::string config = dir.write("pop3.conf", pop3_config(server.port()));

  int stored = server.count_messages();
  ASSERT_EQ(stored, 4);
  ProgramRun run = run_program({"-i", "-i", "-f", config}, "POP3check(1)\nPOP3check(2)\nPOP3check(3)\n", 30);
  ASSERT_FALSE(run.timed_out) << run.out << run.err;
  std::vector<std::string> expected = {std::to_string(stored), "-1", "-1"};
  EXPECT_EQ(prompt_answers(run.out), expected) << run.out << run.err;
  EXPECT_NE(run.err.find("[POP3] error logging into 127.0.0.1"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("[POP3] server responded: -ERR"), std::string::npos) << run.err;
  for (const std::string& secret : {std::string(DovecotServer::kPassword), std::string("not-the-password")}) {
    EXPECT_EQ((run.out + run.err).find(secret), std::string::npos) << secret;
  }

  // A new delivery shows at the next check; the first session moved the
  // earlier messages from new/ to cur/ without losing any.
  server.add_message();
  EXPECT_EQ(server.count_messages(), stored + 1);
  run = run_program({"-i", "-i", "-f", config}, "POP3check(1)\n", 30);
  EXPECT_EQ(prompt_answers(run.out), std::vector<std::string>{std::to_string(stored + 1)}) << run.out << run.err;

  // A stopped server: the check fails at once instead of waiting.
  server.stop();
  run = run_program({"-i", "-i", "-f", config}, "POP3check(1)\n", 30);
  EXPECT_EQ(prompt_answers(run.out), std::vector<std::string>{"-1"});
  EXPECT_NE(run.err.find("connect(): Connection refused"), std::string::npos) << run.err;
}

}  // namespace
