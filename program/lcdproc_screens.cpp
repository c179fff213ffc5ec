/*
 * Decides once per frame which client's screen has the display, draws a screen into a grid of
 * characters and routes key presses. All of it works on a shared LcdState: lcdproc_frame expires
 * the shown screen, ranks what is left and moves state.current and state.current_owner together,
 * and lcdproc_key consults those two. Events are only appended to a client's out string, so the
 * caller has to send them afterwards. lcdproc_render changes no state and takes scroll positions
 * from state.frame.
 */
#include "program/lcdproc_screens.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One place in the rotation: a client's screen, or the layout (screen null).
struct Entry {
  LcdClient* client;
  LcdScreen* screen;
};

int entry_priority(const LcdState& state, const Entry& e) {
  return e.screen != nullptr ? e.screen->priority : state.layout_priority;
}

// The layout first, then the clients in the order they came, each with its
// screens in the order they were added.
std::vector<Entry> entries(const LcdState& state) {
  std::vector<Entry> list;
  if (state.layout_exists) list.push_back({nullptr, nullptr});
  for (const auto& client : state.clients) {
    for (const auto& screen : client->screens) list.push_back({client.get(), screen.get()});
  }
  return list;
}

void send(LcdClient* client, const std::string& text) {
  client->out += text;
  client->out += '\n';
}

// The ignore is queued before the listen, so a client that owns both screens gets them in that
// order. The old screen must still exist here, because its id is read.
void switch_to(LcdState& state, const Entry& next) {
  if (state.current != nullptr) send(state.current_owner, "ignore " + state.current->id);
  state.current = next.screen;
  state.current_owner = next.client;
  state.shown_frames = 0;
  if (next.screen != nullptr) send(next.client, "listen " + next.screen->id);
}

// Counts down the timeout of the screen on the display; true when it ran out
// and the screen was deleted.
bool timed_out(LcdState& state) {
  LcdScreen* screen = state.current;
  // A timeout of 0 or less means none; a timeout of 1 runs out in this very call. Only frames
  // spent on the display count.
  if (screen == nullptr || screen->timeout <= 0 || --screen->timeout > 0) return false;
  LcdClient* owner = state.current_owner;
  send(owner, "ignore " + screen->id);
  // Cleared before the erase, so the state never points at a removed screen; the id had to be read
  // earlier still, for the ignore.
  state.current = nullptr;
  state.current_owner = nullptr;
  state.shown_frames = 0;
  auto& screens = owner->screens;
  screens.erase(std::find_if(screens.begin(), screens.end(), [&](const auto& s) { return s.get() == screen; }));
  return true;
}

}  // namespace

bool lcdproc_frame(LcdState& state) {
  ++state.frame;
  bool changed = timed_out(state);
  // Built after timed_out, since the entries hold plain pointers that a deletion would leave
  // dangling.
  std::vector<Entry> list = entries(state);
  int best = -1;
  for (const Entry& e : list) best = std::max(best, entry_priority(state, e));
  // The layout's entry has a null screen, so it matches when no client's screen is on the display.
  auto now = std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.screen == state.current; });
  // A screen gone or made hidden leaves at once; no current entry at all
  // (the layout taken out of the rotation) counts as the lowest class.
  int current = now == list.end() ? -1 : entry_priority(state, *now);
  if (best <= kLcdHidden) {
    if (state.current != nullptr) {
      switch_to(state, {nullptr, nullptr});
      changed = true;
    }
    return changed;
  }
  // A higher class takes over at once, whatever is left of the current duration. This also catches
  // now == list.end(), where current is -1, so the code below may use now.
  if (best > current) {
    auto first = std::find_if(list.begin(), list.end(), [&](const Entry& e) { return entry_priority(state, e) == best; });
    switch_to(state, *first);
    return true;
  }
  // switch_to set this to 0, so with a duration of 32 the 32nd frame after the switch hands over.
  ++state.shown_frames;
  int duration = state.current != nullptr && state.current->duration > 0 ? state.current->duration
                                                                         : state.default_duration;
  if (state.shown_frames < duration || (current != kLcdInfo && current != kLcdForeground)) return changed;
  // The next entry of the same class, wrapping to the first.
  for (std::size_t step = 1; step < list.size(); ++step) {
    // Steps 1 to size - 1 never come back to now itself: with three entries and now at index 2,
    // indexes 0 and 1 are tried.
    const Entry& e = list[(static_cast<std::size_t>(now - list.begin()) + step) % list.size()];
    if (entry_priority(state, e) != current) continue;
    switch_to(state, e);
    return true;
  }
  state.shown_frames = 0;  // alone in its class: a new turn of its own
  return changed;
}

