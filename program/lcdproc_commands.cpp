// The protocol's commands: client, screen, widget, key, menu and the small
// ones (backlight, output, info, noop, sleep, bye), with the reply texts the
// clients know. A bad word gets one error line of its own (never an error
// followed by "success"), and duplicate widget ids are refused.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "program/lcdproc_session.h"

namespace {

using Args = std::vector<std::string>;

// Appends one line to the client's output buffer; nothing is sent here. The handlers answer
// through this function, so the order of calls is the order of the replies.
void reply(LcdClient* client, const std::string& text) {
  client->out += text;
  client->out += '\n';
}

// Returns void, as the handlers do, so that they can reply and leave in one step with "return
// huh(...)".
void huh(LcdClient* client, const std::string& text) { reply(client, "huh? " + text); }

void success(LcdClient* client) { reply(client, "success"); }

// Cuts by bytes, not by characters; a text of exactly max bytes stays whole.
std::string bounded(const std::string& text, std::size_t max) { return text.size() <= max ? text : text.substr(0, max); }

// A whole decimal number (optional sign), cut to +-kLcdMaxCoordinate * 1000;
// false for anything else.
bool number(const std::string& text, long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text.c_str(), &end, 10);
  // Refuses text without digits and text with anything after them: "12" passes, "12a" does not.
  if (end == text.c_str() || *end != '\0') return false;
  constexpr long kLimit = kLcdMaxCoordinate * 1000L;
  // On overflow strtol returns LONG_MAX or LONG_MIN, which the clamp brings back to the limit, so
  // huge numbers are accepted as the largest allowed one.
  out = std::clamp(value, -kLimit, kLimit);
  return true;
}

// A coordinate: it must begin with a digit (0 and numbers past the display
// are taken: clients hide widgets at 0 0).
bool coordinate(const std::string& text, int& out) {
  // The digit test also keeps out signs, so the result is never negative. The cast is needed
  // because isdigit is undefined for negative char values.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  // Unlike number, this ignores what follows the digits: "12abc" gives 12.
  out = static_cast<int>(std::min(std::strtol(text.c_str(), nullptr, 10), static_cast<long>(kLcdMaxCoordinate)));
  return true;
}

// An option word with or without its leading '-'.
std::string option_name(const std::string& word) { return !word.empty() && word[0] == '-' ? word.substr(1) : word; }

// The comparison is exact and case matters: "On" is not "on".
bool one_of(const std::string& word, std::initializer_list<const char*> words) {
  for (const char* w : words) {
    if (word == w) return true;
  }
  return false;
}

// widget_values checks an icon against this list and stores the name itself, not its index, so the
// order here is free.
constexpr const char* kIconNames[] = {
    "BLOCK_FILLED", "HEART_OPEN",      "HEART_FILLED",     "ARROW_UP", "ARROW_DOWN", "ARROW_LEFT",
    "ARROW_RIGHT",  "CHECKBOX_OFF",    "CHECKBOX_ON",      "CHECKBOX_GRAY", "SELECTOR_AT_LEFT",
    "SELECTOR_AT_RIGHT", "ELLIPSIS",   "STOP",             "PAUSE",    "PLAY",       "PLAYR",
    "FF",           "FR",              "NEXT",             "PREV",     "REC",
};

bool icon_name(const std::string& name) {
  for (const char* known : kIconNames) {
    if (name == known) return true;
  }
  return false;
}

// Pairs the type word of widget_add with the value that widget_values later switches on.
struct TypeName {
  const char* name;
  LcdWidgetType type;
};
// A type added here needs its own case in widget_values too: that switch has no default, so
// widget_set would otherwise answer success and change nothing.
constexpr TypeName kTypes[] = {
    {"string", LcdWidgetType::String}, {"title", LcdWidgetType::Title},       {"hbar", LcdWidgetType::Hbar},
    {"vbar", LcdWidgetType::Vbar},     {"icon", LcdWidgetType::Icon},         {"scroller", LcdWidgetType::Scroller},
    {"frame", LcdWidgetType::Frame},   {"num", LcdWidgetType::Num},
};

// The pointer leads into the screen's vector, so it is good only until a widget is added or
// removed. Returns nullptr when the id is unknown.
LcdWidget* find_widget(LcdScreen* screen, const std::string& id) {
  for (LcdWidget& w : screen->widgets) {
    if (w.id == id) return &w;
  }
  return nullptr;
}

// An empty id must stay impossible. An empty frame field marks a widget outside any frame and an
// empty menu name means the main menu, so deleting an empty id would match all of those.
bool valid_id(const std::string& id) { return !id.empty() && id.size() <= kLcdMaxId; }

