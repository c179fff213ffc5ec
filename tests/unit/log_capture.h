// Collects the log lines written while a test runs, instead of printing them.
#pragma once

#include <string>
#include <vector>

#include "core/flags.h"
#include "core/log.h"

class LogCapture {
 public:
  // Folding of repeated lines is off unless asked for: a test sees every
  // line its module writes.
  explicit LogCapture(int verbosity = 0, bool folding = false) {
    lines().clear();
    log_forget_repeats();  // a line an earlier test wrote is new to this one
    log_set_folding(folding);
    foreground = 1;  // keep the system log out of unit tests
    verbose_level = verbosity;
    log_set_terminal_hook(&record);
  }
  ~LogCapture() {
    log_set_terminal_hook(nullptr);
    log_forget_repeats();
    log_set_folding(true);
    verbose_level = 0;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<std::string>& all() const { return lines(); }
  void clear() { lines().clear(); }
  std::string joined() const {
    std::string s;
    for (const auto& l : lines()) s += l + "\n";
    return s;
  }
  bool contains(const std::string& text) const {
    for (const auto& l : lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // The number of lines that begin with start.
  int count_starting(const std::string& start) const {
    int n = 0;
    for (const auto& l : lines()) n += l.rfind(start, 0) == 0 ? 1 : 0;
    return n;
  }

 private:
  static std::vector<std::string>& lines() {
    static std::vector<std::string> recorded;
    return recorded;
  }
  static int record(char* line) {
    lines().emplace_back(line);
    return 1;
  }
};
