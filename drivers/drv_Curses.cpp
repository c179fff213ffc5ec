// Curses: a character display of DCOLS x DROWS cells in a framed window at
// the top-left corner of the terminal, and below it, when the terminal has
// room, a framed message window titled "Stderr:" that shows the log lines, so
// they do not scribble over the display. The arrow keys act as keypad keys.
// It runs only in the foreground: a daemon has no terminal.
//
// Terminal layout (rows from 0): display window at row 0 (DROWS + 2 rows,
// DCOLS + 2 columns), one empty row, message window from row DROWS + 3 to
// the bottom (at most 99 rows), present only when it gets more than 3 rows.
//
// Keys are read when the terminal has input (the main loop watches it), and
// the terminal is refreshed once per pass of timers, not once per change.
// A change of the terminal's size (SIGWINCH, noted through a pipe that the
// main loop watches) fits both windows again and redraws everything: the
// display is cut while the terminal is too small for it and whole again
// once it is large enough.
//
// Display section keys: "Size" (columns x rows, default "20x4").
#include "drivers/drv_Curses.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "core/cfg.h"
#include "core/clock.h"
#include "core/flags.h"
#include "core/format_bounded.h"
#include "core/log.h"
#include "core/loop_input.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/layers/keypad.h"
#include "drivers/generic/layers/text.h"
#include "drivers/generic/picture/preview.h"
#include "widgets/widget_keypad.h"

// Last: the terminal library's macros (erase, refresh, timeout, ...) must
// not meet our headers.
#include "drivers/drv_Curses_library.h"