// hello ------------------------------------------------------------------

void cmd_hello(LcdState& state, LcdClient* client, const Args& args) {
  // Extra words get an error line, but the connection still goes ahead, so the client receives two
  // lines.
  if (args.size() > 1) huh(client, "extra parameters ignored");
  char line[160];
  // The fixed text and four ints of at most 11 characters each fit well within the 160 bytes.
  std::snprintf(line, sizeof line, "connect LCDproc 0.10.1 protocol 0.3 lcd wid %d hgt %d cellwid %d cellhgt %d",
                state.display.cols, state.display.rows, state.display.cell_width, state.display.cell_height);
  // From here on lcdproc_line lets the client use the commands that are not marked before_hello.
  client->active = true;
  reply(client, line);
}

void cmd_client_set(LcdState&, LcdClient* client, const Args& args) {
  if (args.size() != 3 || option_name(args[1]) != "name") {
    huh(client, "Usage: client_set -name <name>");
    return;
  }
  client->name = bounded(args[2], kLcdMaxText);
  success(client);
}

// keys -------------------------------------------------------------------

LcdKey* held_key(LcdClient* client, const std::string& name) {
  for (LcdKey& k : client->keys) {
    if (k.name == name) return &k;
  }
  return nullptr;
}

// A key can be had when nobody holds it exclusively, and for an exclusive
// hold when nobody else holds it at all.
bool key_free(LcdState& state, LcdClient* client, const std::string& name, bool exclusive) {
  for (const auto& other : state.clients) {
    const LcdKey* k = held_key(other.get(), name);
    if (k == nullptr) continue;
    // This includes the client's own hold: a key it already has exclusively is refused when asked
    // for again, until client_del_key gives it up.
    if (k->exclusive) return false;
    // The client's own shared hold is no obstacle, so it can be turned into an exclusive one when
    // nobody else holds the key.
    if (exclusive && other.get() != client) return false;
  }
  return true;
}

void cmd_client_add_key(LcdState& state, LcdClient* client, const Args& args) {
  if (args.size() < 2) {
    huh(client, "Usage: client_add_key [-exclusively|-shared] {<key>}+");
    return;
  }
  bool exclusive = false;
  std::size_t i = 1;
  // An empty word is fine here: index 0 of an empty std::string is '\0', so it is taken as a key
  // name, which valid_id then refuses.
  if (args[1][0] == '-') {
    // exclusive stays false for "-shared", for no option and for an unknown one, which is reported
    // and then skipped.
    if (args[1] == "-exclusively") exclusive = true;
    else if (args[1] != "-shared") huh(client, "Invalid option: " + bounded(args[1], kLcdMaxId));
    ++i;
  }
  for (; i < args.size(); ++i) {
    const std::string& name = args[i];
    // Looked up again for each name, because the push_back below may move the keys in memory.
    LcdKey* own = held_key(client, name);
    // The limit counts only for a new key; changing the hold on one the client already has works
    // with a full list as well.
    bool ok = valid_id(name) && key_free(state, client, name, exclusive) &&
              (own != nullptr || client->keys.size() < kLcdMaxKeys);
    if (!ok) {
      huh(client, "Could not reserve key \"" + bounded(name, kLcdMaxId) + "\"");
    } else if (own != nullptr) {
      own->exclusive = exclusive;
    } else {
      client->keys.push_back({name, exclusive});
    }
  }
  success(client);
}

void cmd_client_del_key(LcdState&, LcdClient* client, const Args& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    auto& keys = client->keys;
    // A name the client does not hold is passed over without an error, so the command can be
    // repeated.
    keys.erase(std::remove_if(keys.begin(), keys.end(), [&](const LcdKey& k) { return k.name == args[i]; }),
               keys.end());
  }
  success(client);
}

// The screen that key_add or key_del names, or nullptr after the error
// reply (its usage, or an unknown screen).
LcdScreen* key_command_screen(LcdClient* client, const Args& args, const char* usage) {
  if (args.size() < 3) {
    huh(client, usage);
    return nullptr;
  }
  LcdScreen* screen = lcdproc_find_screen(client, args[1]);
  // The callers just return on nullptr, as the error line has been written here; a second reply
  // there would put the client out of step.
  if (screen == nullptr) huh(client, "Unknown screen id");
  return screen;
}

