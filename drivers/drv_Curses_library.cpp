/*
 * Binds the terminal library at run time: each function pointer in one static table is filled by
 * name from the shared object, and callers get that table's address only if every lookup
 * succeeded. The outcome of the first attempt, good or bad, is remembered and answers all later
 * calls.
 */
#include "drivers/drv_Curses_library.h"

#include <dlfcn.h>

#include "core/log.h"

namespace {

struct Loaded {
  bool tried = false;
  // Stays false after a partial load, when calls may hold some filled slots and some null ones.
  bool complete = false;
  CursesLibrary calls{};
};
Loaded loaded;

// Reads one call into slot; false (after logging its name) when missing.
template <typename T>
bool find(void* library, T& slot, const char* name, const char* driver_name) {
  // T is deduced from the slot, so the cast follows the table's declaration; dlsym itself checks
  // no signature.
  slot = reinterpret_cast<T>(dlsym(library, name));
  if (slot == nullptr) log_error("%s: %s has no call %s", driver_name, STATORIUM_NCURSES_SONAME, name);
  return slot != nullptr;
}

bool load(const char* driver_name) {
  // Kept open for the rest of the process: the atexit handler that restores
  // the terminal still calls into it.
  void* library = dlopen(STATORIUM_NCURSES_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    log_error("%s: cannot load the terminal library: %s", driver_name, dlerror());
    return false;
  }
  CursesLibrary& c = loaded.calls;
  // The && chain stops at the first missing name, so one failure logs one line and leaves the
  // later slots null.
  return find(library, c.initscr, "initscr", driver_name) && find(library, c.endwin, "endwin", driver_name) &&
         find(library, c.noecho, "noecho", driver_name) && find(library, c.newwin, "newwin", driver_name) &&
         find(library, c.delwin, "delwin", driver_name) && find(library, c.keypad, "keypad", driver_name) &&
         find(library, c.nodelay, "nodelay", driver_name) && find(library, c.wborder, "wborder", driver_name) &&
         find(library, c.wnoutrefresh, "wnoutrefresh", driver_name) &&
         find(library, c.doupdate, "doupdate", driver_name) && find(library, c.werase, "werase", driver_name) &&
         find(library, c.wrefresh, "wrefresh", driver_name) && find(library, c.waddnstr, "waddnstr", driver_name) &&
         find(library, c.wmove, "wmove", driver_name) && find(library, c.wgetch, "wgetch", driver_name) &&
         find(library, c.wclrtoeol, "wclrtoeol", driver_name) && find(library, c.wresize, "wresize", driver_name) &&
         find(library, c.resizeterm, "resizeterm", driver_name) && find(library, c.max_x, "getmaxx", driver_name) &&
         find(library, c.max_y, "getmaxy", driver_name);
}

}  // namespace

const CursesLibrary* curses_library_load(const char* driver_name) {
  if (!loaded.tried) {
    // Set before the outcome is known, so a failed load is neither repeated nor logged again.
    loaded.tried = true;
    loaded.complete = load(driver_name);
  }
  return loaded.complete ? &loaded.calls : nullptr;
}
