// The daemon: PID file, a second instance, signals, restarts and workers.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>

#include "background.h"
#include "picture_beats.h"

namespace {

// A layout that keeps running: a clock, and optionally a command's output.
std::string daemon_config(const std::string& layout_value, bool with_exec) {
  std::string exec_widget =
      with_exec ? "Widget Cmd {\n  class 'Text'\n  expression exec('echo 42', 100)\n  width 4\n  update 100\n}\n" : "";
  std::string exec_place = with_exec ? "    Col10 'Cmd'\n" : "";
  return "Display 'N'\nLayout " + layout_value +
         "\n"
         "Display N {\n  Driver 'NULL'\n}\n"
         "Widget Clock {\n  class 'Text'\n  expression time()\n  width 8\n  update 100\n}\n" +
         exec_widget + "Layout Real {\n  Row1 {\n    Col1 'Clock'\n" + exec_place + "  }\n}\n";
}

// Living processes with arg among their arguments.
std::vector<pid_t> processes_with_argument(const std::string& arg) {
  std::vector<pid_t> found;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    pid_t pid = static_cast<pid_t>(std::atoi(e.path().filename().c_str()));
    if (pid <= 0 || !process_alive(pid)) continue;
    std::string cmdline = read_file(e.path().string() + "/cmdline");
    if (cmdline.find(arg) != std::string::npos) found.push_back(pid);
  }
  return found;
}

pid_t read_pid(const std::string& file) {
  std::string text = read_file(file);
  return text.empty() ? -1 : static_cast<pid_t>(std::atoi(text.c_str()));
}

// Starts a daemon and returns its process number from the PID file.
pid_t start_daemon(const std::vector<std::string>& args) {
  ProgramRun starter = run_program(args);
  EXPECT_EQ(starter.status, 0) << starter.err;
  return starter.status == 0 ? 0 : -1;
}

struct Daemon {
  TempDir dir;
  std::string conf, pidfile;
  std::vector<std::string> args;

