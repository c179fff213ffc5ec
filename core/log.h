// Log output: one function carries every message, filtered by level.
//
// Levels: 0 error, 1 information, 2 debug. A line is emitted when its level
// is at most verbose_level. It goes to the terminal while the program has one
// (stderr for errors, stdout otherwise) and to the system log unless the
// program runs in the foreground. Lines are cut to 255 characters.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#define STATORIUM_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

void log_write(int level, const char* format, ...) STATORIUM_PRINTF(2, 3);

#define log_error(...) log_write(0, __VA_ARGS__)
#define log_info(...) log_write(1, __VA_ARGS__)
#define log_debug(...) log_write(2, __VA_ARGS__)

// Every line is shown as the terminal display shows text: line breaks
// become '_'; other control characters, C1 controls and bytes that are no
// valid UTF-8 become '?', so
// data in a message (a name read from a file) cannot drive the terminal.
// These do the same for other text: in place, returning the new length.
std::size_t log_make_printable(char* text, std::size_t length);
void log_make_printable(std::string& text);

// A line that comes again within a minute of its first occurrence, or of
// its last summary, is counted instead of written; after that minute one
// line "last message repeated N times" (followed by ": " and the line when
// other lines came in between) reports the count. Besides, each source writes
// at most a number of lines a minute and says how many it left out
// (core/log_fold.h).
// log_flush_repeats writes the summaries still owed (also run at exit, once
// a line was folded); log_forget_repeats forgets every line seen.
// log_set_folding turns the folding off and on again (on at start): tests
// that count a module's own lines see each of them.
void log_flush_repeats();
void log_forget_repeats();
void log_set_folding(bool on);

// While silenced (calls nest), lines are dropped and counted instead of
// written: used while a secret value is evaluated, whose text the
// evaluator's messages would otherwise show. log_silence_end returns the
// number of lines dropped since the matching begin.
void log_silence_begin();
int log_silence_end();

// Lines written by the calling thread while it has a capture go into the
// capture instead (level and text, before the level filter): a helper
// thread must not write to a display's terminal or the streams the main
// loop uses; the main loop writes its lines later with log_replay.
struct LogLine {
  int level;
  std::string text;
};
void log_capture_thread(std::vector<LogLine>* lines);  // nullptr ends it
void log_replay(const std::vector<LogLine>& lines);

// A display that shows log lines itself (the terminal display) installs this
// hook. It receives the formatted line (which it may modify) and returns 1 when
// it has shown the line, 0 when the line should go to the terminal stream.
using LogTerminalHook = int (*)(char* line);
void log_set_terminal_hook(LogTerminalHook hook);

// While a daemon starts, its terminal lines go to the process that waits for
// it (program/start_report.h) through this hook; it returns 1 when it took the
// line. nullptr removes it.
using LogRelay = int (*)(int level, const char* line);
void log_set_relay(LogRelay relay);

// The number of error lines (level 0) logged so far: callers compare it
// before and after a step to learn whether the step reported an error.
unsigned log_error_count();

// Marks the next line as a follow-up of the error before it (where the
// setting came from, how to fix it): it does not count as a problem of its own.
void log_follow_up();
// The number of error lines logged so far that were no follow-ups: the
// problems that the configuration check reports.
unsigned log_problem_count();
// Counts the problems logged since log_problem_count returned count as one
// (the several lines the evaluator may write about one expression).
void log_one_problem_since(unsigned count);