namespace {

constexpr const char* kName = "Curses";
constexpr int kMaxMessageRows = 99;  // message window height, frame included
constexpr int kSplashSeconds = 3;

struct CursesState {
  WINDOW* display = nullptr;   // the framed display
  WINDOW* messages = nullptr;  // the "Stderr:" window, or null
  int erows = 0;               // message window height including its frame
  int terminal_cols = 0;       // the terminal's width
  std::deque<std::string> history;  // the lines shown, oldest first
  bool screen_active = false;  // between initscr and endwin
  bool exit_handler = false;   // the atexit safety net is installed
  bool input_watched = false;  // the main loop watches the terminal's input
  int resize_pipe[2] = {-1, -1};  // the size signal's note to the main loop (read end watched)
  struct sigaction old_resize{};  // what SIGWINCH did before the screen started
  bool resize_caught = false;     // our SIGWINCH handler is installed
};
CursesState curses;
volatile sig_atomic_t resize_note_fd = -1;  // the pipe's write end, for the signal handler
const CursesLibrary* lib = nullptr;  // the terminal library, loaded by init

// One byte is one cell on the display; bytes the terminal would show as
// several cells (control characters, and bytes >= 128 outside a UTF-8 locale,
// which curses spells "M-x") would push the frame out of place.
char printable(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u >= 32 && u < 127 ? c : '?';
}

std::string printable_copy(const char* text, int length) {
  std::string copy(text, static_cast<std::size_t>(length));
  for (char& c : copy) c = printable(c);
  return copy;
}

// Writes n characters of text at (row, col) of window.
void put(WINDOW* window, int row, int col, const char* text, int n) {
  lib->wmove(window, row, col);
  lib->waddnstr(window, text, n);
}

void draw_frame(WINDOW* window) { lib->wborder(window, 0, 0, 0, 0, 0, 0, 0, 0); }

// Sends every change of the pass to the terminal in one update.
void refresh_terminal() {
  if (!curses.screen_active) return;  // a refresh asked for before the screen ended
  if (curses.display != nullptr) lib->wnoutrefresh(curses.display);
  if (curses.messages != nullptr) lib->wnoutrefresh(curses.messages);
  lib->doupdate();
}

void refresh_later() {
  if (!loop_after_pass(refresh_terminal)) refresh_terminal();
}

void clear_display() {
  lib->werase(curses.display);
  draw_frame(curses.display);
  lib->wrefresh(curses.display);
}

void curses_write(int row, int col, const char* text, int length) {
  if (curses.display == nullptr) return;
  // The window is smaller than the display while the terminal is: what
  // does not fit is left out rather than wrapped onto the next row.
  const int rows = std::min(DROWS, lib->max_y(curses.display) - 2);
  const int cols = std::min(DCOLS, lib->max_x(curses.display) - 2);
  if (row < 0 || row >= rows || col < 0 || col >= cols) return;
  int n = 0;
  while (n < length && text[n] != '\0' && text[n] != '\r' && text[n] != '\n') ++n;
  if (n > cols - col) n = cols - col;
  std::string cells = printable_copy(text, n);
  put(curses.display, row + 1, col + 1, cells.c_str(), n);
  lib->wmove(curses.display, rows + 1, 0);
  refresh_later();
}

// The Curses display has no user-defined characters.
void curses_define_char(int, const unsigned char*) {}

int curses_translate_key(int key) {
  switch (key) {
    case KEY_DOWN:
      log_debug("drv_Curses: Key Down");
      return WIDGET_KEY_PRESSED + WIDGET_KEY_DOWN;
    case KEY_UP:
      log_debug("drv_Curses: Key Up");
      return WIDGET_KEY_PRESSED + WIDGET_KEY_UP;
    case KEY_LEFT:
      log_debug("drv_Curses: Key Left");
      return WIDGET_KEY_PRESSED + WIDGET_KEY_LEFT;
    case KEY_RIGHT:
      log_debug("drv_Curses: Key Right");
      return WIDGET_KEY_PRESSED + WIDGET_KEY_RIGHT;
  }
  log_debug("drv_Curses: Unbound Key '%d'", key);
  return 0;
}

// Called when the terminal has input: a hang-up (the terminal window was
// closed) ends the program instead of leaving it watching a dead terminal.
void curses_input(int fd, short events, void*) {
  if (curses.display == nullptr) return;
  if (events & (POLLHUP | POLLERR | POLLNVAL)) {
    log_error("%s: the terminal has gone away", kName);
    loop_input_remove(fd);
    curses.input_watched = false;
    stop_request = -1;
    return;
  }
  int key;
  while ((key = lib->wgetch(curses.display)) > 0) {
    if (key != KEY_RESIZE) keypad_layer_press(key);  // the size change has its own way in
  }
}

void print_message_row(int index) {
  int width = lib->max_x(curses.messages) - 2;
  const std::string& line = curses.history[static_cast<std::size_t>(index)];
  int n = static_cast<int>(line.size()) < width ? static_cast<int>(line.size()) : width;
  std::string shown = printable_copy(line.c_str(), n);
  put(curses.messages, index + 1, 1, shown.c_str(), n);
  lib->wclrtoeol(curses.messages);
}

void draw_message_frame() {
  draw_frame(curses.messages);
  put(curses.messages, 0, 3, "Stderr:", -1);
  refresh_later();
}

void create_message_window();

// Prints every held line again, the newest that fit.
void print_message_rows() {
  const std::size_t rows = static_cast<std::size_t>(std::max(curses.erows - 2, 0));
  while (curses.history.size() > rows) curses.history.pop_front();
  for (std::size_t i = 0; i < curses.history.size(); ++i) print_message_row(static_cast<int>(i));
}

// Fits both windows to a terminal of cols x lines and draws all of it
// again: the display at its full size when it fits, cut to the terminal
// while it does not, and the message window below it when there is room.
void lay_out(int cols, int lines) {
  curses.terminal_cols = cols;
  lib->wresize(curses.display, std::min(DROWS + 2, lines), std::min(DCOLS + 2, cols));
  curses.erows = std::min(lines - DROWS - 3, kMaxMessageRows);
  if (curses.erows > 3) {
    create_message_window();
    if (curses.messages != nullptr) print_message_rows();
  }
  lib->werase(curses.display);
  draw_frame(curses.display);
  text_layer_redraw();
  refresh_terminal();
}

// The terminal changed its size: the library learns the new size (and
// repaints the whole terminal at the next update), then the windows are
// fitted to it.
void terminal_resized(int fd, short, void*) {
  char notes[64];
  while (read(fd, notes, sizeof notes) > 0) {
  }
  if (!curses.screen_active || curses.display == nullptr) return;
  struct winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 && ioctl(STDIN_FILENO, TIOCGWINSZ, &size) != 0) return;
  if (size.ws_row == 0 || size.ws_col == 0) return;
  // The message window is made again for the new size; gone before the
  // library fits the screen, it cannot end up outside of it.
  if (curses.messages != nullptr) lib->delwin(curses.messages);
  curses.messages = nullptr;
  lib->resizeterm(size.ws_row, size.ws_col);
  lay_out(size.ws_col, size.ws_row);
}

