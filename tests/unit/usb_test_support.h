// Shared pieces of the USB driver tests: a configuration text around a
// display section, and the value of an expression.
#pragma once

#include <string>

#include "eval/evaluator.h"
#include "eval/result.h"
#include "tests/unit/plugin_test_support.h"

namespace usb_test {

// A configuration whose display "D" has the given keys (one per line), with
// layout "L" made of the given text when it is not empty, plus extra sections.
inline std::string config(const std::string& keys, const std::string& layout = "", const std::string& extra = "") {
  std::string text = "Display 'D'\nDisplay D {\n" + keys + "\n}\n" + extra + "\n";
  if (!layout.empty()) text += "Layout 'L'\nLayout L {\n" + layout + "\n}\n";
  return text;
}

// A text widget named name showing expression, width characters wide.
inline std::string text_widget(const std::string& name, const std::string& expression, int width) {
  return "Widget " + name + " {\n class 'Text'\n expression " + expression + "\n width " + std::to_string(width) +
         "\n update 100\n}\n";
}

// A text widget named name whose number grows every 100 ms, so that the
// display is written all the time (its variable "n").
inline std::string counter_widget(const std::string& name) {
  return "Variables {\n n 0\n}\n" + text_widget(name, "n = n + 1", 4);
}


}  // namespace usb_test
