// Configuration texts and small helpers for the tests of the serial
// character displays: a display section on a simulated module's port, text
// and bar widgets, one layout, and byte strings.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace serial_env {

// A widget placed at the 1-based row and column of the layout.
struct Placed {
  std::string name, section;
  int row, col;
};

// Text widget showing expression in width cells, left-aligned.
inline Placed text(const std::string& name, const std::string& expression, int width, int row, int col) {
  return {name,
          "Widget " + name + " {\n class 'Text'\n expression " + expression + "\n width " + std::to_string(width) +
              "\n align 'L'\n update 100\n}\n",
          row, col};
}

// Bar widget of length cells growing east from min 0 to max 100.
inline Placed bar(const std::string& name, const std::string& expression, int length, int row, int col) {
  return {name,
          "Widget " + name + " {\n class 'Bar'\n expression " + expression + "\n min 0\n max 100\n length " +
              std::to_string(length) + "\n update 100\n}\n",
          row, col};
}

// The whole configuration: display section D with Driver, Port and the
// extra keys (one "Key value" per line), the widgets and layout L.
inline std::string config(const std::string& driver, const std::string& port, const std::string& keys,
                          const std::vector<Placed>& widgets = {}) {
  std::string text = "Display 'D'\nLayout 'L'\nDisplay D {\n Driver '" + driver + "'\n Port '" + port + "'\n" + keys +
                     "\n}\n";
  std::string layout = "Layout L {\n";
  for (const Placed& w : widgets) {
    text += w.section;
    layout += " Row" + std::to_string(w.row) + " {\n  Col" + std::to_string(w.col) + " '" + w.name + "'\n }\n";
  }
  return text + layout + "}\n";
}


inline std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

}  // namespace serial_env