void note_resize(int) {
  int saved = errno;
  if (resize_note_fd >= 0) {
    ssize_t ignored = write(resize_note_fd, "r", 1);
    (void)ignored;
  }
  errno = saved;
}

// Takes SIGWINCH before the library starts (it then leaves the signal to
// us): the handler only writes a note into a pipe, and the main loop's wait
// hands it to terminal_resized. Without a pipe the screen keeps its size.
void catch_resizes() {
  if (pipe2(curses.resize_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    curses.resize_pipe[0] = curses.resize_pipe[1] = -1;
    return;
  }
  resize_note_fd = curses.resize_pipe[1];
  struct sigaction act{};
  act.sa_handler = note_resize;
  sigemptyset(&act.sa_mask);
  act.sa_flags = SA_RESTART;
  curses.resize_caught = sigaction(SIGWINCH, &act, &curses.old_resize) == 0;
  loop_input_add(curses.resize_pipe[0], terminal_resized, nullptr);
}

void stop_catching_resizes() {
  if (curses.resize_caught) sigaction(SIGWINCH, &curses.old_resize, nullptr);
  curses.resize_caught = false;
  resize_note_fd = -1;
  if (curses.resize_pipe[0] < 0) return;
  loop_input_remove(curses.resize_pipe[0]);
  close(curses.resize_pipe[0]);
  close(curses.resize_pipe[1]);
  curses.resize_pipe[0] = curses.resize_pipe[1] = -1;
}

// Ends the screen; afterwards curses_message hands every line back to the
// log function, so no later line can start the screen again.
void end_screen() {
  stop_catching_resizes();
  if (curses.input_watched) loop_input_remove(STDIN_FILENO);
  curses.input_watched = false;
  if (curses.messages != nullptr) lib->delwin(curses.messages);
  if (curses.display != nullptr) lib->delwin(curses.display);
  curses.messages = curses.display = nullptr;
  curses.history.clear();
  if (curses.screen_active) lib->endwin();
  curses.screen_active = false;
}

// A start-up failure after the driver (a missing layout, say) ends the
// program without quit: restore the terminal anyway and show the log lines
// that only the message window held.
void restore_at_exit() {
  if (!curses.screen_active) return;
  std::deque<std::string> held;
  held.swap(curses.history);
  end_screen();
  for (const std::string& line : held) std::fprintf(stderr, "%s\n", line.c_str());
}

void create_message_window() {
  curses.messages = lib->newwin(curses.erows, curses.terminal_cols, DROWS + 3, 0);
  if (curses.messages == nullptr) return;
  draw_frame(curses.messages);
  put(curses.messages, 0, 3, "Stderr:", -1);
  lib->wmove(curses.messages, 1, 0);
  lib->wrefresh(curses.messages);
  log_set_terminal_hook(curses_message);
}

// Starts the screen with both windows. -1 when the display does not fit.
int start_screen() {
  catch_resizes();
  WINDOW* screen = lib->initscr();
  lib->noecho();
  curses.screen_active = true;
  if (!curses.exit_handler) curses.exit_handler = std::atexit(restore_at_exit) == 0;
  const int cols = lib->max_x(screen), lines = lib->max_y(screen);
  curses.terminal_cols = cols;
  if (DCOLS > cols - 2 || DROWS > lines - 2) {
    end_screen();
    log_error("%s: a display of %dx%d does not fit into a terminal of %dx%d", kName, DCOLS, DROWS, cols,
              lines);
    return -1;
  }
  curses.display = lib->newwin(DROWS + 2, DCOLS + 2, 0, 0);
  lib->keypad(curses.display, TRUE);
  lib->nodelay(curses.display, TRUE);
  curses.erows = lines - DROWS - 3;
  if (curses.erows > kMaxMessageRows) curses.erows = kMaxMessageRows;
  if (curses.erows > 3) create_message_window();
  // Logged once the message window exists: the first refresh clears the
  // terminal, which would wipe lines printed before it.
  log_debug("drv_Curses: %s: curses thinks that COLS=%d LINES=%d", kName, cols, lines);
  log_debug("drv_Curses: EROWS=%d", curses.erows);
  clear_display();
  return 0;
}

void show_splash() {
  char text[40];
  format_bounded(text, sizeof text, "%s %dx%d", kName, DCOLS, DROWS);
  if (text_layer_greet(text, nullptr) == 0) return;
  clock_sleep_us(kSplashSeconds * 1000000LL);
  clear_display();
}

// One cell per character, no user-defined characters: bars are '*'.
TextDisplay curses_display() {
  TextDisplay display;
  display.rows = DROWS;
  display.cols = DCOLS;
  display.xres = display.yres = 1;
  display.goto_cost = 0;
  display.write_text = curses_write;
  display.define_char = curses_define_char;
  display.bar_single_value = 1;
  display.full_block = '*';
  display.translate_key = curses_translate_key;
  return display;
}

// True when the terminal's foreground belongs to another process group
// (started with '&', or under timeout without --foreground): the screen's
// start changes the terminal's modes, which stops such a process with
// SIGTTOU, and the stop signals of the start wait blocked meanwhile.
bool terminal_in_background() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    pid_t owner = tcgetpgrp(fd);
    if (owner > 0 && owner != getpgrp()) return true;
  }
  return false;
}

