// The large configuration of the load and check benchmarks: sections of 98
// keys each, written into a temporary file.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

// head, then "Widget Wn { ... }" sections until the text has lines lines.
inline std::string large_configuration(const std::string& head, int lines) {
  std::string text = head;
  int count = 0;
  for (char c : head) count += c == '\n';
  for (int section = 0; count < lines; ++section) {
    text += "Widget W" + std::to_string(section) + " {\n";
    ++count;
    for (int key = 0; key < 98 && count < lines - 1; ++key, ++count) {
      text += "  key" + std::to_string(key) + " 'value " + std::to_string(section * 100 + key) + "'\n";
    }
    text += "}\n";
    ++count;
  }
  return text;
}

// Writes text into a new private file below /tmp; returns its name, or ""
// on failure. The caller removes it.
inline std::string write_temporary(const std::string& text) {
  char name[] = "/tmp/statorium-bench-config-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return "";
  bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  if (!written) unlink(name);
  return written ? name : "";
}