void cmd_key_add(LcdState&, LcdClient* client, const Args& args) {
  LcdScreen* screen = key_command_screen(client, args, "Usage: key_add <screenid> {<key>}+");
  if (screen == nullptr) return;
  for (std::size_t i = 2; i < args.size(); ++i) {
    auto& keys = screen->keys;
    // Invalid names and keys already requested are skipped silently, as are keys beyond the limit
    // below; the whole command gets a single success.
    if (!valid_id(args[i]) || std::find(keys.begin(), keys.end(), args[i]) != keys.end()) continue;
    if (keys.size() < kLcdMaxKeys) keys.push_back(args[i]);
  }
  success(client);
}

void cmd_key_del(LcdState&, LcdClient* client, const Args& args) {
  LcdScreen* screen = key_command_screen(client, args, "Usage: key_del <screenid> {<key>}+");
  if (screen == nullptr) return;
  // Each key gets its own reply, unlike in key_add. With only A requested, "key_del s A B" answers
  // "success" and then "huh? Key not requested".
  for (std::size_t i = 2; i < args.size(); ++i) {
    auto& keys = screen->keys;
    auto found = std::find(keys.begin(), keys.end(), args[i]);
    if (found == keys.end()) {
      huh(client, "Key not requested");
    } else {
      keys.erase(found);
      success(client);
    }
  }
}

// screens ----------------------------------------------------------------

void cmd_screen_add(LcdState&, LcdClient* client, const Args& args) {
  if (args.size() != 2) {
    huh(client, "Usage: screen_add <screenid>");
  } else if (!valid_id(args[1])) {
    huh(client, "Invalid screen id");
  } else if (lcdproc_find_screen(client, args[1]) != nullptr) {
    huh(client, "Screen already exists");
  } else if (client->screens.size() >= kLcdMaxScreens) {
    huh(client, "Too many screens");
  } else {
    // Screens are allocated one by one, so that pointers to them, such as state.current, stay
    // valid when the vector grows.
    auto screen = std::make_unique<LcdScreen>();
    screen->id = args[1];
    // The id serves as the name until screen_set gives another.
    screen->name = args[1];
    client->screens.push_back(std::move(screen));
    success(client);
  }
}

void cmd_screen_del(LcdState& state, LcdClient* client, const Args& args) {
  if (args.size() != 2) {
    huh(client, "Usage: screen_del <screenid>");
    return;
  }
  LcdScreen* screen = lcdproc_find_screen(client, args[1]);
  if (screen == nullptr) {
    huh(client, "Unknown screen id");
    return;
  }
  // Must come before the erase: it reads the screen's id and clears state.current, which would
  // otherwise point to a destroyed screen.
  lcdproc_screen_leaving(state, client, screen);
  auto& screens = client->screens;
  // The search cannot fail, as lcdproc_find_screen took the pointer from this same vector; erase
  // would not accept end().
  screens.erase(std::find_if(screens.begin(), screens.end(), [&](const auto& s) { return s.get() == screen; }));
  success(client);
}

// One screen_set option with its value: one reply.
void screen_option(LcdState& state, LcdClient* client, LcdScreen* screen, const std::string& name,
                   const std::string& value) {
  long n = 0;
  // Parsed once for all options; n means something only when is_number is true, so each numeric
  // option tests that first.
  bool is_number = number(value, n);
  auto bad = [&] { huh(client, "invalid argument at -" + name); };
  if (name == "name") {
    screen->name = bounded(value, kLcdMaxText);
  } else if (name == "wid" || name == "hgt") {
    // Sizes begin at 1; larger ones are cut to kLcdMaxCoordinate and not refused.
    if (!is_number || n < 1) return bad();
    (name == "wid" ? screen->width : screen->height) = static_cast<int>(std::min<long>(n, kLcdMaxCoordinate));
  } else if (name == "priority") {
    int priority = lcdproc_priority(value);
    // lcdproc_priority gives -1 for an unknown word and for numbers below 1.
    if (priority < 0) return bad();
    screen->priority = priority;
  } else if (name == "heartbeat") {
    if (!one_of(value, {"on", "off", "open"})) return bad();
    screen->heartbeat = value;
  } else if (name == "backlight") {
    if (!one_of(value, {"on", "off", "toggle", "open", "blink", "flash"})) return huh(client, "unknown backlight mode");
    screen->backlight = value;
  } else if (name == "duration") {
    if (!is_number || n < 1) return bad();
    screen->duration = static_cast<int>(n);
  } else if (name == "timeout") {
    if (!is_number) return bad();
    // Zero or a negative number is answered with success but leaves the earlier timeout in place.
    if (n > 0) screen->timeout = static_cast<int>(n);
  } else if (name == "cursor") {
    if (!one_of(value, {"on", "off", "under", "block"})) return bad();
    screen->cursor = value;
  } else if (name == "cursor_x" || name == "cursor_y") {
    if (!is_number) return bad();
    bool x = name == "cursor_x";
    // The screen's own size counts when it is set, otherwise the display's. On a display of 20
    // columns "-cursor_x 30" is refused, but "-wid 40 -cursor_x 30" passes, because the options
    // take effect from left to right.
    int limit = x ? (screen->width > 0 ? screen->width : state.display.cols)
                  : (screen->height > 0 ? screen->height : state.display.rows);
    // Cursor positions count from 1, so the last column or row itself is allowed.
    if (n < 1 || n > limit) return huh(client, "Cursor position outside screen");
    (x ? screen->cursor_x : screen->cursor_y) = static_cast<int>(n);
  }
  success(client);
}