int curses_list() {
  std::printf("any");
  return 0;
}

int curses_configure(const char* section) {
  if (drv_read_size(kName, section, "20x4") < 0) return -1;
  keypad_layer_configure();
  return text_layer_configure(section, kName, 0, false);
}

int curses_init(const char* section, int quiet) {
  log_info("%s: %s", kName, "$Rev: 728 $");
  if (preview_active()) {
    int status = preview_text_start(section, kName, curses_display());
    return status == 0 ? keypad_layer_init(section, kName) : status;
  }

  if (!foreground) {
    log_error("%s: You want me to display on /dev/null? Sorry, I can't ...", kName);
    log_error("%s: Maybe you want me to run in foreground? Try '-F'", kName);
    return -1;
  }
  if (terminal_in_background()) {
    log_error("%s: started in the background of the terminal (with '&', or by timeout without --foreground); "
              "start it in the foreground",
              kName);
    return -1;
  }
  lib = curses_library_load(kName);
  if (lib == nullptr) return -1;
  const TextDisplay display = curses_display();
  text_layer_describe(display);
  if (start_screen() < 0) return -1;
  curses.input_watched = loop_input_add(STDIN_FILENO, curses_input, nullptr) == 0;
  if (!quiet) show_splash();
  if (int status = text_layer_start(section, kName, display); status != 0) return status;
  return keypad_layer_init(section, kName);
}

int curses_quit(int quiet) {
  log_info("%s: shutting down.", kName);
  loop_input_end();  // the last pass's refresh; from here on every change shows at once
  text_layer_quit();
  keypad_layer_quit();
  if (curses.display != nullptr) clear_display();
  if (!quiet) text_layer_greet("goodbye!", nullptr);
  end_screen();
  return 0;
}

}  // namespace

int curses_message(char* line) {
  if (curses.messages == nullptr) return 0;
  for (char* p = line; *p != '\0'; ++p) {
    if (*p == '\r' || *p == '\n') *p = '_';
  }
  const std::size_t rows = static_cast<std::size_t>(curses.erows - 2);
  bool scrolled = curses.history.size() >= rows;
  if (scrolled) curses.history.pop_front();
  curses.history.emplace_back(line);
  if (scrolled) {
    for (std::size_t i = 0; i < curses.history.size(); ++i) print_message_row(static_cast<int>(i));
  } else {
    print_message_row(static_cast<int>(curses.history.size()) - 1);
  }
  draw_message_frame();
  return 1;
}

extern const Driver drv_Curses = {kName, curses_list, curses_init, curses_quit, curses_configure};
