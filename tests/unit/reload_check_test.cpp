// The check before a restart, with stand-in programs for the check: what it
// prints reaches the log, its status decides, a stop does not wait for it.
#include "program/reload_check.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "core/flags.h"
#include "log_capture.h"
#include "tests/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

class ReloadCheck : public ::testing::Test {
 protected:
  void TearDown() override { stop_request = 0; }
  // A shell script standing in for the program; it sees "-t" first.
  std::string program(const std::string& body) { return dir_.write("check", "#!/bin/sh\n" + body, 0700); }
  TempDir dir_;
  LogCapture log;
};

TEST_F(ReloadCheck, TheCheckDecides) {
  // The check is given -t and the restart's own arguments.
  EXPECT_TRUE(reload_check({program("[ \"$1 $2 $3\" = '-t -f x.conf' ] || exit 1\necho ignored\n"), "-f", "x.conf"}));
  EXPECT_TRUE(log.all().empty()) << log.joined();

  EXPECT_FALSE(reload_check({program("echo 'no driver' >&2\necho '1 problem' >&2\nexit 1\n")}));
  EXPECT_EQ(log.all(), (Lines{"statorium: reload: no driver", "statorium: reload: 1 problem",
                              "statorium: reload refused; still running with the configuration loaded before"}));

  log.clear();
  EXPECT_FALSE(reload_check({dir_.path() + "/missing"}));
  ASSERT_EQ(log.all().size(), 2u) << log.joined();
  EXPECT_EQ(log.all()[0].rfind("statorium: reload: cannot run " + dir_.path() + "/missing: ", 0), 0u);
}

void note_stop(int) { stop_request = SIGTERM; }

TEST_F(ReloadCheck, AStopDoesNotWaitForTheCheck) {
  struct sigaction action = {}, before = {};
  action.sa_handler = note_stop;
  sigaction(SIGUSR1, &action, &before);
  pthread_t main_thread = pthread_self();
  std::thread stopper([main_thread] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pthread_kill(main_thread, SIGUSR1);
  });
  std::string pid_file = dir_.path() + "/pid";
  EXPECT_FALSE(reload_check({program("echo $$ > " + pid_file + "\nexec sleep 30\n")}));
  stopper.join();
  sigaction(SIGUSR1, &before, nullptr);
  EXPECT_EQ(stop_request, SIGTERM);  // the stop stands
  // Neither refused nor timed out (which would have been logged): abandoned,
  // and the check is gone.
  EXPECT_TRUE(log.all().empty()) << log.joined();
  std::ifstream in(pid_file);
  pid_t check = 0;
  in >> check;
  ASSERT_GT(check, 0);
  EXPECT_NE(kill(check, 0), 0);
}

}  // namespace