void cmd_screen_set(LcdState& state, LcdClient* client, const Args& args) {
  if (args.size() < 2) {
    huh(client, "Usage: screen_set <screenid> [-name <name>] [-wid <width>] [-hgt <height>] [-priority <prio>] "
                "[-duration <int>] [-timeout <int>] [-heartbeat <type>] [-backlight <type>] [-cursor <type>] "
                "[-cursor_x <xpos>] [-cursor_y <ypos>]");
    return;
  }
  LcdScreen* screen = lcdproc_find_screen(client, args[1]);
  if (screen == nullptr) {
    huh(client, "Unknown screen id");
    return;
  }
  if (args.size() == 2) {
    huh(client, "What do you want to set?");
    return;
  }
  for (std::size_t i = 2; i < args.size(); ++i) {
    std::string name = option_name(args[i]);
    if (!one_of(name, {"name", "wid", "hgt", "priority", "heartbeat", "backlight", "duration", "timeout", "cursor",
                       "cursor_x", "cursor_y"})) {
      // Only the option word is skipped; its value is then looked at as an option. "-foo 5 -name
      // x" thus gives two "invalid parameter" lines, for "-foo" and "5", before the success for
      // the name.
      huh(client, "invalid parameter");
      continue;
    }
    if (i + 1 == args.size()) {
      huh(client, "-" + name + " requires a parameter");
      break;
    }
    // The increment takes the value along with the option, so the loop goes on at the next option
    // word.
    screen_option(state, client, screen, name, args[++i]);
  }
}

// widgets ----------------------------------------------------------------

void cmd_widget_add(LcdState&, LcdClient* client, const Args& args) {
  // Either four words, or six with "-in" as the fifth; five words are refused, so args[5] below
  // exists whenever a frame is named.
  if (args.size() != 4 && !(args.size() == 6 && args[4] == "-in")) {
    huh(client, "Usage: widget_add <screenid> <widgetid> <widgettype> [-in <id>]");
    return;
  }
  LcdScreen* screen = lcdproc_find_screen(client, args[1]);
  if (screen == nullptr) return huh(client, "Invalid screen id");
  if (!valid_id(args[2])) return huh(client, "Invalid widget id");
  // kTypes is an array, so the iterators are plain pointers, and the end pointer stands for an
  // unknown word.
  const TypeName* type = std::find_if(std::begin(kTypes), std::end(kTypes),
                                      [&](const TypeName& t) { return args[3] == t.name; });
  if (type == std::end(kTypes)) return huh(client, "Invalid widget type");
  if (find_widget(screen, args[2]) != nullptr) return huh(client, "Widget already exists");
  std::string frame;
  if (args.size() == 6) {
    const LcdWidget* f = find_widget(screen, args[5]);
    // The frame must already exist on the same screen, so clients have to add it before the
    // widgets inside it.
    if (f == nullptr || f->type != LcdWidgetType::Frame) return huh(client, "Error finding frame");
    frame = args[5];
  }
  // Checked after the words, so a bad request is named as such even on a full screen.
  if (screen->widgets.size() >= kLcdMaxWidgets) return huh(client, "Too many widgets");
  // The widget starts with its default values; widget_set supplies position and content later.
  LcdWidget widget;
  widget.id = args[2];
  widget.type = type->type;
  widget.frame = frame;
  screen->widgets.push_back(std::move(widget));
  success(client);
}