  explicit Daemon(bool with_exec = false, const std::string& layout = "'Real'",
                  const std::vector<std::string>& extra = {}) {
    conf = dir.write("d.conf", daemon_config(layout, with_exec));
    pidfile = dir.path() + "/d.pid";
    args = extra;
    for (const std::string& a : {std::string("-f"), conf, std::string("-p"), pidfile}) args.push_back(a);
  }
  ~Daemon() {
    pid_t pid = read_pid(pidfile);
    if (pid > 0 && process_alive(pid)) {
      kill(pid, SIGTERM);
      wait_until([&] { return !process_alive(pid); });
    }
  }
  pid_t start() {
    start_daemon(args);
    return running_daemon(-1);
  }
  // Waits for a daemon other than previous to be in its main loop.
  pid_t running_daemon(pid_t previous) {
    pid_t pid = -1;
    bool up = wait_until([&] {
      pid = read_pid(pidfile);
      return pid > 0 && pid != previous && process_alive(pid) && catches_signal(pid, SIGHUP);
    });
    return up ? pid : -1;
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST(Daemon, PidFileLifecycle) {
  Daemon d;
  pid_t pid = d.start();
  ASSERT_GT(pid, 0);
  EXPECT_EQ(read_file(d.pidfile), std::to_string(pid) + "\n");
  struct stat st;
  ASSERT_EQ(stat(d.pidfile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(d.files(), (std::vector<std::string>{"d.conf", "d.pid"}));  // no temporary file left

  kill(pid, SIGTERM);
  EXPECT_TRUE(wait_until([&] { return !process_alive(pid); }));
  EXPECT_FALSE(std::filesystem::exists(d.pidfile));
}

TEST(Daemon, StalePidFileIsReplaced) {
  Daemon d;
  pid_t gone = 4194000;
  while (kill(gone, 0) == 0 || errno != ESRCH) --gone;
  d.dir.write("d.pid", std::to_string(gone) + "\n", 0644);
  pid_t pid = d.start();
  ASSERT_GT(pid, 0);
  EXPECT_NE(pid, gone);
  EXPECT_EQ(d.files(), (std::vector<std::string>{"d.conf", "d.pid"}));
}

TEST(Daemon, ForegroundMakesNoPidFile) {
  Daemon d;
  std::vector<std::string> args = d.args;
  args.insert(args.begin(), "-F");
  Background run(args, d.dir.path());
  // In its main loop a daemon has written its PID file long before.
  ASSERT_TRUE(wait_until([&] { return catches_signal(run.pid(), SIGTERM); })) << run.err();
  EXPECT_FALSE(std::filesystem::exists(d.pidfile));
  run.signal(SIGTERM);
  EXPECT_EQ(run.wait(), 0);
}

// Receives what the daemons send to the system log, where no system logger
// runs on this machine; skipped where one does.
class SyslogListener {
 public:
  SyslogListener() {
    if (access("/dev/log", F_OK) == 0) return;
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, "/dev/log");
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~SyslogListener() {
    if (fd_ >= 0) {
      close(fd_);
      unlink("/dev/log");
    }
  }
  bool active() const { return fd_ >= 0; }
  // Waits until a message containing text arrives.
  bool received(const std::string& text, int timeout_ms = 5000) {
    return wait_until(
        [&] {
          char buffer[1024];
          ssize_t n;
          while ((n = recv(fd_, buffer, sizeof buffer - 1, MSG_DONTWAIT)) > 0) {
            messages_.append(buffer, static_cast<std::size_t>(n)).append("\n");
          }
          return messages_.find(text) != std::string::npos;
        },
        timeout_ms);
  }
  const std::string& messages() const { return messages_; }

 private:
  int fd_ = -1;
  std::string messages_;
};

TEST(Daemon, SecondInstanceRefusesToRun) {
  SyslogListener syslog;
  Daemon d;
  pid_t pid = d.start();
  ASSERT_GT(pid, 0);
  ProgramRun second = run_program(d.args);
  // The command waits for its daemon, which gives up: the reason reaches the
  // terminal and the exit status, and the system log as well.
  std::string expected = "statorium already running as process " + std::to_string(pid);
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err, expected + "\n");
  if (syslog.active()) {
    EXPECT_TRUE(syslog.received(expected)) << syslog.messages();
    EXPECT_NE(syslog.messages().find("Statorium["), std::string::npos);
  } else {
    std::printf("a system logger runs here: the system log lines are not checked\n");
  }
  EXPECT_EQ(read_pid(d.pidfile), pid);
  EXPECT_TRUE(process_alive(pid));
  EXPECT_EQ(d.files(), (std::vector<std::string>{"d.conf", "d.pid"}));
}

TEST(Daemon, FailedStartsReachTheTerminal) {
  struct Case {
    const char* name;
    std::string display;  // the display section's Driver line
    std::string layout;   // the value of Layout
    std::string pidfile;  // relative to the test directory; "" for d.pid
    std::string err;      // the start of what the command prints on stderr
  };
  const Case cases[] = {
      {"unknown driver", "  Driver 'Nonesuch'\n", "'Real'", "", "drv_init(Nonesuch) failed: no such driver\n"},
      // A title escape and a screen clear from the data reach the terminal
      // shown, not done.
      {"control characters", "  Driver 'No\x1b]0;t\x07ne\x1b[2J'\n", "'Real'", "",
       "drv_init(No?]0;t?ne?[2J) failed: no such driver\n"},
      {"unwritable PID file", "  Driver 'NULL'\n", "'Real'", "no/such/dir/d.pid", "mkstemp(DIR/no/such/dir/d.pid."},
      {"layout without timers", "  Driver 'NULL'\n", "'Void'", "",
       "huh? not one single timer to process? dazed and confused...\n"
       "statorium: layout 'Void' shows nothing: no section 'Layout Void { ... }' in "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string conf = dir.write("d.conf", "Display 'N'\nLayout " + c.layout + "\nDisplay N {\n" + c.display +
                                               "}\nLayout Real {\n}\n");
    std::string pidfile = dir.path() + "/" + (c.pidfile.empty() ? "d.pid" : c.pidfile);
    ProgramRun run = run_program({"-f", conf, "-p", pidfile});
    std::string expected = c.err;
    if (std::size_t at = expected.find("DIR"); at != std::string::npos) expected.replace(at, 3, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.substr(0, expected.size()), expected) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(pidfile));  // nothing is left running or behind
  }
}

TEST(Daemon, OrdinaryUserWithTheDefaultPidFileIsTold) {
  const char* setpriv = "/usr/bin/setpriv";
  if (geteuid() != 0 || access(setpriv, X_OK) != 0) GTEST_SKIP() << "needs root and setpriv to become another user";
  if (access("/var/run", W_OK) != 0) GTEST_SKIP() << "/var/run is not there";
  TempDir dir;
  chmod(dir.path().c_str(), 0711);
  std::string conf = dir.write("d.conf", daemon_config("'Real'", false));
  ASSERT_EQ(chown(conf.c_str(), 65534, 65534), 0);
  ProgramRun run = run_program({"--reuid=65534", "--regid=65534", "--clear-groups", STATORIUM_BINARY, "-f", conf},
                               "", 10, setpriv);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("mkstemp(/var/run/statorium.pid.", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(") failed: Permission denied\n"), std::string::npos) << run.err;
}

TEST(Daemon, StartReturnsOnceTheMainLoopRuns) {
  Daemon d;
  ProgramRun starter = run_program(d.args);
  EXPECT_EQ(starter.status, 0);
  EXPECT_EQ(starter.err, "");
  // No waiting: the daemon is in its main loop when the command returns.
  pid_t pid = read_pid(d.pidfile);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(process_alive(pid));
  EXPECT_TRUE(catches_signal(pid, SIGTERM));
}

TEST(Daemon, SighupRestartsWithTheSameOverrides) {
  // The file names a layout that does not exist; only the override makes the
  // daemon show the layout whose command starts a worker, so the restarted
  // daemon's own worker shows that it kept the override.
  Daemon d(true, "'Missing'", {"-c", "Layout='Real'"});
  pid_t first = d.start();
  ASSERT_GT(first, 0);
  kill(first, SIGHUP);
  pid_t second = d.running_daemon(first);
  ASSERT_GT(second, 0);
  EXPECT_TRUE(wait_until([&] { return children_of(second).size() == 1; })) << "the restart lost the override";
  EXPECT_TRUE(process_alive(second));
  EXPECT_FALSE(process_alive(first));
  EXPECT_EQ(read_pid(d.pidfile), second);
}

TEST(Daemon, TwentyRestartsWithAWorkerLeaveNothingBehind) {
  Daemon d(true);
  pid_t pid = d.start();
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(wait_until([&] { return children_of(pid).size() == 1; })) << "restart " << i;
    kill(pid, SIGHUP);
    pid = d.running_daemon(pid);
    ASSERT_GT(pid, 0) << "restart " << i;
  }
  ASSERT_TRUE(wait_until([&] { return children_of(pid).size() == 1; }));
  std::string worker = read_file("/proc/" + std::to_string(children_of(pid)[0]) + "/cmdline");
  EXPECT_EQ(worker.substr(0, 5), "exec-");
  EXPECT_EQ(ipc_objects_of({pid}), 3);  // the output's segment, the lock's and the worker's command record

  kill(pid, SIGTERM);
  EXPECT_TRUE(wait_until([&] { return !process_alive(pid); }));
  EXPECT_EQ(ipc_objects_of({pid}), 0);
}

// The PID file's process number as soon as it is written.
pid_t pid_when_written(const std::string& pidfile) {
  pid_t pid = -1;
  wait_until([&] { return (pid = read_pid(pidfile)) > 0; }, 5000);
  return pid;
}

// A restart forks anew, so the daemon that runs afterwards has another pid.
TEST(Daemon, SignalsRightAfterTheStartAreHandledNotFatal) {
  for (int sig : {SIGTERM, SIGHUP}) {
    Daemon d;
    start_daemon(d.args);
    pid_t pid = pid_when_written(d.pidfile);
    ASSERT_GT(pid, 0);
    kill(pid, sig);  // long before the main loop is ready
    if (sig == SIGHUP) {
      kill(pid, SIGHUP);  // and a second one at once
      pid = d.running_daemon(pid);
      ASSERT_GT(pid, 0) << "no daemon after the restart";
      kill(pid, SIGTERM);
    }
    EXPECT_TRUE(wait_until([&] { return !process_alive(pid); }));
    EXPECT_FALSE(std::filesystem::exists(d.pidfile)) << "signal " << sig;  // a clean end, not a kill
  }
}

TEST(Daemon, SighupsInQuickSuccessionRestartAgain) {
  Daemon d;
  pid_t pid = d.start();
  ASSERT_GT(pid, 0);
  kill(pid, SIGHUP);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  kill(pid, SIGHUP);
  pid = d.running_daemon(pid);
  ASSERT_GT(pid, 0);
  kill(pid, SIGTERM);
  EXPECT_TRUE(wait_until([&] { return !process_alive(pid); }));
  // Whatever the second signal started has ended too, with its PID file.
  EXPECT_TRUE(wait_until([&] { return processes_with_argument(d.conf).empty(); }));
  EXPECT_FALSE(std::filesystem::exists(d.pidfile));
}

TEST(Daemon, DanglingLinkAtThePidFileIsRefusedWithAMessage) {
  SyslogListener syslog;
  Daemon d;
  ASSERT_EQ(symlink((d.dir.path() + "/nowhere").c_str(), d.pidfile.c_str()), 0);
  ProgramRun starter = run_program(d.args, "", 5);
  EXPECT_EQ(starter.status, 1);  // the command waits for the daemon's start
  EXPECT_EQ(starter.err.rfind("cannot create PID file " + d.pidfile, 0), 0u) << starter.err;
  if (syslog.active()) {
    EXPECT_TRUE(syslog.received("cannot create PID file " + d.pidfile));
  }
  // The daemon gave up instead of spinning.
  EXPECT_TRUE(wait_until([&] { return processes_with_argument(d.conf).empty(); }));
  EXPECT_EQ(d.files(), (std::vector<std::string>{"d.conf", "d.pid"}));  // the link alone
}

// Started with its standard output and error closed and another descriptor
// open: the program's descriptor 1 is /dev/null, and the other is closed.
TEST(Daemon, StandardDescriptorsOpenAndInheritedOnesClosed) {
  Daemon d;
  std::string extra = d.dir.write("extra", "x");
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(extra.c_str(), O_RDONLY);
    dup2(fd, 7);
    close(1);
    close(2);
    std::vector<char*> argv{const_cast<char*>(STATORIUM_BINARY), const_cast<char*>("-F")};
    for (std::string& a : d.args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(STATORIUM_BINARY, argv.data());
    _exit(127);
  }
  ASSERT_TRUE(wait_until([&] { return catches_signal(pid, SIGTERM); }));
  auto target = [pid](int fd) {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error).string();
  };
  EXPECT_EQ(target(1), "/dev/null");
  EXPECT_EQ(target(2), "/dev/null");
  EXPECT_EQ(target(7), "");
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// In the foreground, where the refusal reaches standard error: the test
// waits for it, not for a time. The worker of the layout's command shows
// whether the program restarted (a new image starts a new worker).
TEST(Daemon, ReloadOfABrokenFileKeepsTheDaemon) {
  Daemon d(true);
  Background run({"-F", "-f", d.conf}, d.dir.path());
  ASSERT_TRUE(wait_until([&] { return catches_signal(run.pid(), SIGHUP) && children_of(run.pid()).size() == 1; }));
  const pid_t worker = children_of(run.pid())[0];
  std::string good = read_file(d.conf);
  d.dir.write("d.conf", good.substr(0, good.rfind('}')));  // the last brace lost
  run.signal(SIGHUP);
  ASSERT_TRUE(wait_until([&] { return run.err().find("statorium: reload refused") != std::string::npos; }))
      << run.err();
  EXPECT_TRUE(catches_signal(run.pid(), SIGHUP));  // still in its main loop, reloadable
  EXPECT_TRUE(wait_until([&] { return children_of(run.pid()) == std::vector<pid_t>{worker}; }))
      << "the check's process is gone, the worker is the one from before";

  d.dir.write("d.conf", good);
  run.signal(SIGHUP);
  EXPECT_TRUE(wait_until([&] {
    std::vector<pid_t> children = children_of(run.pid());
    return catches_signal(run.pid(), SIGHUP) && children.size() == 1 && children[0] != worker;
  })) << "the mended file restarts the program";
  run.signal(SIGTERM);
  EXPECT_EQ(run.wait(), 0) << run.err();
}

TEST(Daemon, StopRightAfterAReloadIsNeverLost) {
  // The stop comes while the reload checks, while the program shuts down for
  // the restart, or while the new image starts: each time it ends the
  // program.
  Daemon d;
  for (int delay_ms : {0, 5, 20, 60}) {
    SCOPED_TRACE(delay_ms);
    Background run({"-F", "-f", d.conf}, d.dir.path());
    ASSERT_TRUE(wait_until([&] { return catches_signal(run.pid(), SIGHUP); }));
    run.signal(SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(10000), 0) << run.err();
  }
}

TEST(Daemon, RelativeNamesStillRestart) {
  // Program, configuration and PID file all named relative to the starting
  // directory; the daemon works in "/" and a SIGHUP re-executes from there.
  Daemon d;
  std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(d.dir.path());
  std::string program = std::filesystem::relative(STATORIUM_BINARY, d.dir.path()).string();
  ProgramRun starter = run_program({"-v", "-f", "d.conf", "-pd.pid"}, "", 10, program);
  std::filesystem::current_path(here);
  EXPECT_EQ(starter.status, 0) << starter.err;
  EXPECT_EQ(starter.out.find("invoked without full path"), std::string::npos) << starter.out;

  pid_t first = d.running_daemon(-1);
  ASSERT_GT(first, 0);
  kill(first, SIGHUP);
  pid_t second = d.running_daemon(first);
  EXPECT_GT(second, 0) << "the restarted daemon did not find its configuration";
  std::string cmdline = read_file("/proc/" + std::to_string(second) + "/cmdline");
  EXPECT_NE(cmdline.find(d.conf), std::string::npos) << cmdline;
  EXPECT_NE(cmdline.find("-p" + d.pidfile), std::string::npos) << cmdline;
}

// Replaces the file as an editor's save does: a new file renamed over it.
void save_atomically(const TempDir& dir, const std::string& name, const std::string& text) {
  std::string saved = dir.write(name + ".new", text);
  std::rename(saved.c_str(), (dir.path() + "/" + name).c_str());
}

// The file alternates between good and broken while SIGHUPs come: whatever
// a check passed is what the restart loads, so the program never ends on a
// broken file, and the last good file is loaded in the end.
TEST(Daemon, ReloadRaceWithAFileThatAlternatesNeverLoadsTheBrokenOne) {
  Daemon d;
  std::string good = read_file(d.conf), broken = good + "}\n";
  Background run({"-F", "-v", "-v", "-f", d.conf}, d.dir.path());
  ASSERT_TRUE(wait_until([&] { return catches_signal(run.pid(), SIGHUP); }));
  auto restarts = [&run] {
    std::string out = run.out();
    int n = 0;
    for (std::size_t at = out.find("restarting..."); at != std::string::npos; at = out.find("restarting...", at + 1)) ++n;
    return n;
  };
  for (int i = 0; i < 40; ++i) {
    save_atomically(d.dir, "d.conf", i % 2 == 0 ? broken : good);
    run.signal(SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(i % 7 * 5));
    save_atomically(d.dir, "d.conf", i % 2 == 0 ? good : broken);
    ASSERT_TRUE(process_alive(run.pid())) << "round " << i << ": " << run.err();
  }
  save_atomically(d.dir, "d.conf", good + "# the last one\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the checks still running end
  int before = restarts();
  run.signal(SIGHUP);
  ASSERT_TRUE(wait_until([&] { return restarts() > before; }, 10000)) << run.err();
  ASSERT_TRUE(wait_until([&] { return catches_signal(run.pid(), SIGHUP); }));
  run.signal(SIGTERM);
  EXPECT_EQ(run.wait(10000), 0) << run.err();
  // The broken file's brace was only ever met by a check, never by a start.
  std::string err = run.err();
  EXPECT_EQ(err.find("\nerror in config file"), std::string::npos) << err;
  EXPECT_NE(err.rfind("error in config file", 0), 0u) << err;
}

// A check that takes its time (a stand-in program that waits before it
// checks) runs beside the display: the heartbeat keeps its rate meanwhile.
TEST(Daemon, TheDisplayKeepsItsRateWhileAReloadIsChecked) {
  TempDir dir;
  std::string conf = dir.write("h.conf", "Display 'N'\nLayout 'L'\nDisplay N {\n  Driver 'NULL'\n  Size '20x2'\n}\n" +
                                             beat_widget(100) + "Layout L {\n  Row1.Col1 'Beat'\n}\n");
  std::string slow = dir.write("slow", "#!/bin/sh\n[ \"$1\" = -t ] && sleep 3\nexec " STATORIUM_BINARY " \"$@\"\n", 0700);
  PictureBeats beats(dir.path(), "beat.png");
  ASSERT_TRUE(beats.active());
  Background run({"-F", "-o", dir.path() + "/beat.png", "-f", conf}, dir.path(), slow);
  ASSERT_TRUE(wait_until([&] { return catches_signal(run.pid(), SIGHUP); }));
  double before = beats.rate(1000);
  run.signal(SIGHUP);
  double during = beats.rate(2000);
  std::printf("heartbeat before the reload: %.1f/s, during its 3 s check: %.1f/s\n", before, during);
  EXPECT_GE(during, 5.0);  // a check that stops the display shows none
  run.signal(SIGTERM);
  EXPECT_EQ(run.wait(10000), 0) << run.err();
}

// What a restart hands over cannot be given from outside: neither the old
// variable nor a descriptor of anyone else's make a first start with its
// display missing succeed.
TEST(Daemon, AHandOverFromOutsideSkipsNoCheck) {
  TempDir dir;
  std::string conf = dir.write("cf.conf", "Display 'CF'\nLayout 'L'\nDisplay CF {\n  Driver 'Crystalfontz'\n  Model '635'\n"
                                          "  Port '" + dir.path() + "/missing'\n}\nLayout L {\n  Row1.Col1 'T'\n}\n"
                                          "Widget T {\n  class 'Text'\n  expression 'x'\n  width 1\n}\n");
  std::string forged = dir.write("forged", "statorium hand-over\nconfig-file " + std::to_string(conf.size()) + "\n" +
                                               conf + "\nconfig 0\n\nseen 22\nDisplay:CF/Crystalfontz\n");
  int fd = open(forged.c_str(), O_RDONLY);  // inherited by the program
  ASSERT_GE(fd, 3);
  setenv("STATORIUM_DISPLAY_SEEN", "Display:CF/Crystalfontz", 1);
  setenv("STATORIUM_HANDOVER", std::to_string(fd).c_str(), 1);
  ProgramRun run = run_program({"-F", "-q", "-f", conf}, "", 10);
  unsetenv("STATORIUM_DISPLAY_SEEN");
  unsetenv("STATORIUM_HANDOVER");
  close(fd);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find(dir.path() + "/missing"), std::string::npos) << run.err;
}

}  // namespace
