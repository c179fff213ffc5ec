// Line editing and history for the expression prompt on a terminal, from
// libedit, loaded when the prompt first needs it. Built without libedit's
// headers, or without the library on the machine, editing is simply not
// available.
#pragma once

#include <cstdio>

// True when line editing can be had (built with it and the library loads).
bool prompt_edit_available();

// Runs the prompt on the terminal in/out with line editing and the history
// of this session (Up and Down recall earlier lines): prints "\neval> " at
// first and "eval> " afterwards, passes each non-empty line (in pieces of at
// most 1023 characters) to evaluate, and ends at the end of input (Ctrl-D)
// with a newline.
void prompt_edit_run(std::FILE* in, std::FILE* out, void (*evaluate)(std::FILE* out, const char* line));