void cmd_widget_del(LcdState&, LcdClient* client, const Args& args) {
  if (args.size() != 3) return huh(client, "Usage: widget_del <screenid> <widgetid>");
  LcdScreen* screen = lcdproc_find_screen(client, args[1]);
  if (screen == nullptr) return huh(client, "Invalid screen id");
  if (find_widget(screen, args[2]) == nullptr) return huh(client, "Invalid widget id");
  // A frame takes the widgets inside it along.
  const std::string id = args[2];
  auto& widgets = screen->widgets;
  // The widgets in a frame are found by the frame's id in their own frame field. A widget outside
  // any frame has that field empty and cannot match, since find_widget has just found a widget
  // with this id and ids are never empty.
  widgets.erase(std::remove_if(widgets.begin(), widgets.end(),
                               [&](const LcdWidget& w) { return w.id == id || w.frame == id; }),
                widgets.end());
  success(client);
}

// The arguments after the widget id, by type; false after the reply.
bool widget_values(LcdClient* client, LcdWidget& w, const Args& a) {
  // Counts only what follows the widget id: "widget_set s w 1 2 hi" leaves "1", "2" and "hi", the
  // 3 a string needs. It has to run before coordinates and the other reads of a, which do not
  // check the index.
  auto count = [&](std::size_t n) {
    if (a.size() == n) return true;
    huh(client, "Wrong number of arguments");
    return false;
  };
  // Stops at the first bad one, so that a command with several bad coordinates still gets one
  // error line.
  auto coordinates = [&](std::initializer_list<std::pair<std::size_t, int*>> list) {
    for (const auto& [index, out] : list) {
      if (!coordinate(a[index], *out)) {
        huh(client, "Invalid coordinates");
        return false;
      }
    }
    return true;
  };
  // The values go into a copy, which replaces the widget only at the very end. A command that
  // fails halfway, say with good coordinates and a bad speed, thus leaves the widget as it was.
  // Starting from w keeps its id, type and frame.
  LcdWidget v = w;
  long n = 0;
  switch (w.type) {
    case LcdWidgetType::String:
      if (!count(3) || !coordinates({{0, &v.x}, {1, &v.y}})) return false;
      v.text = bounded(a[2], kLcdMaxText);
      break;
    case LcdWidgetType::Title:
      if (!count(1)) return false;
      v.text = bounded(a[0], kLcdMaxText);
      break;
    case LcdWidgetType::Hbar:
    case LcdWidgetType::Vbar:
      if (!count(3) || !coordinates({{0, &v.x}, {1, &v.y}})) return false;
      if (!number(a[2], n)) {
        huh(client, "Invalid length");
        return false;
      }
      // Lengths out of range are cut, not refused: -5 becomes 0.
      v.length = static_cast<int>(std::clamp<long>(n, 0, kLcdMaxCoordinate * 8L));
      break;
    case LcdWidgetType::Icon:
      if (!count(3) || !coordinates({{0, &v.x}, {1, &v.y}})) return false;
      if (!icon_name(a[2])) {
        huh(client, "Invalid icon name");
        return false;
      }
      v.text = a[2];
      break;
    case LcdWidgetType::Scroller:
      if (!count(7) || !coordinates({{0, &v.x}, {1, &v.y}, {2, &v.right}, {3, &v.bottom}})) return false;
      // The size is tested first, so that a[4][0] exists and a word such as "hv" is refused
      // instead of being judged by its first letter.
      if (a[4].size() != 1 || std::strchr("hvm", a[4][0]) == nullptr) {
        huh(client, "Invalid direction");
        return false;
      }
      // A negative speed is valid; only 0 is refused.
      if (!number(a[5], n) || n == 0) {
        huh(client, "Invalid speed");
        return false;
      }
      v.direction = a[4][0];
      v.speed = static_cast<int>(n);
      v.text = bounded(a[6], kLcdMaxText);
      break;
    case LcdWidgetType::Frame: {
      // Width and height must be valid coordinates for the command to pass, but the widget does
      // not keep them.
      int width = 0, height = 0;
      if (!count(8) || !coordinates({{0, &v.x}, {1, &v.y}, {2, &v.right}, {3, &v.bottom}, {4, &width}, {5, &height}}))
        return false;
      if (a[6].size() != 1 || std::strchr("hv", a[6][0]) == nullptr) {
        huh(client, "Invalid direction");
        return false;
      }
      if (!number(a[7], n) || n == 0) {
        huh(client, "Invalid speed");
        return false;
      }
      v.direction = a[6][0];
      v.speed = static_cast<int>(n);
      break;
    }
    case LcdWidgetType::Num:
      if (!count(2) || !coordinates({{0, &v.x}})) return false;
      // A num widget takes whole numbers from 0 to 10 and keeps them in length; it has an x but no
      // y.
      if (!number(a[1], n) || n < 0 || n > 10) {
        huh(client, "Invalid number");
        return false;
      }
      v.length = static_cast<int>(n);
      break;
  }
  // Reached only when each value was good.
  w = std::move(v);
  return true;
}

