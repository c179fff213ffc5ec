#include "core/log.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/clock.h"
#include "core/flags.h"
#include "core/log_fold.h"

namespace {

constexpr int kLineSize = 256;

bool syslog_open = false;
LogTerminalHook terminal_hook = nullptr;
LogRelay relay_hook = nullptr;
unsigned error_lines = 0;
unsigned problem_lines = 0;   // error lines that were not follow-ups
bool next_is_follow_up = false;
thread_local std::vector<LogLine>* thread_capture = nullptr;
int silence_depth = 0;
int silenced_lines = 0;
bool flush_at_exit = false;
bool folding = true;

int syslog_priority(int level) {
  if (level <= 0) return LOG_ERR;
  return level == 1 ? LOG_INFO : LOG_DEBUG;
}

void to_terminal(int level, char* line) {
  if (terminal_hook != nullptr && terminal_hook(line)) return;
  std::FILE* stream = level <= 0 ? stderr : stdout;
  std::fprintf(stream, "%s\n", line);
  std::fflush(stream);  // a log redirected to a file shows each line at once
}

// Sends a line that passed the filter and the folding to its destinations.
void deliver(int level, const char* text) {
  char line[kLineSize];
  std::snprintf(line, sizeof line, "%s", text);
  if (relay_hook != nullptr && relay_hook(level, line)) {
    // relayed to the terminal of the process that waits for the daemon
  } else if (running_background == 0) {
    to_terminal(level, line);
  }
  if (foreground) return;

  if (!syslog_open) {
    openlog("Statorium", LOG_PID, LOG_USER);
    syslog_open = true;
  }
  syslog(syslog_priority(level), "%s", line);
}

}  // namespace

void log_flush_repeats() { log_fold_flush(deliver); }

void log_forget_repeats() { log_fold_reset(); }

void log_set_folding(bool on) {
  if (!on) log_fold_flush(deliver);
  folding = on;
}

void log_set_terminal_hook(LogTerminalHook hook) { terminal_hook = hook; }

void log_set_relay(LogRelay relay) { relay_hook = relay; }

unsigned log_error_count() { return error_lines; }

void log_follow_up() { next_is_follow_up = true; }

unsigned log_problem_count() { return problem_lines; }

void log_one_problem_since(unsigned count) {
  if (problem_lines > count + 1) problem_lines = count + 1;
}

void log_silence_begin() {
  if (silence_depth++ == 0) silenced_lines = 0;
}

int log_silence_end() {
  if (silence_depth > 0) --silence_depth;
  return silenced_lines;
}

void log_capture_thread(std::vector<LogLine>* lines) { thread_capture = lines; }

void log_replay(const std::vector<LogLine>& lines) {
  for (const LogLine& line : lines) log_write(line.level, "%s", line.text.c_str());
}

void log_write(int level, const char* format, ...) {
  if (thread_capture != nullptr) {
    char text[kLineSize];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    thread_capture->push_back(LogLine{level, text});
    return;
  }
  if (silence_depth > 0) {
    ++silenced_lines;
    return;
  }
  bool follow_up = next_is_follow_up;
  next_is_follow_up = false;
  if (level > verbose_level) return;
  if (level <= 0) {
    ++error_lines;
    if (!follow_up) ++problem_lines;
  }

  char line[kLineSize];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);

  if (folding && !log_fold_admit(level, line, clock_now_us(), deliver)) {
    // Counted as a repeat: its summary is due within a minute, or at exit.
    if (!flush_at_exit) flush_at_exit = std::atexit(log_flush_repeats) == 0;
    return;
  }
  deliver(level, line);
}
