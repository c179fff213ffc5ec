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

struct LogState {
  bool syslog_open = false;               // openlog has run in this process
  LogTerminalHook terminal_hook = nullptr;  // the terminal display's message window
  LogRelay relay_hook = nullptr;          // the channel to the process waiting for the daemon
  unsigned error_lines = 0;               // level-0 lines so far
  unsigned problem_lines = 0;             // error lines that were not follow-ups
  bool next_is_follow_up = false;         // set by log_follow_up for the next line
  int silence_depth = 0;                  // nested log_silence_begin calls
  int silenced_lines = 0;                 // lines dropped since the outermost begin
  bool flush_at_exit = false;             // the atexit summary of folded lines is installed
  bool folding = true;                    // repeated lines are folded
};
LogState state;
// A helper thread's lines go here instead (each thread its own).
thread_local std::vector<LogLine>* thread_capture = nullptr;

// The length of the valid UTF-8 sequence at text (a printable character at
// or above U+00A0), or 0.
int printable_sequence(const unsigned char* text) {
  unsigned char c = text[0];
  int length = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
  if (c >= 0xf5) length = 0;
  if (length == 0) return 0;
  unsigned code = c & (0x7f >> length);
  for (int i = 1; i < length; ++i) {
    if ((text[i] & 0xc0) != 0x80) return 0;  // also ends at the terminator
    code = (code << 6) | (text[i] & 0x3f);
  }
  static const unsigned kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return code >= 0xa0 ? length : 0;  // C1 controls act on terminals too
}

int syslog_priority(int level) {
  if (level <= 0) return LOG_ERR;
  return level == 1 ? LOG_INFO : LOG_DEBUG;
}

void to_terminal(int level, char* line) {
  if (state.terminal_hook != nullptr && state.terminal_hook(line)) return;
  std::FILE* stream = level <= 0 ? stderr : stdout;
  std::fprintf(stream, "%s\n", line);
  std::fflush(stream);  // a log redirected to a file shows each line at once
}

// Sends a line that passed the filter and the folding to its destinations.
void deliver(int level, const char* text) {
  char line[kLineSize];
  std::snprintf(line, sizeof line, "%s", text);
  if (state.relay_hook != nullptr && state.relay_hook(level, line)) {
    // relayed to the terminal of the process that waits for the daemon
  } else if (running_background == 0) {
    to_terminal(level, line);
  }
  if (foreground) return;

  if (!state.syslog_open) {
    openlog("Statorium", LOG_PID, LOG_USER);
    state.syslog_open = true;
  }
  syslog(syslog_priority(level), "%s", line);
}

}  // namespace

void log_flush_repeats() { log_fold_flush(deliver); }

void log_forget_repeats() { log_fold_reset(); }

void log_set_folding(bool on) {
  if (!on) log_fold_flush(deliver);
  state.folding = on;
}

void log_set_terminal_hook(LogTerminalHook hook) { state.terminal_hook = hook; }

void log_set_relay(LogRelay relay) { state.relay_hook = relay; }

unsigned log_error_count() { return state.error_lines; }

void log_follow_up() { state.next_is_follow_up = true; }

unsigned log_problem_count() { return state.problem_lines; }

void log_one_problem_since(unsigned count) {
  if (state.problem_lines > count + 1) state.problem_lines = count + 1;
}

void log_silence_begin() {
  if (state.silence_depth++ == 0) state.silenced_lines = 0;
}

int log_silence_end() {
  if (state.silence_depth > 0) --state.silence_depth;
  return state.silenced_lines;
}

void log_capture_thread(std::vector<LogLine>* lines) { thread_capture = lines; }

void log_replay(const std::vector<LogLine>& lines) {
  // Passes the text as an argument, so a percent sign in it is not taken for a conversion; the
  // level filter and error count apply now.
  for (const LogLine& line : lines) log_write(line.level, "%s", line.text.c_str());
}

std::size_t log_make_printable(char* text, std::size_t length) {
  std::size_t out = 0;
  for (std::size_t in = 0; in < length;) {
    unsigned char c = static_cast<unsigned char>(text[in]);
    if (c >= 0x20 && c < 0x7f) {
      text[out++] = text[in++];
      continue;
    }
    int sequence = c >= 0x80 && length - in >= 2 ? printable_sequence(reinterpret_cast<unsigned char*>(text + in)) : 0;
    if (sequence > 0 && static_cast<std::size_t>(sequence) <= length - in) {
      for (int i = 0; i < sequence; ++i) text[out++] = text[in++];
      continue;
    }
    // A line break, as the terminal display shows one; a control character,
    // an invalid byte, or a C1 control (two bytes, one mark).
    text[out++] = c == '\n' || c == '\r' ? '_' : '?';
    in += c >= 0xc2 && c < 0xe0 && length - in >= 2 && (static_cast<unsigned char>(text[in + 1]) & 0xc0) == 0x80 ? 2 : 1;
  }
  if (out < length) text[out] = '\0';
  return out;
}

void log_make_printable(std::string& text) { text.resize(log_make_printable(text.data(), text.size())); }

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
  if (state.silence_depth > 0) {
    ++state.silenced_lines;
    return;
  }
  bool follow_up = state.next_is_follow_up;
  state.next_is_follow_up = false;
  if (level > verbose_level) return;
  if (level <= 0) {
    ++state.error_lines;
    if (!follow_up) ++state.problem_lines;
  }

  char line[kLineSize];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  log_make_printable(line, std::strlen(line));

  if (state.folding && !log_fold_admit(level, line, clock_now_us(), deliver)) {
    // Counted as a repeat: its summary is due within a minute, or at exit.
    if (!state.flush_at_exit) state.flush_at_exit = std::atexit(log_flush_repeats) == 0;
    return;
  }
  deliver(level, line);
}
