// The file plugin: lines of a file by number, and endless, silent and huge
// files that give up quickly.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "eval/plugins.h"
#include "log_capture.h"
#include "plugin_test_support.h"

namespace {

class FilePlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin_init_file();
    char name[] = "/tmp/statorium-readline-XXXXXX";
    close(mkstemp(name));
    path_ = name;
  }
  void TearDown() override {
    unlink(path_.c_str());
    eval_free_functions();
    eval_free_variables();
  }
  std::string readline(const std::string& content, int line) {
    std::ofstream(path_) << content;
    return evaluate_text(("file::readline('" + path_ + "', " + std::to_string(line) + ")").c_str());
  }
  LogCapture log;
  std::string path_;
};

TEST_F(FilePlugin, Lines) {
  std::string long_line(100, 'x');
  struct Case {
    std::string content;
    int line;
    std::string expected;
  };
  const Case cases[] = {
      {"one\ntwo\nthree\n", 2, "two"},
      {"one\ntwo\nlast", 3, "last"},
      {long_line + "\nnext\n", 1, std::string(79, 'x')},
      {long_line + "\nnext\n", 2, "next"},
      {"one\n", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(readline(c.content, c.line), c.expected) << c.line;
  EXPECT_TRUE(log.all().empty()) << log.joined();

  EXPECT_EQ(readline("a\nb\nc\n", 4), "");
  EXPECT_EQ(log.all(), std::vector<std::string>{"readline requested line 4 but file only had 3 lines"});
  log.clear();
  EXPECT_EQ(evaluate_text("file::readline('/nonexistent/file', 1)"), "");
  EXPECT_EQ(log.all(), std::vector<std::string>{"readline couldn't open file '/nonexistent/file'"});
}

// Sources that would freeze the main loop: endless, silent or huge.
TEST_F(FilePlugin, EndlessSilentAndHugeFilesGiveUpQuickly) {
  std::string fifo = path_ + ".fifo", sparse = path_ + ".sparse";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int fd = open(sparse.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_EQ(ftruncate(fd, 1LL << 30), 0);  // one line of 1 GiB zero bytes
  ASSERT_EQ(pwrite(fd, "\nsecond\n", 8, 1LL << 30), 8);
  close(fd);
  struct Case {
    std::string expression;
    std::string message;
  };
  const Case cases[] = {
      {"file::readline('/dev/zero', 2)", "readline gave up on file '/dev/zero' before line 2: line too long"},
      {"file::readline('" + sparse + "', 2)", "readline gave up on file '" + sparse + "' before line 2: line too long"},
      {"file::readline('" + fifo + "', 1)", "readline requested line 1 but file only had 0 lines"},
      {"file::readline('" + path_ + "', 10^30)", "readline gave up on file '" + path_ + "' before line 2147483647: file too large"},
  };
  std::string many;
  for (int i = 0; i < 600000; ++i) many += "x\n";
  readline(many, 1);
  for (const Case& c : cases) {
    log.clear();
    EXPECT_EQ(evaluate_text(c.expression.c_str()), "");
    EXPECT_EQ(log.all(), std::vector<std::string>{c.message});
  }
  unlink(fifo.c_str());
  unlink(sparse.c_str());
}

}  // namespace
