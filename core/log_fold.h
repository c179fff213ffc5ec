// Folding of repeated log lines: a line that comes again within a minute of
// its first occurrence (or of its last summary) is counted instead of
// written; once its minute is over, one summary line stands for the count.
// A flood thus costs one line a minute however fast it repeats, and lines
// that alternate are folded each on their own (64 distinct lines at a time).
//
// Lines that differ each time, or more distinct lines than that, are held by
// a second rule: each source (the module word before a line's first colon,
// "Evaluator" or "drv_generic_serial"; lines without one share a source)
// writes at most kSourceLinesPerMinute lines a minute. The lines beyond are
// dropped, and once the minute is over one line says how many:
// "log: N more lines of 'SOURCE' in a minute were left out (at most 60 a
// minute)". Summaries of folded lines are never dropped.
#pragma once

#include <cstdint>

constexpr int kSourceLinesPerMinute = 60;

// Writes a line (level and text) to the log's destinations.
using FoldWriter = void (*)(int level, const char* line);

// Decides on a line at now_us: writes the summaries that are due through
// write, and returns true when the line itself is to be written, false when
// it was counted as a repeat.
bool log_fold_admit(int level, const char* line, int64_t now_us, FoldWriter write);

// Writes the summary of every line with repeats, and of every source with
// dropped lines, not yet reported.
void log_fold_flush(FoldWriter write);

// Forgets every line seen so far.
void log_fold_reset();
