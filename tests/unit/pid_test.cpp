// The PID file: contents that name no process and names that keep vanishing.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/pid.h"
#include "log_capture.h"

namespace {

class PidFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array and is copied
    // to dir_ only after the call.
    char pattern[] = "/tmp/statorium-pid-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    file_ = dir_ + "/p.pid";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Counts whatever is in the directory besides the PID file itself, so a leftover temporary file
  // shows up as 1. A dangling link named file_ is left out too.
  std::size_t entries() const {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) n += e.path() != file_;
    return n;
  }
  std::string dir_, file_;
  LogCapture log;
};

TEST_F(PidFile, NumbersThatNameNoProcessAreRefusedWithAMessage) {
  for (const char* text : {"-1\n", "0\n", "none\n"}) {
    log.clear();
    // The unnamed stream closes at the end of this statement, so the text is in the file before
    // pid_init opens it.
    std::ofstream(file_) << text;
    EXPECT_EQ(pid_init(file_.c_str()), -1) << text;
    EXPECT_EQ(log.all(), std::vector<std::string>{"scan(" + file_ + ") failed."}) << text;
    EXPECT_EQ(entries(), 0u) << "no temporary file left";
  }
}

TEST_F(PidFile, DanglingSymbolicLinkEndsTheAttempts) {
  ASSERT_EQ(symlink((dir_ + "/nowhere").c_str(), file_.c_str()), 0);
  EXPECT_EQ(pid_init(file_.c_str()), -1);  // spun for ever before
  EXPECT_EQ(log.all(),
            std::vector<std::string>{"cannot create PID file " + file_ + ": it keeps vanishing (a dangling symbolic link?)"});
  EXPECT_EQ(entries(), 0u);
}

}  // namespace
