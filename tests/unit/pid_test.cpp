// The PID file: contents that name no process, names that keep vanishing,
// names of things other than files, and directories that cannot take one.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "program/pid.h"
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

TEST_F(PidFile, ProcessThatHasEndedHoldsNoFile) {
  // A zombie answers signal 0, but it runs no more.
  pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  auto state = [child] {
    std::string stat;
    std::getline(std::ifstream("/proc/" + std::to_string(child) + "/stat"), stat);
    std::size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
  };
  for (int i = 0; i < 200 && state() != 'Z'; ++i) usleep(5000);
  ASSERT_EQ(state(), 'Z');
  std::ofstream(file_) << child << "\n";
  EXPECT_EQ(pid_init(file_.c_str()), 0);
  EXPECT_EQ(log.all(), std::vector<std::string>{"removing stale PID file " + file_});
  std::ifstream in(file_);
  pid_t holder = 0;
  in >> holder;
  EXPECT_EQ(holder, getpid());
  waitpid(child, nullptr, 0);
}

TEST_F(PidFile, OtherKindsThanFilesAreRefusedAtOnce) {
  // Reading a FIFO would block the start for ever; a terminal as well.
  std::string fifo = dir_ + "/fifo.pid", directory = dir_ + "/dir.pid";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  const std::pair<std::string, const char*> cases[] = {
      {fifo, "a FIFO"}, {directory, "a directory"}, {"/dev/null", "a character device"}};
  for (const auto& [name, kind] : cases) {
    log.clear();
    EXPECT_EQ(pid_init(name.c_str()), -1) << name;
    EXPECT_EQ(log.all(), std::vector<std::string>{"PID file " + name + " is " + kind +
                                                  ", not a regular file: choose another with -p, or stay in the "
                                                  "foreground with -F"});
  }
  EXPECT_EQ(entries(), 2u) << "only the FIFO and the directory";
}

TEST_F(PidFile, UnwritableDirectoryNamesTheWayOut) {
  std::string missing = dir_ + "/no/such/p.pid";
  EXPECT_EQ(pid_init(missing.c_str()), -1);
  ASSERT_EQ(log.all().size(), 2u);
  EXPECT_EQ(log.all()[1], "cannot write the PID file " + missing +
                              ": choose a writable one with -p, or stay in the foreground with -F");
}

}  // namespace
