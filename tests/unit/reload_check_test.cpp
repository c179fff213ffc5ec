// The check before a restart, with stand-in programs for the check: it runs
// beside the caller, what it prints reaches the log (the first lines and a
// count), its status decides, and the restart gets the bytes it checked.
#include "program/reload_check.h"

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/flags.h"
#include "log_capture.h"
#include "program/handover.h"
#include "tests/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

class ReloadCheck : public ::testing::Test {
 protected:
  void TearDown() override {
    reload_check_end();
    stop_request = 0;
  }
  // A shell script standing in for the program; it sees "-t" first.
  std::string program(const std::string& body) { return dir_.write("check", "#!/bin/sh\n" + body, 0700); }
  // Polls until the check has ended (at most five seconds).
  ReloadOutcome finish() {
    for (int i = 0; i < 500; ++i) {
      ReloadOutcome outcome = reload_check_poll();
      if (outcome != ReloadOutcome::kNone) return outcome;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ReloadOutcome::kNone;
  }
  ReloadOutcome check(const std::vector<std::string>& args) {
    if (!reload_check_begin(args, conf_, "")) return ReloadOutcome::kRefused;
    return finish();
  }
  TempDir dir_;
  std::string conf_ = dir_.write("x.conf", "Display 'N'\n");
  LogCapture log;
};

TEST_F(ReloadCheck, TheCheckDecides) {
  // The check is given -t, the restart's own arguments and the bytes.
  EXPECT_EQ(check({program("[ \"$1 $2 $3\" = '-t -f x.conf' ] && [ -n \"$STATORIUM_HANDOVER\" ] || exit 1\n"
                           "echo ignored\n"),
                   "-f", "x.conf"}),
            ReloadOutcome::kPassed);
  EXPECT_TRUE(log.all().empty()) << log.joined();

  EXPECT_EQ(check({program("echo 'no driver' >&2\necho '1 problem' >&2\nexit 1\n")}), ReloadOutcome::kRefused);
  EXPECT_EQ(log.all(), (Lines{"statorium: reload: no driver", "statorium: reload: 1 problem",
                              "statorium: reload refused; still running with the configuration loaded before"}));

  log.clear();
  EXPECT_EQ(check({dir_.path() + "/missing"}), ReloadOutcome::kRefused);
  ASSERT_EQ(log.all().size(), 2u) << log.joined();
  EXPECT_EQ(log.all()[0].rfind("statorium: reload: cannot run " + dir_.path() + "/missing: ", 0), 0u);

  // A file that cannot be read is refused before the check runs.
  log.clear();
  chmod(conf_.c_str(), 0644);
  EXPECT_EQ(check({program("exit 0\n")}), ReloadOutcome::kRefused);
  EXPECT_EQ(log.count_starting("statorium: reload: security error: group or other have access to"), 1)
      << log.joined();
}

TEST_F(ReloadCheck, ARefusalShowsTheFirstLinesAndCountsTheRest) {
  std::string lines = "i=1\nwhile [ $i -le 5000 ]; do echo \"problem $i\" >&2; i=$((i+1)); done\n"
                      "echo '5000 problems' >&2\nexit 1\n";
  EXPECT_EQ(check({program(lines)}), ReloadOutcome::kRefused);
  ASSERT_EQ(log.all().size(), 23u) << log.joined();
  EXPECT_EQ(log.all()[0], "statorium: reload: problem 1");
  EXPECT_EQ(log.all()[19], "statorium: reload: problem 20");
  EXPECT_EQ(log.all()[20], "statorium: reload: ... 4980 more lines of the check left out");
  EXPECT_EQ(log.all()[21], "statorium: reload: 5000 problems");
}

TEST_F(ReloadCheck, RunsBesideTheCaller) {
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(reload_check_begin({program("sleep 1\nexit 0\n")}, conf_, ""));
  EXPECT_EQ(reload_check_poll(), ReloadOutcome::kNone);
  EXPECT_TRUE(reload_check_running());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(finish(), ReloadOutcome::kPassed);
}

TEST_F(ReloadCheck, TheRestartGetsTheBytesThatWereChecked) {
  std::string checked = "Display 'N'\n# checked\n";
  dir_.write("x.conf", checked);
  // The stand-in replaces the file while it checks, as an editor's save would.
  ASSERT_TRUE(reload_check_begin({program("echo 'broken {' > " + conf_ + "\nexit 0\n")}, conf_, "Display:N/NULL"));
  ASSERT_EQ(finish(), ReloadOutcome::kPassed);
  // The display seen as at the begin, and one seen since.
  for (const char* seen : {"Display:N/NULL", "Display:M/NULL"}) {
    int fd = reload_check_handover_fd(seen);
    ASSERT_GE(fd, 0);
    Handover handover;
    ASSERT_TRUE(handover_read(fd, handover));
    close(fd);
    EXPECT_EQ(handover.config, checked);
    EXPECT_EQ(handover.config_file, conf_);
    EXPECT_EQ(handover.seen, seen);
  }
}

TEST_F(ReloadCheck, ANewCheckEndsTheOneRunning) {
  std::string pid_file = dir_.path() + "/pid";
  ASSERT_TRUE(reload_check_begin({program("echo $$ > " + pid_file + "\nexec sleep 30\n")}, conf_, ""));
  pid_t first = 0;
  for (int i = 0; i < 500 && first <= 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream(pid_file) >> first;
  }
  ASSERT_GT(first, 0);
  EXPECT_EQ(check({dir_.write("check2", "#!/bin/sh\nexit 0\n", 0700)}), ReloadOutcome::kPassed);
  EXPECT_NE(kill(first, 0), 0);  // the first check is gone
  EXPECT_TRUE(log.all().empty()) << log.joined();
}

}  // namespace