namespace {

struct Canvas {
  int rows, cols;
  std::string cells;
  char full;

  void put(int row, int col, char c) {
    if (row >= 0 && row < rows && col >= 0 && col < cols) cells[static_cast<std::size_t>(row) * cols + col] = c;
  }
  void text(int row, int col, const std::string& s, int max_col) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      int c = col + static_cast<int>(i);
      // max_col is the last column allowed. Columns left of 0 are dropped one by one in put, so
      // the rest of the text still shows.
      if (c > max_col) break;
      put(row, c, s[i]);
    }
  }
};

char icon_char(const std::string& name, char full) {
  struct IconChar {
    const char* name;
    char c;
  };
  static const IconChar kIcons[] = {
      {"HEART_OPEN", '-'},      {"HEART_FILLED", '#'},     {"ARROW_UP", '^'},       {"ARROW_DOWN", 'v'},
      {"ARROW_LEFT", '<'},      {"ARROW_RIGHT", '>'},      {"CHECKBOX_OFF", 'N'},   {"CHECKBOX_ON", 'Y'},
      {"CHECKBOX_GRAY", 'o'},   {"SELECTOR_AT_LEFT", '>'}, {"SELECTOR_AT_RIGHT", '<'}, {"ELLIPSIS", '_'},
      {"STOP", '#'},            {"PAUSE", '"'},            {"PLAY", '>'},           {"PLAYR", '<'},
      {"FF", '}'},              {"FR", '{'},               {"NEXT", ']'},           {"PREV", '['},
      {"REC", '*'},
  };
  for (const IconChar& icon : kIcons) {
    if (name == icon.name) return icon.c;
  }
  return full;  // BLOCK_FILLED
}

// Big digits in three rows of three cells (the colon: one cell), drawn with
// strokes, in the lower three of the four rows a big digit takes.
void draw_big_digit(Canvas& canvas, int digit, int col, int top, int max_col) {
  static const char* const kDigits[11][3] = {
      {" _ ", "| |", "|_|"}, {"   ", "  |", "  |"}, {" _ ", " _|", "|_ "}, {" _ ", " _|", " _|"},
      {"   ", "|_|", "  |"}, {" _ ", "|_ ", " _|"}, {" _ ", "|_ ", "|_|"}, {" _ ", "  |", "  |"},
      {" _ ", "|_|", "|_|"}, {" _ ", "|_|", " _|"}, {" ", ".", "."},
  };
  if (digit < 0 || digit > 10) return;
  for (int r = 0; r < 3; ++r) canvas.text(top + 1 + r, col, kDigits[digit][r], max_col);
}

// The visible part of a scrolling text of width cells at this frame.
std::string scrolled(const LcdWidget& w, const std::string& text, int width, long long frame) {
  int length = static_cast<int>(text.size());
  if (width <= 0) return "";
  if (length <= width) return text;
  // A positive speed is frames per step, a negative one steps per frame: at frame 12, speed 3
  // gives 4 steps and speed -2 gives 24. Speed 0 stands still.
  long long steps = w.speed > 0 ? frame / w.speed : frame * -static_cast<long long>(w.speed);
  if (w.direction == 'm') {
    std::string loop = text + "   ";
    int offset = static_cast<int>(steps % static_cast<long long>(loop.size()));
    // Doubled so that a window near the end runs on into the beginning: ten characters make a loop
    // of 13, and offset 12 with width 4 takes one blank and the first three characters.
    std::string doubled = loop + loop;
    return doubled.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(width));
  }
  // Back and forth over the part that does not fit.
  int span = length - width;
  // Ten characters in width 4 give span 6 and a cycle of 12, so step 8 folds back to offset 4.
  // Text that fits has returned already, so span is at least 1 and the modulo is defined.
  int offset = static_cast<int>(steps % (2LL * span));
  if (offset > span) offset = 2 * span - offset;
  return text.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(width));
}

