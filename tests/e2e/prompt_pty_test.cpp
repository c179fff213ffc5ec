// The expression prompt on a terminal: line editing and the history of the
// session, typed into a pseudo-terminal as a user types. Also the prompt's
// refusal to share the terminal with the Curses display.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "run_program.h"

namespace {

// The program on the slave side of a pseudo-terminal.
class PtyProgram {
 public:
  explicit PtyProgram(const std::vector<std::string>& args) {
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      setenv("TERM", "xterm", 1);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(STATORIUM_BINARY));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(STATORIUM_BINARY, argv.data());
      _exit(127);
    }
  }
  ~PtyProgram() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  bool started() const { return pid_ > 0; }
  // Waits (within 5 s, reading the output meanwhile) until the program has
  // taken the terminal out of line mode, as the line editor does before it
  // reads keys: keys typed earlier would be echoed by the terminal itself.
  bool wait_for_line_editor() {
    const char* name = ptsname(master_);
    int slave = name != nullptr ? open(name, O_RDWR | O_NOCTTY) : -1;
    if (slave < 0) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool raw = false;
    for (struct termios mode; !raw && std::chrono::steady_clock::now() < deadline;) {
      raw = tcgetattr(slave, &mode) == 0 && (mode.c_lflag & ICANON) == 0;
      if (!raw) wait_for("\x01never", 1, std::chrono::milliseconds(5));
    }
    close(slave);
    return raw;
  }
  void type(const std::string& keys) {
    for (std::size_t done = 0; done < keys.size();) {
      ssize_t n = write(master_, keys.data() + done, keys.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  // Reads until the output holds text count times (within the limit).
  bool wait_for(const std::string& text, int count = 1,
                std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (occurrences(text) < count) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[1024];
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return occurrences(text) >= count;
      output_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  // The exit status, or -1 when the program has not ended within 5 s.
  int wait() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      wait_for("\x01never");  // keep draining the terminal meanwhile
    }
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return status_;
  }
  const std::string& output() const { return output_; }

 private:
  int occurrences(const std::string& text) const {
    int n = 0;
    for (std::size_t at = output_.find(text); at != std::string::npos; at = output_.find(text, at + 1)) ++n;
    return n;
  }
  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  std::string output_;
};

const char* const kConfig = "Display 'N'\nDisplay N {\n  Driver 'NULL'\n}\n";
const std::string kUp = "\x1b[A", kLeft = "\x1b[D";

TEST(PromptPty, LinesCanBeEditedAndRecalled) {
  TempDir dir;
  std::string conf = dir.write("p.conf", kConfig);
  PtyProgram prompt({"-i", "-i", "-f", conf});
  ASSERT_TRUE(prompt.started());
  // Each line is typed once the prompt asks for it, as a user would.
  int prompts = 0;
  auto enter = [&](const std::string& keys) {
    ASSERT_TRUE(prompt.wait_for("eval> ", ++prompts)) << prompt.output();
    ASSERT_TRUE(prompt.wait_for_line_editor()) << prompt.output();
    prompt.type(keys);
  };
  enter("1+2\r");
  ASSERT_TRUE(prompt.wait_for("\n3\r\n")) << prompt.output();
  // Up recalls the line; Enter evaluates it again.
  enter(kUp + "\r");
  ASSERT_TRUE(prompt.wait_for("\n3\r\n", 2)) << prompt.output();
  // The cursor moves within the line: "2*5", two steps left, "1": 21*5.
  enter("2*5" + kLeft + kLeft + "1\r");
  ASSERT_TRUE(prompt.wait_for("\n105\r\n")) << prompt.output();
  // Two steps back in the history reach the first line again.
  enter(kUp + kUp + "\r");
  ASSERT_TRUE(prompt.wait_for("\n3\r\n", 3)) << prompt.output();
  EXPECT_EQ(prompt.output().find("^["), std::string::npos) << prompt.output();

  ASSERT_TRUE(prompt.wait_for("eval> ", ++prompts)) << prompt.output();
  prompt.type("\x04");  // Ctrl-D: the end of input
  EXPECT_EQ(prompt.wait(), 0) << prompt.output();
}

TEST(PromptPty, CursesDisplayRefusesThePromptBeforeItStarts) {
  TempDir dir;
  std::string conf = dir.write("c.conf", "Display 'C'\nDisplay C {\n  Driver 'Curses'\n}\n");
  PtyProgram prompt({"-i", "-f", conf});
  ASSERT_TRUE(prompt.started());
  EXPECT_EQ(prompt.wait(), 1);
  EXPECT_NE(prompt.output().find("statorium: the prompt cannot share the terminal with the Curses display; use "
                                 "'-i -i' for the prompt without a display\r\n"),
            std::string::npos)
      << prompt.output();
  // The display never started: the terminal shows no frame and was not cleared.
  EXPECT_EQ(prompt.output().find("\x1b["), std::string::npos) << prompt.output();
}

}  // namespace