void cmd_widget_set(LcdState&, LcdClient* client, const Args& args) {
  if (args.size() < 4) return huh(client, "Usage: widget_set <screenid> <widgetid> <widget-SPECIFIC-data>");
  LcdScreen* screen = lcdproc_find_screen(client, args[1]);
  if (screen == nullptr) return huh(client, "Unknown screen id");
  LcdWidget* widget = find_widget(screen, args[2]);
  if (widget == nullptr) return huh(client, "Unknown widget id");
  // widget_values has written its own error when it returns false, so success is added only for
  // true. The size check above guarantees at least one value.
  if (widget_values(client, *widget, Args(args.begin() + 3, args.end()))) success(client);
}

// menus ------------------------------------------------------------------

LcdMenuItem* find_item(LcdClient* client, const std::string& id) {
  // The client's items form one flat list in which each names its menu, so an id is searched for
  // across all menus at once. The pointer is good until the list changes.
  for (LcdMenuItem& item : client->menu) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

// Tells whether id can hold items: the main menu, which has no item of its own, or an existing
// item of type "menu".
bool is_menu(LcdClient* client, const std::string& id) {
  if (id.empty()) return true;  // the client's main menu
  const LcdMenuItem* item = find_item(client, id);
  return item != nullptr && item->type == "menu";
}

// Options of menu_add_item and menu_set_item: each takes a value. Replies
// for the bad ones; the command goes on.
void menu_options(LcdClient* client, const Args& args, std::size_t from) {
  static const char* const kOptions[] = {
      "text",      "is_hidden", "next",      "prev",          "menu_result",   "value",         "allow_gray",
      "strings",   "mintext",   "maxtext",   "minvalue",      "maxvalue",      "stepsize",      "password_char",
      "minlength", "maxlength", "allow_caps", "allow_noncaps", "allow_numbers", "allowed_extra", "v6",
      "parent",
  };
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& word = args[i];
    // A single "-" counts as a non-option as well.
    if (word.size() < 2 || word[0] != '-') {
      huh(client, "Found non-option: \"" + bounded(word, kLcdMaxId) + "\"");
      continue;
    }
    std::string name = word.substr(1);
    bool known = std::any_of(std::begin(kOptions), std::end(kOptions), [&](const char* o) { return name == o; });
    if (!known) {
      huh(client, "Unknown option: \"" + bounded(word, kLcdMaxId) + "\"");
      continue;
    }
    if (i + 1 == args.size()) {
      // Nothing can follow the last word, so this ends the loop. The caller carries on in any
      // case, as it is not told about errors.
      huh(client, "Missing value at option: \"" + word + "\"");
      return;
    }
    // Steps over the value without looking at it, so "-minvalue -5" does not take "-5" for an
    // option.
    ++i;
  }
}

void cmd_menu_add_item(LcdState&, LcdClient* client, const Args& args) {
  if (args.size() < 4) return huh(client, "Usage: menu_add_item <menuid> <newitemid> <type> [<text>]");
  // The menu must exist before its items; an empty word puts the item into the main menu.
  if (!is_menu(client, args[1])) return huh(client, "Cannot find menu id");
  if (!valid_id(args[2])) return huh(client, "Invalid item id");
  // Ids are unique within the whole client, not just within one menu, because find_item does not
  // look at the menu.
  if (find_item(client, args[2]) != nullptr) return huh(client, "Item id already in use");
  if (!one_of(args[3], {"action", "checkbox", "ring", "slider", "numeric", "alpha", "ip", "menu"}))
    return huh(client, "Invalid menuitem type");
  if (client->menu.size() >= kLcdMaxMenuItems) return huh(client, "Too many menu items");
  client->menu.push_back({args[1], args[2], args[3]});
  // The text may follow the type without an option name.
  std::size_t options = args.size() > 4 && (args[4].empty() || args[4][0] != '-') ? 5 : 4;
  // In "menu_add_item m a action Hello -next b" the fifth word is the text, so the options begin
  // at index 5; with "-text" in that place they begin at 4. The item is already stored, and a bad
  // option does not take it back.
  menu_options(client, args, options);
  success(client);
}

