// The exec plugin: commands run by workers, their output without line ends,
// descriptors, slow commands that never wait in the caller, and workers and
// commands that end with the program.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/cfg.h"
#include "core/timer.h"
#include "eval/plugins.h"
#include "widgets/widget.h"
#include "widgets/widget_text.h"
#include "log_capture.h"
#include "plugin_test_support.h"
#include "tests/unit/own_ipc.h"

namespace {

int ipc_objects() { return ipc_objects_of({getpid()}); }

// Whether pid names a process that has not ended (zombies have ended).
bool running(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

bool ended_within_5s(pid_t pid) {
  for (int i = 0; i < 250 && running(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return !running(pid);
}

// The number in a file the command writes, once it is there.
pid_t pid_in(const std::string& file) {
  for (int i = 0; i < 250; ++i) {
    std::ifstream in(file);
    pid_t pid = 0;
    if (in >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

// A command that leaves its worker's pid, its shell's and a background
// child's in dir, then outlives every wait (and ignores SIGTERM).
std::string lingering_command(const std::string& dir) {
  return "exec('trap \"\" TERM; echo $PPID > " + dir + "/w; echo $$ > " + dir + "/s; sleep 300 & echo $! > " +
         dir + "/c; wait', 100)";
}

// Evaluates until the value is not empty (the worker has run), up to 5 s.
std::string wait_for_output(const char* expression) {
  for (int i = 0; i < 250; ++i) {
    std::string text = evaluate_text(expression);
    if (!text.empty()) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "";
}

class ExecPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    ipc_before_ = ipc_objects();
    plugin_init_exec();
  }
  void TearDown() override {
    plugin_exit_exec();
    eval_free_functions();
    eval_free_variables();
    EXPECT_EQ(ipc_objects(), ipc_before_);  // no segment or semaphore left
  }
  LogCapture log;
  int ipc_before_ = 0;
};

TEST_F(ExecPlugin, FirstCallIsEmptyThenTheOutputWithoutLineEnds) {
  EXPECT_EQ(evaluate_text("exec('printf \"42\\r\\n\\n\"', 100)"), "");
  EXPECT_EQ(wait_for_output("exec('printf \"42\\r\\n\\n\"', 100)"), "42");
  EXPECT_TRUE(log.all().empty()) << log.joined();
}

TEST_F(ExecPlugin, CommandsGetOnlyTheStandardDescriptors) {
  int held = open("/dev/null", O_RDONLY);  // not close-on-exec
  ASSERT_GE(held, 3);
  // ls sees its three standard descriptors and the one of the listing.
  EXPECT_EQ(wait_for_output("exec('ls /proc/self/fd', 100)"), "0\n1\n2\n3");
  close(held);
}

TEST_F(ExecPlugin, SlowCommandNeverWaitsInTheCaller) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(evaluate_text("exec('sleep 5; echo late', 10)"), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  // Twenty calls while the command sleeps: the caller never waited for it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST_F(ExecPlugin, ShortDelayIsRaisedAndTheSeventeenthCommandRefused) {
  evaluate_text("exec('echo 0', 5)");
  EXPECT_TRUE(log.contains("exec(echo 0): delay 5 is too short! using 10 msec"));
  for (int i = 1; i < 16; ++i) evaluate_text(("exec('echo " + std::to_string(i) + "', 1000)").c_str());
  log.clear();
  EXPECT_EQ(evaluate_text("exec('123456789', 1000)"), "");
  EXPECT_EQ(log.all(), std::vector<std::string>{"cannot create exec thread <123456789>: thread buffer full!"});
  std::this_thread::sleep_for(std::chrono::milliseconds(15));
  EXPECT_EQ(evaluate_text("exec('123456789', 1000)"), "");
  // The key is the CRC-16 of the command: 6f91 for the text 123456789.
  EXPECT_TRUE(log.contains("internal error: could not find thread exec-6f91")) << log.joined();
  EXPECT_EQ(wait_for_output("exec('echo 15', 1000)"), "15");
}

class ExecProcesses : public ExecPlugin {
 protected:
  void SetUp() override {
    ExecPlugin::SetUp();
    char pattern[] = "/tmp/statorium-exec-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    ExecPlugin::TearDown();
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
};

TEST_F(ExecProcesses, ExitEndsTheCommandAndAllItStarted) {
  evaluate_text(lingering_command(dir_).c_str());
  pid_t shell = pid_in(dir_ + "/s"), child = pid_in(dir_ + "/c");
  ASSERT_GT(shell, 0);
  ASSERT_GT(child, 0);
  plugin_exit_exec();
  EXPECT_TRUE(ended_within_5s(shell));
  EXPECT_TRUE(ended_within_5s(child));
}

// The program dies without its shutdown: its worker, the command and the
// command's children go too, and no IPC object is left.
TEST_F(ExecProcesses, WorkersAndCommandsDieWithTheProgram) {
  pid_t program = fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    evaluate_text(lingering_command(dir_).c_str());
    pid_in(dir_ + "/c");
    raise(SIGKILL);
  }
  waitpid(program, nullptr, 0);
  pid_t worker = pid_in(dir_ + "/w"), shell = pid_in(dir_ + "/s"), child = pid_in(dir_ + "/c");
  ASSERT_GT(worker, 0);
  for (pid_t pid : {worker, shell, child}) EXPECT_TRUE(ended_within_5s(pid)) << pid;
  EXPECT_EQ(ipc_objects_of({program, worker}), 0);
}

TEST_F(ExecProcesses, WorkerEndsOnTermWithItsCommand) {
  evaluate_text(lingering_command(dir_).c_str());
  pid_t worker = pid_in(dir_ + "/w"), child = pid_in(dir_ + "/c");
  ASSERT_GT(worker, 0);
  kill(worker, SIGTERM);
  EXPECT_TRUE(ended_within_5s(worker));
  EXPECT_TRUE(ended_within_5s(child));
}

std::vector<std::string> drawn;
int record_draw(Widget* w) {
  drawn.push_back(w->name + ":" + static_cast<WidgetText*>(w->data)->buffer);
  return 0;
}

TEST_F(ExecPlugin, ClockWidgetKeepsTickingWhileACommandSleeps) {
  WidgetClass text = widget_text_template;
  text.draw = record_draw;
  register_widget(text);
  config_add("Widget:Slow", "class", "'text'", 0);
  config_add("Widget:Slow", "expression", "exec('sleep 5; echo late', 100)", 0);
  config_add("Widget:Slow", "update", "100", 0);
  config_add("Widget:Tick", "class", "'text'", 0);
  config_add("Widget:Tick", "expression", "n = n + 1", 0);
  config_add("Widget:Tick", "update", "100", 0);
  drawn.clear();
  add_widget("Slow", WIDGET_KIND_GRID, 1, 0, 0);
  add_widget("Tick", WIDGET_KIND_GRID, 1, 1, 0);

  // Ten passes of the main loop, 100 ms apart in real time.
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 10; ++i) {
    struct timespec delay;
    ASSERT_EQ(timer_process(&delay), 0);
    nanosleep(&delay, nullptr);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  std::vector<std::string> ticks;
  for (const std::string& d : drawn)
    if (d.rfind("Tick:", 0) == 0) ticks.push_back(d);
  ASSERT_GE(ticks.size(), 10u);
  EXPECT_EQ(ticks[9], "Tick:10        ");
  widget_quit_all();
  timer_exit();
  config_exit();
}

}  // namespace
