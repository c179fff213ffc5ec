// Curses: a character display inside the terminal, with a message window
// below it that takes over the program's log lines.
#pragma once

// The log function's terminal hook: shows one formatted log line in the
// message window (carriage returns and line feeds in it become '_') and
// returns 1, or returns 0 when there is no message window (none fits, or the
// screen has not started or has ended), so the line goes to the terminal.
int curses_message(char* line);
