// Folding of repeated log lines: a line that comes again within a minute of
// its first occurrence (or of its last summary) is counted instead of
// written; once its minute is over, one summary line stands for the count.
// A flood thus costs one line a minute however fast it repeats, and lines
// that alternate are folded each on their own.
#pragma once

#include <cstdint>

// Writes a line (level and text) to the log's destinations.
using FoldWriter = void (*)(int level, const char* line);

// Decides on a line at now_us: writes the summaries that are due through
// write, and returns true when the line itself is to be written, false when
// it was counted as a repeat.
bool log_fold_admit(int level, const char* line, int64_t now_us, FoldWriter write);

// Writes the summary of every line with repeats not yet reported.
void log_fold_flush(FoldWriter write);

// Forgets every line seen so far.
void log_fold_reset();
