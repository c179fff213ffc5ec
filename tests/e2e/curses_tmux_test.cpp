// The Curses driver in a real terminal: the program runs inside a detached
// tmux pane of a fixed size, and the tests read the screen back from tmux and
// type keys into it. Also the refusal to start as a daemon.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"

namespace {

using Screen = std::vector<std::string>;

std::string run_output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::string shell_quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Line-drawing characters come back either as the terminal's alternate
// character set letters or as UTF-8; the tests compare the letters.
std::string as_acs(std::string line) {
  static const std::pair<const char*, char> boxes[] = {
      {"\u2500", 'q'}, {"\u2502", 'x'}, {"\u250c", 'l'}, {"\u2510", 'k'}, {"\u2514", 'm'}, {"\u2518", 'j'},
  };
  for (const auto& [utf8, letter] : boxes) {
    for (std::size_t at; (at = line.find(utf8)) != std::string::npos;) line.replace(at, std::string(utf8).size(), 1, letter);
  }
  return line;
}

// One tmux server of our own, one session of cols x rows. Its socket is a
// file of ours, removed with the server: tmux leaves a killed server's
// socket behind.
class Tmux {
 public:
  Tmux() : socket_("/tmp/statorium-tmux-" + std::to_string(getpid()) + "-" + std::to_string(++servers)) {}
  ~Tmux() { close(); }
  // Ends the server: the terminal of the pane hangs up.
  void close() {
    tmux("kill-server");
    unlink(socket_.c_str());
  }

