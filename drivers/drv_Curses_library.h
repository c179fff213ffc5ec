// The terminal library calls of the Curses driver, loaded from the system's
// shared ncurses when the driver starts: a program that runs any other
// driver maps no terminal library at all, and the library's own updates
// reach the program.
#pragma once

// Last in the includer too: its macros (erase, refresh, timeout, ...) must
// not meet our headers.
#include <curses.h>

struct CursesLibrary {
  decltype(&::initscr) initscr;
  decltype(&::endwin) endwin;
  decltype(&::noecho) noecho;
  decltype(&::newwin) newwin;
  decltype(&::delwin) delwin;
  decltype(&::keypad) keypad;
  decltype(&::nodelay) nodelay;
  decltype(&::wborder) wborder;
  decltype(&::wnoutrefresh) wnoutrefresh;
  decltype(&::doupdate) doupdate;
  decltype(&::werase) werase;
  decltype(&::wrefresh) wrefresh;
  decltype(&::waddnstr) waddnstr;
  decltype(&::wmove) wmove;
  decltype(&::wgetch) wgetch;
  decltype(&::wclrtoeol) wclrtoeol;
  decltype(&::wresize) wresize;
  decltype(&::resizeterm) resizeterm;
  int (*max_x)(const WINDOW*);  // getmaxx, a macro in the header
  int (*max_y)(const WINDOW*);  // getmaxy
};

// The library's calls, loaded on the first call and kept for the rest of the
// process; null when the library or one of its calls is missing, after
// logging which (lines begin with driver_name).
const CursesLibrary* curses_library_load(const char* driver_name);