void cmd_menu_del_item(LcdState&, LcdClient* client, const Args& args) {
  if (args.size() != 3) return huh(client, "Usage: menu_del_item <menuid> <itemid>");
  if (find_item(client, args[2]) == nullptr) return huh(client, "Cannot find item");
  const std::string id = args[2];
  auto& menu = client->menu;
  // Removes the item and, for a menu, the items placed directly in it, whose menu field holds its
  // id.
  menu.erase(std::remove_if(menu.begin(), menu.end(), [&](const LcdMenuItem& m) { return m.id == id || m.menu == id; }),
             menu.end());
  success(client);
}

void cmd_menu_set_item(LcdState&, LcdClient* client, const Args& args) {
  if (args.size() < 3) return huh(client, "Usage: menu_set_item <menuid> <itemid> {<option>}+");
  if (find_item(client, args[2]) == nullptr) return huh(client, "Cannot find item");
  menu_options(client, args, 3);
  success(client);
}

void cmd_menu_goto(LcdState&, LcdClient* client, const Args& args) {
  if (args.size() < 2 || args.size() > 3) return huh(client, "Usage: menu_goto <menuid> [<parentid>]");
  if (!is_menu(client, args[1])) return huh(client, "Cannot find menu");
  client->entered_menu = args[1];
  // The flag is kept apart from entered_menu, because the main menu's id is empty and could not be
  // told from being in no menu. cmd_bye needs both for its leave event.
  client->in_menu = true;
  // The event goes out before the success that ends the command.
  reply(client, "menuevent enter " + args[1]);
  success(client);
}

void cmd_menu_set_main(LcdState&, LcdClient* client, const Args& args) {
  if (args.size() != 2) return huh(client, "Usage: menu_set_main <menuid>");
  // "_main_" is accepted as a fixed word without an item of that id; an empty word passes through
  // is_menu.
  if (args[1] != "_main_" && !is_menu(client, args[1])) return huh(client, "Cannot find menu");
  success(client);
}

// the small ones ----------------------------------------------------------

void cmd_backlight(LcdState&, LcdClient* client, const Args& args) {
  // "open" is refused here, although screen_set takes it for a single screen's backlight.
  if (args.size() != 2 || !one_of(args[1], {"on", "off", "toggle", "blink", "flash"}))
    return huh(client, "Usage: backlight {on|off|toggle|blink|flash}");
  client->backlight = args[1];
  success(client);
}

void cmd_output(LcdState&, LcdClient* client, const Args& args) {
  long n = 0;
  // Anything number accepts will do, negative values too; only the form is checked.
  if (args.size() != 2 || !(args[1] == "on" || args[1] == "off" || number(args[1], n)))
    return huh(client, "invalid parameter...");
  success(client);
}

void cmd_info(LcdState& state, LcdClient* client, const Args&) { reply(client, state.display.info); }

void cmd_noop(LcdState&, LcdClient* client, const Args&) { reply(client, "noop complete"); }

void cmd_sleep(LcdState&, LcdClient* client, const Args& args) {
  long n = 0;
  if (args.size() != 2 || !number(args[1], n)) return huh(client, "Usage: sleep <seconds>");
  // "sleep 500" is thus answered with "sleeping 60 seconds". The line after it tells the client
  // that no pause takes place, and its next commands are handled as usual.
  n = std::clamp<long>(n, 1, 60);
  reply(client, "sleeping " + std::to_string(n) + " seconds");
  huh(client, "ignored (not fully implemented)");
}

// Only marks the client as closing and does not destroy it, as the callers further up still hold
// the pointer. The leave event names the menu that cmd_menu_goto stored last.
void cmd_bye(LcdState&, LcdClient* client, const Args&) {
  if (client->in_menu) reply(client, "menuevent leave " + client->entered_menu);
  client->closing = true;
}

void cmd_test_func(LcdState&, LcdClient* client, const Args& args) {
  // Counts from 0, so the first line shows the command word itself: "test_func a" gives lines for
  // 0 and 1.
  for (std::size_t i = 0; i < args.size(); ++i) reply(client, "test_func_func:  " + std::to_string(i) + " -> " + args[i]);
}

// One row of the command table. The handlers share one signature so that lcdproc_line can call
// them alike, and those that do not need the state leave that parameter unnamed.
struct Command {
  const char* name;
  void (*run)(LcdState&, LcdClient*, const Args&);
  bool before_hello;  // allowed before "hello"
};