  // Runs the shell command in the pane; the pane stays open afterwards.
  void start(const std::string& command, int cols, int rows) {
    std::string shell = command + "; echo \"EXIT=$?\"; stty -a; exec sleep 600";
    tmux("-f /dev/null new-session -d -s e2e -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " " +
         shell_quoted("bash -c " + shell_quoted(shell)));
  }
  Screen screen() {
    Screen lines;
    std::string text = tmux("capture-pane -p -t e2e");
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(as_acs(text.substr(start, end - start)));
    }
    return lines;
  }
  std::string pane_flag(const std::string& name) {
    std::string v = tmux("display -p -t e2e '#{" + name + "}'");
    return v.substr(0, v.find('\n'));
  }
  void keys(const std::string& keys) { tmux("send-keys -t e2e " + keys); }
  // The terminal of the pane takes the new size (the program gets SIGWINCH).
  void resize(int cols, int rows) {
    tmux("resize-window -t e2e -x " + std::to_string(cols) + " -y " + std::to_string(rows));
  }
  // Waits up to 10 s for the screen to satisfy the condition.
  bool wait_for(const std::function<bool(const Screen&)>& condition) {
    for (int i = 0; i < 100; ++i) {
      if (condition(screen())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  bool wait_for_text(const std::string& text) {
    return wait_for([&text](const Screen& s) {
      for (const std::string& line : s) {
        if (line.find(text) != std::string::npos) return true;
      }
      return false;
    });
  }

 private:
  std::string tmux(const std::string& args) { return run_output("tmux -S " + socket_ + " " + args + " 2>/dev/null"); }
  static inline int servers = 0;
  std::string socket_;
};

std::string cells(const Screen& s, std::size_t row, std::size_t col, std::size_t n) {
  if (row >= s.size()) return std::string();
  std::string line = s[row] + std::string(col + n, ' ');
  return line.substr(col, n);
}

std::string dump(const Screen& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) out += std::to_string(i) + ": |" + s[i] + "|\n";
  return out;
}

bool has_line(const Screen& s, const std::string& text) {
  for (const std::string& line : s) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// A 16x2 display: a greeting at the top-left cell, a text cut at the right
// border, one starting beyond it, a half bar, the page that the arrow keys
// change, and a widget whose bad class puts a line feed into a log line.
const char* const kConfig = R"(
Display 'Term'
Layout 'Test'
Display Term {
    Driver 'Curses'
    Size '16x2'
}
Variables {
    page 0
}
Widget Hello {
    class 'Text'
    expression 'Hello'
    width 5
    update 100
}
Widget Long {
    class 'Text'
    expression 'abcdefghij'
    width 10
    update 100
}
Widget Beyond {
    class 'Text'
    expression 'ZZZ'
    width 3
    update 100
}
Widget Half {
    class 'Bar'
    expression 50
    min 0
    max 100
    length 10
    update 100
}
Widget Page {
    class 'Text'
    expression 'p=' . page
    width 5
    update 100
}
Widget Up {
    class 'Keypad'
    position 'up'
    expression page = page + 1
}
Widget Down {
    class 'Keypad'
    position 'down'
    expression page = page - 1
}
Widget Bad {
    class 'a\012b'
}
Layout Test {
    Row1 {
        Col1 'Hello'
        Col12 'Long'
        Col17 'Beyond'
    }
    Row2 {
        Col1 'Half'
        Col12 'Page'
    }
    Keypad1 'Up'
    Keypad2 'Down'
    Timer1 'Bad'
}
)";

std::string program() { return STATORIUM_BINARY; }

class CursesTmuxTest : public ::testing::Test {
 protected:
  // Starts the program in the foreground on an 80x24 terminal unless given
  // another size, and waits for the display to show its first texts.
  void start(const std::string& options, int cols = 80, int rows = 24) {
    conf_ = dir_.write("test.conf", kConfig);
    tmux_.start(program() + " -F -q -v -v " + options + " -f " + conf_, cols, rows);
    ASSERT_TRUE(tmux_.wait_for([](const Screen& s) { return cells(s, 1, 1, 5) == "Hello"; }))
        << dump(tmux_.screen());
  }
  // Ctrl-C, then the shell prints the exit status.
  void quit() {
    tmux_.keys("C-c");
    ASSERT_TRUE(tmux_.wait_for_text("EXIT=")) << dump(tmux_.screen());
  }

  TempDir dir_;
  Tmux tmux_;
  std::string conf_;
};

TEST_F(CursesTmuxTest, FramedDisplayWithTextsAndBars) {
  start("");
  Screen s = tmux_.screen();
  // A 16x2 display: a window of 4 rows by 18 columns at the top-left corner.
  EXPECT_EQ(cells(s, 0, 0, 19), "lqqqqqqqqqqqqqqqqk ") << dump(s);
  EXPECT_EQ(cells(s, 3, 0, 19), "mqqqqqqqqqqqqqqqqj ") << dump(s);
  // Texts at their cells, the long one cut at the right border, the one at
  // column 17 not shown; the bar as five '*' and five blanks.
  EXPECT_EQ(cells(s, 1, 0, 19), "xHello      abcdex ") << dump(s);
  EXPECT_EQ(cells(s, 2, 0, 19), "x*****      p=0  x ") << dump(s);
  EXPECT_FALSE(has_line(s, "ZZZ")) << dump(s);
  // An empty row, then the message window down to the bottom of the terminal.
  EXPECT_EQ(s[4], "") << dump(s);
  EXPECT_EQ(cells(s, 5, 0, 11), "lqqStderr:q") << dump(s);
  EXPECT_EQ(s[5].size(), 80u);
  EXPECT_EQ(cells(s, 23, 0, 3), "mqq") << dump(s);
  EXPECT_EQ(s[23].back(), 'j');
  quit();
}

TEST_F(CursesTmuxTest, ArrowKeysDriveTheKeypadWidgets) {
  start("");
  tmux_.keys("Up");
  EXPECT_TRUE(tmux_.wait_for([](const Screen& s) { return cells(s, 2, 12, 5) == "p=1  "; })) << dump(tmux_.screen());
  tmux_.keys("Down Down");
  EXPECT_TRUE(tmux_.wait_for([](const Screen& s) { return cells(s, 2, 12, 5) == "p=-1 "; })) << dump(tmux_.screen());
  tmux_.keys("Left Right x");  // bound to nothing
  EXPECT_TRUE(tmux_.wait_for_text("drv_Curses: Unbound Key '120'")) << dump(tmux_.screen());
  Screen s = tmux_.screen();
  EXPECT_EQ(cells(s, 2, 12, 5), "p=-1 ");
  EXPECT_TRUE(has_line(s, "drv_Curses: Key Up")) << dump(s);
  EXPECT_TRUE(has_line(s, "drv_Curses: Key Left")) << dump(s);
  EXPECT_TRUE(has_line(s, "drv_Curses: Key Right")) << dump(s);
  quit();
}

TEST_F(CursesTmuxTest, LogLinesFillTheMessageWindowAndScroll) {
  start("");
  // The line feed of the bad class name is shown as '_' on one row.
  ASSERT_TRUE(tmux_.wait_for_text("xwidget 'Bad': class 'a_b' not supported")) << dump(tmux_.screen());
  // 17 rows inside the frame (rows 6 to 22): 20 more lines push the oldest out.
  for (char key = 'a'; key < 'a' + 20; ++key) tmux_.keys(std::string(1, key));
  ASSERT_TRUE(tmux_.wait_for_text("Unbound Key '116'")) << dump(tmux_.screen());
  Screen s = tmux_.screen();
  EXPECT_FALSE(has_line(s, "class 'a_b'")) << dump(s);
  for (int i = 0; i < 17; ++i) {
    std::string expected = "drv_Curses: Unbound Key '" + std::to_string('a' + 3 + i) + "'";
    EXPECT_EQ(cells(s, 6 + i, 0, 1 + expected.size() + 1), "x" + expected + " ") << dump(s);
    EXPECT_EQ(s[6 + i].back(), 'x');
  }
  quit();
}

// A terminal made too small cuts the display; grown again, with nothing on
// the display changing, it shows the whole display and message window.
TEST_F(CursesTmuxTest, ShrinkAndGrowDrawsTheWholeDisplayAgain) {
  start("");
  tmux_.resize(10, 3);
  EXPECT_TRUE(tmux_.wait_for([](const Screen& s) { return cells(s, 0, 0, 11) == "lqqqqqqqqk "; }))
      << dump(tmux_.screen());
  tmux_.resize(80, 24);
  EXPECT_TRUE(tmux_.wait_for([](const Screen& s) {
    return cells(s, 0, 0, 19) == "lqqqqqqqqqqqqqqqqk " && cells(s, 23, 0, 3) == "mqq";
  })) << dump(tmux_.screen());
  Screen s = tmux_.screen();
  EXPECT_EQ(cells(s, 1, 0, 19), "xHello      abcdex ") << dump(s);
  EXPECT_EQ(cells(s, 2, 0, 19), "x*****      p=0  x ") << dump(s);
  EXPECT_EQ(cells(s, 3, 0, 19), "mqqqqqqqqqqqqqqqqj ") << dump(s);
  EXPECT_EQ(cells(s, 5, 0, 11), "lqqStderr:q") << dump(s);
  EXPECT_EQ(s[5].size(), 80u) << dump(s);
  quit();
}

// Started in a background process group (timeout puts its command in one),
// the driver refuses at once: no stop on SIGTTOU while the stop signals
// wait, and the terminal keeps its modes.
TEST_F(CursesTmuxTest, BackgroundProcessGroupIsRefusedAtOnce) {
  conf_ = dir_.write("test.conf", kConfig);
  tmux_.start("timeout 60 " + program() + " -F -q -f " + conf_, 200, 24);
  ASSERT_TRUE(tmux_.wait_for_text("EXIT=")) << dump(tmux_.screen());
  Screen s = tmux_.screen();
  EXPECT_TRUE(has_line(s, "EXIT=1")) << dump(s);
  EXPECT_TRUE(has_line(s, "Curses: started in the background of the terminal (with '&', or by timeout without "
                          "--foreground); start it in the foreground"))
      << dump(s);
  std::string settings;
  for (const std::string& line : s) settings += " " + line + " ";
  EXPECT_NE(settings.find(" echo "), std::string::npos) << dump(s);
  EXPECT_NE(settings.find(" icanon "), std::string::npos) << dump(s);
}

TEST_F(CursesTmuxTest, TerminalIsRestoredAtExit) {
  start("");
  EXPECT_EQ(tmux_.pane_flag("alternate_on"), "1");
  quit();
  Screen s = tmux_.screen();
  EXPECT_TRUE(has_line(s, "EXIT=0")) << dump(s);
  EXPECT_FALSE(has_line(s, "Stderr:")) << dump(s);
  EXPECT_EQ(tmux_.pane_flag("alternate_on"), "0");
  EXPECT_EQ(tmux_.pane_flag("keypad_cursor_flag"), "0");
  EXPECT_EQ(tmux_.pane_flag("cursor_flag"), "1");
  std::string settings;
  for (const std::string& line : s) settings += " " + line + " ";
  EXPECT_NE(settings.find(" echo "), std::string::npos) << dump(s);
  EXPECT_NE(settings.find(" icanon "), std::string::npos) << dump(s);
}

TEST_F(CursesTmuxTest, LinesAfterTheScreenEndedGoToTheTerminal) {
  // On SIGHUP the screen ends and then "restarting..." is logged; that line
  // must reach the terminal itself, not a screen started again for it.
  start("");
  tmux_.keys("x");  // marks the first screen
  ASSERT_TRUE(tmux_.wait_for_text("Unbound Key '120'"));
  int pid = std::atoi(run_output("pgrep -P " + tmux_.pane_flag("pane_pid")).c_str());
  ASSERT_GT(pid, 0);
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  EXPECT_NE(mapped.find("/libncurses.so."), std::string::npos) << "the driver loads the shared terminal library";
  // The reload checks the configuration first: without the bad widget it
  // passes.
  std::string mended = kConfig;
  mended.erase(mended.find("    Timer1 'Bad'\n"), std::string("    Timer1 'Bad'\n").size());
  dir_.write("test.conf", mended);
  kill(pid, SIGHUP);
  // The program image started again has a screen of its own.
  ASSERT_TRUE(tmux_.wait_for([](const Screen& s) {
    return cells(s, 1, 1, 5) == "Hello" && has_line(s, "starting main loop") && !has_line(s, "Unbound Key");
  })) << dump(tmux_.screen());
  quit();
  Screen s = tmux_.screen();
  EXPECT_TRUE(has_line(s, "statorium: restarting...")) << dump(s);
  EXPECT_TRUE(has_line(s, "EXIT=0")) << dump(s);
}

TEST_F(CursesTmuxTest, StartUpFailureAfterTheDriverStillRestoresTheTerminal) {
  // No layout is named: the program ends after the driver started.
  conf_ = dir_.write("test.conf", std::string(kConfig).replace(std::string(kConfig).find("Layout 'Test'"), 13, ""));
  tmux_.start(program() + " -F -q -f " + conf_, 80, 24);
  ASSERT_TRUE(tmux_.wait_for_text("EXIT=1")) << dump(tmux_.screen());
  Screen s = tmux_.screen();
  EXPECT_TRUE(has_line(s, "missing 'Layout' entry in " + conf_ + "!")) << dump(s);
  EXPECT_EQ(tmux_.pane_flag("alternate_on"), "0");
}

TEST_F(CursesTmuxTest, TallTerminalCapsTheMessageWindow) {
  start("", 80, 120);
  Screen s = tmux_.screen();
  // Rows 5 to 103: 99 rows; nothing below.
  EXPECT_EQ(cells(s, 5, 0, 3), "lqq") << dump(s);
  EXPECT_EQ(cells(s, 103, 0, 3), "mqq") << dump(s);
  EXPECT_EQ(cells(s, 102, 0, 1), "x") << dump(s);
  for (std::size_t row = 104; row < s.size(); ++row) EXPECT_EQ(s[row], "") << row;
  quit();
}

TEST_F(CursesTmuxTest, DisplayLargerThanTheTerminalIsRefused) {
  conf_ = dir_.write("test.conf", std::string(kConfig).replace(std::string(kConfig).find("16x2"), 4, "90x4"));
  tmux_.start(program() + " -F -q -f " + conf_, 80, 24);
  ASSERT_TRUE(tmux_.wait_for_text("EXIT=1")) << dump(tmux_.screen());
  Screen s = tmux_.screen();
  EXPECT_TRUE(has_line(s, "Curses: a display of 90x4 does not fit into a terminal of 80x24")) << dump(s);
  EXPECT_EQ(tmux_.pane_flag("alternate_on"), "0");
}

// A counter that the main loop's timer steps ten times a second, behind a
// prefix that tells which configuration shows it.
std::string counting_config(const std::string& driver, const std::string& prefix) {
  return "Display 'T'\nLayout 'L'\nDisplay T {\n    Driver '" + driver +
         "'\n    Size '16x2'\n}\nVariables {\n    n 0\n}\nWidget Count {\n    class 'Text'\n    prefix '" + prefix +
         "'\n    expression n = n + 1\n    width 8\n    update 100\n}\nLayout L {\n    Row1 {\n        Col1 'Count'\n"
         "    }\n}\n";
}

TEST_F(CursesTmuxTest, ReloadOfABrokenFileKeepsTheRunningDisplay) {
  conf_ = dir_.write("count.conf", counting_config("Curses", "A"));
  tmux_.start(program() + " -F -q -f " + conf_, 80, 24);
  ASSERT_TRUE(tmux_.wait_for([](const Screen& s) { return cells(s, 1, 1, 1) == "A"; })) << dump(tmux_.screen());
  int pid = std::atoi(run_output("pgrep -P " + tmux_.pane_flag("pane_pid")).c_str());
  ASSERT_GT(pid, 0);
  auto count = [](const Screen& s) { return std::atoi(cells(s, 1, 2, 7).c_str()); };

  // A typing error written over the file: the running program stays, with
  // its display and its timers, and says why.
  dir_.write("count.conf", counting_config("Cruses", "B"));
  kill(pid, SIGHUP);
  ASSERT_TRUE(tmux_.wait_for_text("statorium: reload refused")) << dump(tmux_.screen());
  Screen s = tmux_.screen();
  EXPECT_TRUE(has_line(s, "statorium: reload: statorium: no driver 'Cruses' (")) << dump(s);
  int before = count(s);
  EXPECT_TRUE(tmux_.wait_for([&](const Screen& now) { return cells(now, 1, 1, 1) == "A" && count(now) > before + 5; }))
      << dump(tmux_.screen());
  EXPECT_EQ(std::atoi(run_output("pgrep -P " + tmux_.pane_flag("pane_pid")).c_str()), pid);

  // Mended: the next SIGHUP restarts with the new configuration.
  dir_.write("count.conf", counting_config("Curses", "B"));
  kill(pid, SIGHUP);
  EXPECT_TRUE(tmux_.wait_for([](const Screen& now) { return cells(now, 1, 1, 1) == "B"; })) << dump(tmux_.screen());
  quit();
}

// True while the process exists and has not ended (a zombie has ended).
bool alive(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  std::size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
}

TEST_F(CursesTmuxTest, ClosingTheTerminalEndsTheProgram) {
  start("");
  int pid = std::atoi(run_output("pgrep -P " + tmux_.pane_flag("pane_pid")).c_str());
  ASSERT_GT(pid, 0);
  // The hang-up restarts the program (SIGHUP); the new image finds the
  // terminal gone and ends instead of polling it forever.
  tmux_.close();
  for (int i = 0; i < 100 && alive(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(alive(pid));
  if (alive(pid)) kill(pid, SIGKILL);
}

TEST_F(CursesTmuxTest, DemoConfigurationRunsWithoutErrorsOnBothPages) {
  std::ifstream demo(std::string(STATORIUM_SOURCE_DIR) + "/examples/demo.conf");
  std::string text((std::istreambuf_iterator<char>(demo)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(text.empty());
  conf_ = dir_.write("demo.conf", text);
  tmux_.start(program() + " -F -q -f " + conf_, 80, 24);
  ASSERT_TRUE(tmux_.wait_for([](const Screen& s) {
    return cells(s, 1, 1, 3) == "CPU" && cells(s, 2, 1, 4) == "RAM " && cells(s, 3, 1, 4) == "Load";
  })) << dump(tmux_.screen());
  tmux_.keys("Down");
  EXPECT_TRUE(tmux_.wait_for([](const Screen& s) {
    return cells(s, 1, 1, 4) == "Disk" && cells(s, 2, 17, 4) == "kB/s";
  })) << dump(tmux_.screen());
  tmux_.keys("Up");
  EXPECT_TRUE(tmux_.wait_for([](const Screen& s) { return cells(s, 1, 1, 3) == "CPU"; })) << dump(tmux_.screen());
  // Without -v only errors reach the message window: there must be none.
  Screen s = tmux_.screen();
  for (int row = 8; row < 23; ++row) EXPECT_EQ(s[row].substr(0, 2), "x ") << dump(s);
  quit();
  EXPECT_TRUE(has_line(tmux_.screen(), "EXIT=0"));
}

// Exit statuses of the program and of every process it left behind, which
// this process adopts while it runs; empty when a process is still alive
// after 10 s (it is then killed).
std::vector<int> run_and_adopt(const std::vector<std::string>& args, std::string& output) {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  int out[2];
  if (pipe(out) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  std::vector<int> statuses;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    pid_t done = waitpid(-1, &status, WNOHANG);
    if (done < 0) break;  // no child left: nothing remains
    if (done == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  bool left = waitpid(-1, nullptr, WNOHANG) >= 0;
  if (left) {
    // Kill only our own children: those whose parent is this process.
    std::string mine = run_output("ps -o pid= --ppid " + std::to_string(getpid()));
    for (std::size_t at = 0, end; (end = mine.find('\n', at)) != std::string::npos; at = end + 1) {
      int child = std::atoi(mine.c_str() + at);
      if (child > 0) kill(child, SIGKILL);
    }
    while (waitpid(-1, nullptr, 0) > 0) {
    }
    statuses.clear();
  }
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  return statuses;
}

TEST(CursesDaemonTest, RefusesWithoutForegroundAndLeavesNoDaemon) {
  TempDir dir;
  std::string conf = dir.write("test.conf", kConfig);
  std::string pid_file = dir.path() + "/statorium.pid";
  std::string output;
  std::vector<int> statuses = run_and_adopt({program(), "-f", conf, "-p", pid_file}, output);
  // The daemon refuses with 1, and the program started waits for it and
  // ends with 1 too; only the intermediate fork ends with 0.
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (std::vector<int>{0, 1, 1})) << output;
  // Its messages reach the terminal through the waiting program.
  EXPECT_NE(output.find("Curses: Maybe you want me to run in foreground? Try '-F'\n"), std::string::npos) << output;
  EXPECT_NE(access(pid_file.c_str(), F_OK), 0) << "PID file left behind";
}

}  // namespace
