// Workers and their commands: nothing a worker started outlives its end,
// whatever state the worker is in when the program ends it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/thread.h"
#include "tests/unit/log_capture.h"

namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The state letter of a process ('R', 'S', 'T', 'Z'...), or 0 when gone.
char process_state(pid_t pid) {
  std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

bool alive(pid_t pid) {
  char state = process_state(pid);
  return state != 0 && state != 'Z';
}

// A living process whose arguments contain text, or 0.
pid_t find_process(const std::string& text) {
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    pid_t pid = static_cast<pid_t>(std::atoi(e.path().filename().c_str()));
    if (pid <= 0 || !alive(pid)) continue;
    std::string args = read_text(e.path().string() + "/cmdline");
    for (char& c : args) c = c == '\0' ? ' ' : c;
    if (args.find(text) != std::string::npos) return pid;
  }
  return 0;
}

template <typename Check>
bool wait_for(Check check) {
  for (int i = 0; i < 400; ++i) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The work of the worker: a command whose shell starts a process of its
// own, read until its output ends.
void run_command(void* data) {
  int fd = -1;
  pid_t command = thread_spawn_command(static_cast<const char*>(data), &fd);
  char buffer[64];
  while (command > 0 && read(fd, buffer, sizeof buffer) > 0) {
  }
  thread_end_command(command, true);
}

TEST(ThreadTest, EndingAWorkerEndsItsCommandInEveryState) {
  struct Case {
    const char* name;
    int signal;  // sent to the worker before it is ended; 0 for none
    char state;  // the worker's state it brings
  };
  // A killed worker never ends its command: the program must.
  const Case cases[] = {{"running", 0, 0}, {"stopped", SIGSTOP, 'T'}, {"killed", SIGKILL, 'Z'}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const std::string mark = "sleep 3" + std::to_string(getpid()) + std::to_string(n++);
    std::string command = mark + "; echo done";
    pid_t worker = thread_create("test worker", run_command, command.data());
    ASSERT_GT(worker, 0);
    pid_t grandchild = 0;
    ASSERT_TRUE(wait_for([&] { return (grandchild = find_process(mark)) > 0; }));
    if (c.signal != 0) {
      kill(worker, c.signal);
      ASSERT_TRUE(wait_for([&] { return process_state(worker) == c.state; }));
    }
    thread_destroy(worker);
    EXPECT_FALSE(alive(worker));
    EXPECT_TRUE(wait_for([&] { return !alive(grandchild); }));
    if (alive(grandchild)) kill(grandchild, SIGKILL);
  }
}

// The argument area a worker writes its name into, and the pipe it reports
// what the area then holds on.
char name_area[13];  // room for "statorium -F" and its end
int name_pipe[2];

void report_name_area(void*) {
  ssize_t written = write(name_pipe[1], name_area, sizeof name_area);
  (void)written;
}

TEST(ThreadTest, WorkerWritesItsNameIntoTheAreaItWasGiven) {
  struct Case {
    const char* name;
    std::string area;  // all of it, after the worker's start
  };
  const Case cases[] = {
      {"exec", std::string("exec\0\0\0\0\0\0\0\0", 12)},  // padded with zero bytes
      {"a name longer than the area", "a name longe"},  // cut to the area's length
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    std::memcpy(name_area, "statorium -F", sizeof name_area);
    char* argv[] = {name_area, nullptr};
    thread_set_name_area(1, argv);
    ASSERT_EQ(pipe(name_pipe), 0);
    pid_t worker = thread_create(c.name, report_name_area, nullptr);
    ASSERT_GT(worker, 0);
    char seen[sizeof name_area] = {};
    EXPECT_EQ(read(name_pipe[0], seen, sizeof seen), static_cast<ssize_t>(sizeof seen));
    EXPECT_EQ(std::string(seen, sizeof seen - 1), c.area);
    EXPECT_STREQ(name_area, "statorium -F");  // the forking process keeps its own
    thread_destroy(worker);
    close(name_pipe[0]);
    close(name_pipe[1]);
  }
  thread_set_name_area(0, nullptr);
}

}  // namespace