// Searched from the top by exact name; the names are distinct, so the order does not matter. Only
// hello and bye work before the greeting.
constexpr Command kCommands[] = {
    {"test_func", cmd_test_func, false},         {"hello", cmd_hello, true},
    {"client_set", cmd_client_set, false},       {"client_add_key", cmd_client_add_key, false},
    {"client_del_key", cmd_client_del_key, false}, {"screen_add", cmd_screen_add, false},
    {"screen_del", cmd_screen_del, false},       {"screen_set", cmd_screen_set, false},
    {"key_add", cmd_key_add, false},             {"key_del", cmd_key_del, false},
    {"widget_add", cmd_widget_add, false},       {"widget_del", cmd_widget_del, false},
    {"widget_set", cmd_widget_set, false},       {"menu_add_item", cmd_menu_add_item, false},
    {"menu_del_item", cmd_menu_del_item, false}, {"menu_set_item", cmd_menu_set_item, false},
    {"menu_goto", cmd_menu_goto, false},         {"menu_set_main", cmd_menu_set_main, false},
    {"backlight", cmd_backlight, false},         {"output", cmd_output, false},
    {"info", cmd_info, false},                   {"noop", cmd_noop, false},
    {"sleep", cmd_sleep, false},                 {"bye", cmd_bye, true},
};

}  // namespace

// Handles one line from a client: splits it into words, finds the command by the first word and
// runs it with all the words, so that args[0] is the command and its arguments begin at args[1].
// An empty line gets no reply at all.
void lcdproc_line(LcdState& state, LcdClient* client, const std::string& line) {
  if (line.empty()) return;
  Args args;
  if (!lcdproc_tokenize(line, args)) return huh(client, "Could not parse command");
  if (args.empty()) return huh(client, "Invalid command \"(null)\"");
  for (const Command& command : kCommands) {
    if (args[0] != command.name) continue;
    // Tested after the name has matched, so before hello a known command gets this error, while an
    // unknown one gets "Invalid command" as it would later.
    if (!client->active && !command.before_hello) return huh(client, "Function returned error \"" + args[0] + "\"");
    command.run(state, client, args);
    return;
  }
  huh(client, "Invalid command \"" + bounded(args[0], 40) + "\"");
}

// The client keeps ownership. The pointer survives the adding of other screens, but not screen_del
// of this one or the removal of the client.
LcdScreen* lcdproc_find_screen(LcdClient* client, const std::string& id) {
  for (auto& screen : client->screens) {
    if (screen->id == id) return screen.get();
  }
  return nullptr;
}

// Turns a word or a number into a priority level, or -1 when it is neither. The names are tried
// first, and the result is the name's place in the list, so "info" gives 2; the order must agree
// with the kLcd constants returned below.
int lcdproc_priority(const std::string& word) {
  static const char* const kNames[] = {"hidden", "background", "info", "foreground", "alert", "input"};
  for (int i = 0; i < 6; ++i) {
    if (word == kNames[i]) return i;
  }
  long n = 0;
  if (!number(word, n) || n <= 0) return -1;
  // Low numbers mean high priority: 1 to 64 give foreground, 65 to 191 info, and 192 or more
  // background. The other levels can be had only by name.
  if (n <= 64) return kLcdForeground;
  if (n < 192) return kLcdInfo;
  return kLcdBackground;
}

// The state owns the new client; the pointer returned stays valid until lcdproc_client_remove,
// even when other clients come and go. Serials are counted up and not taken back when a client
// leaves.
LcdClient* lcdproc_client_add(LcdState& state) {
  auto client = std::make_unique<LcdClient>();
  client->serial = state.next_serial++;
  state.clients.push_back(std::move(client));
  // The local pointer is empty after the move, so the address is read from the list.
  return state.clients.back().get();
}

void lcdproc_client_remove(LcdState& state, LcdClient* client) {
  // The client's screens are destroyed with it, so the shown screen must be forgotten first if it
  // is one of them. No "ignore" is written, as the client that would read it is going away.
  if (state.current_owner == client) {
    state.current = nullptr;
    state.current_owner = nullptr;
    state.shown_frames = 0;
  }
  auto& clients = state.clients;
  // Destroys the client, so the caller must not use the pointer afterwards. A pointer that is not
  // in the list changes nothing.
  clients.erase(std::remove_if(clients.begin(), clients.end(), [&](const auto& c) { return c.get() == client; }),
                clients.end());
}

// To be called while the screen still exists. Does nothing unless the screen is the one shown;
// then it tells the client with "ignore" and clears the current screen, its owner and the frame
// count together, so that none of them refers to the old screen.
void lcdproc_screen_leaving(LcdState& state, LcdClient* client, LcdScreen* screen) {
  if (state.current != screen) return;
  reply(client, "ignore " + screen->id);
  state.current = nullptr;
  state.current_owner = nullptr;
  state.shown_frames = 0;
}
