// The LCDproc client protocol (version 0.3) without any I/O: lines in,
// replies and events out. The socket server feeds each client's lines to
// lcdproc_line and sends what collects in the client's output; the rotation
// (lcdproc_screens) picks the screen on the display and adds the "listen" and
// "ignore" events.
//
// Everything a client sends is treated as hostile: ids, texts, numbers,
// coordinates and the counts of screens, widgets, keys and menu items are
// bounded here, so that a client can hold only a small, fixed amount of
// memory.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// Bounds on what one client may hold.
constexpr std::size_t kLcdMaxLine = 8191;      // bytes of a line, without its newline
constexpr int kLcdMaxTokens = 39;              // arguments of one line, command included
constexpr std::size_t kLcdMaxId = 64;          // bytes of a screen, widget, key or menu id
constexpr std::size_t kLcdMaxText = 256;       // bytes kept of a widget's text or a name
constexpr std::size_t kLcdMaxScreens = 32;     // screens of one client
constexpr std::size_t kLcdMaxWidgets = 128;    // widgets of one screen
constexpr std::size_t kLcdMaxKeys = 64;        // keys one client reserves
constexpr std::size_t kLcdMaxMenuItems = 256;  // menu items of one client
constexpr int kLcdMaxCoordinate = 1000;        // larger coordinates and sizes are cut to this

// Priority classes, in the order that rotation ranks them.
enum LcdPriority : int {
  kLcdHidden = 0,
  kLcdBackground = 1,
  kLcdInfo = 2,
  kLcdForeground = 3,
  kLcdAlert = 4,
  kLcdInput = 5,
};

enum class LcdWidgetType { String, Title, Hbar, Vbar, Icon, Scroller, Frame, Num };

struct LcdWidget {
  std::string id;
  LcdWidgetType type = LcdWidgetType::String;
  std::string frame;        // the frame it sits in ("" for the screen itself)
  int x = 0, y = 0;         // 1-based; left and top of a scroller or frame
  int right = 0, bottom = 0;  // scroller and frame
  int length = 0;           // bars: pixels; num: the digit (10 is a colon)
  char direction = 'h';     // scroller: h, v or m; frame: h or v
  int speed = 1;            // scroller and frame: frames per step (> 0) or steps per frame (< 0)
  std::string text;         // string, title, scroller; the icon's name
};

struct LcdScreen {
  std::string id;
  std::string name;
  int priority = kLcdInfo;
  int duration = 0;          // frames per turn in the rotation; 0: the server's default
  int timeout = 0;           // frames left to be visible before it is deleted; 0: none
  int width = 0, height = 0; // 0: the display's size
  std::string heartbeat = "open", backlight = "open", cursor = "off";
  int cursor_x = 1, cursor_y = 1;
  std::vector<std::string> keys;  // keys asked for with key_add while this screen shows
  std::vector<LcdWidget> widgets;
};

struct LcdKey {
  std::string name;
  bool exclusive = false;
};

struct LcdMenuItem {
  std::string menu;  // the menu it is in ("" for the client's main menu)
  std::string id;
  std::string type;
};

struct LcdClient {
  unsigned serial = 0;         // order of connection, for the rotation's order
  bool active = false;         // "hello" was received
  bool closing = false;        // "bye": the server closes after sending what is queued
  std::string name;
  std::string backlight = "open";
  std::vector<std::unique_ptr<LcdScreen>> screens;  // in the order they were added
  std::vector<LcdKey> keys;
  std::vector<LcdMenuItem> menu;
  std::string entered_menu;    // the menu last entered with menu_goto, for "menuevent leave"
  bool in_menu = false;
  std::string out;             // replies and events waiting to be sent
};

// What the "hello" reply and "info" tell about the display.
struct LcdDisplay {
  int cols = 20, rows = 4;
  int cell_width = 5, cell_height = 8;
  std::string info = "statorium";
};

// Every client of one server and the rotation's state.
struct LcdState {
  LcdDisplay display;
  std::vector<std::unique_ptr<LcdClient>> clients;  // in the order of connection
  unsigned next_serial = 1;
  // The rotation (lcdproc_screens): the screen on the display, or none for
  // the configured layout; frames it has shown in this turn.
  LcdScreen* current = nullptr;
  LcdClient* current_owner = nullptr;
  int shown_frames = 0;
  long long frame = 0;             // frames since the start, for scrolling
  int default_duration = 32;       // frames a screen shows when it sets no -duration
  int layout_priority = kLcdInfo;  // the configured layout's place in the rotation
  bool layout_exists = true;       // the layout takes its turn in the rotation
};

// Splits a line into arguments: blanks (space, tab, CR) separate them, "..."
// and {...} quote, a backslash escapes (\n, \r, \t; any other character
// stands for itself). Returns false for an unterminated quote, a lone
// backslash at the end, or more than kLcdMaxTokens arguments.
bool lcdproc_tokenize(const std::string& line, std::vector<std::string>& args);

// A new client of state, not yet greeted; owned by state.
LcdClient* lcdproc_client_add(LcdState& state);

// Removes the client and its screens (the rotation moves on at its next
// frame). client is invalid afterwards.
void lcdproc_client_remove(LcdState& state, LcdClient* client);

// Handles one line (without its newline) of client: its replies (and any
// event it causes) are appended to client->out. After "bye" client->closing
// is set.
void lcdproc_line(LcdState& state, LcdClient* client, const std::string& line);

// The screen of client with this id, or null.
LcdScreen* lcdproc_find_screen(LcdClient* client, const std::string& id);

// Called by the command handlers when a screen is about to go: a screen on
// the display sends "ignore" to its client and leaves the display.
void lcdproc_screen_leaving(LcdState& state, LcdClient* client, LcdScreen* screen);

// Parses the priority words and numbers of screen_set: the class, or -1.
int lcdproc_priority(const std::string& word);