void draw_widget(Canvas& canvas, const LcdWidget& w, int dx, int dy, int max_col, int max_row, const LcdState& state) {
  int row = w.y - 1 + dy, col = w.x - 1 + dx;
  if (row > max_row) return;
  // Clients hide a widget at column or row 0; a widget never set is there.
  bool placed = w.type == LcdWidgetType::Title || (w.x >= 1 && (w.type == LcdWidgetType::Num || w.y >= 1));
  if (!placed) return;
  switch (w.type) {
    case LcdWidgetType::String:
      canvas.text(row, col, w.text, max_col);
      break;
    case LcdWidgetType::Title: {
      std::string title = "## " + w.text + " ";
      // Only pads; the substr below cuts a longer title. CPU on 20 columns becomes "## CPU " and
      // 13 more signs.
      title.resize(static_cast<std::size_t>(std::max(canvas.cols, static_cast<int>(title.size()))), '#');
      canvas.text(dy, dx, title.substr(0, static_cast<std::size_t>(canvas.cols)), max_col);
      break;
    }
    case LcdWidgetType::Hbar:
      // Only whole cells are drawn: length 13 with cells 5 wide fills 2. The max prevents a
      // division by a cell width of 0.
      for (int i = 0; i < w.length / std::max(state.display.cell_width, 1) && col + i <= max_col; ++i)
        canvas.put(row, col + i, canvas.full);
      break;
    case LcdWidgetType::Vbar:
      for (int i = 0; i < w.length / std::max(state.display.cell_height, 1) && row - i >= 0; ++i)
        canvas.put(row - i, col, canvas.full);
      break;
    case LcdWidgetType::Icon:
      if (col <= max_col) canvas.put(row, col, icon_char(w.text, canvas.full));
      break;
    case LcdWidgetType::Scroller: {
      // max_col + 1 - dx turns the clip edge back into the widget's own columns, which count from
      // 1: dx 4 and max_col 13 give 10, so x 3 and right 20 leave width 8.
      int width = std::min(w.right, max_col + 1 - dx) - w.x + 1;
      if (w.direction == 'v') {
        int height = w.bottom - w.y + 1;
        if (width <= 0 || height <= 0) break;
        // Rounded up so that a partly filled last line counts: 25 characters in width 10 make 3
        // lines.
        int lines = static_cast<int>((w.text.size() + width - 1) / width);
        long long steps = w.speed > 0 ? state.frame / w.speed : state.frame * -static_cast<long long>(w.speed);
        int first = lines > height ? static_cast<int>(steps % (lines - height + 1)) : 0;
        for (int r = 0; r < height && first + r < lines; ++r)
          canvas.text(row + r, col, w.text.substr(static_cast<std::size_t>(first + r) * width, width), max_col);
      } else {
        canvas.text(row, col, scrolled(w, w.text, width, state.frame), max_col);
      }
      break;
    }
    case LcdWidgetType::Num:
      draw_big_digit(canvas, w.length, col, dy, max_col);
      break;
    case LcdWidgetType::Frame:
      break;
  }
}

}  // namespace

std::string lcdproc_render(const LcdState& state, const LcdScreen& screen, int rows, int cols, int full_block) {
  // Clamped before the cast to an unsigned size, which would turn a negative count into a huge
  // one.
  rows = std::max(rows, 0);
  cols = std::max(cols, 0);
  Canvas canvas{rows, cols, std::string(static_cast<std::size_t>(rows) * cols, ' '),
                full_block >= 0 ? static_cast<char>(full_block) : '#'};
  for (const LcdWidget& w : screen.widgets) {
    // Left for its frame's turn below. Drawing follows the list order, so a later widget covers an
    // earlier one.
    if (!w.frame.empty()) continue;
    if (w.type != LcdWidgetType::Frame) {
      draw_widget(canvas, w, 0, 0, cols - 1, rows - 1, state);
      continue;
    }
    // The widgets of a frame, placed relative to its top left and cut at
    // its edges.
    for (const LcdWidget& inner : screen.widgets) {
      // A frame at x 5, y 2 with right 12 on 20 columns passes dx 4, dy 1 and max_col 11.
      if (inner.frame == w.id) draw_widget(canvas, inner, w.x - 1, w.y - 1, std::min(w.right, cols) - 1, w.bottom - 1, state);
    }
  }
  return canvas.cells;
}

bool lcdproc_key(LcdState& state, const std::string& name) {
  if (LcdScreen* screen = state.current; screen != nullptr) {
    // The shown screen's own keys win even over another client's exclusive hold, and only this
    // event names the screen.
    if (std::find(screen->keys.begin(), screen->keys.end(), name) != screen->keys.end()) {
      send(state.current_owner, "key " + name + " " + screen->id);
      return true;
    }
  }
  auto holds = [&](const LcdClient* client, bool exclusive_only) {
    return std::any_of(client->keys.begin(), client->keys.end(),
                       [&](const LcdKey& k) { return k.name == name && (k.exclusive || !exclusive_only); });
  };
  LcdClient* target = nullptr;
  for (const auto& client : state.clients) {
    if (holds(client.get(), true)) target = client.get();
  }
  if (target == nullptr && state.current_owner != nullptr && holds(state.current_owner, false)) {
    target = state.current_owner;
  }
  for (const auto& client : state.clients) {
    // target is tested first, so this picks the first holder and only when no earlier rule chose a
    // client.
    if (target == nullptr && holds(client.get(), false)) target = client.get();
  }
  if (target == nullptr) return false;
  send(target, "key " + name);
  return true;
}
