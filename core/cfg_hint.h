// Messages that help with configuration mistakes: where a failing setting
// came from, how to fix a refused file, and a quote left open.
#pragma once

#include <string>

// While alive, marks the evaluation of section.key. When an error line was
// logged meanwhile (the evaluator's own messages), the destructor adds one
// line naming the section, the key and where it came from:
// "cfg: in section 'Widget:CPU', key 'expression', f.conf line 12".
class SettingOrigin {
 public:
  SettingOrigin(const char* section, const char* key);
  ~SettingOrigin();
  SettingOrigin(const SettingOrigin&) = delete;
  SettingOrigin& operator=(const SettingOrigin&) = delete;

 private:
  const char* section_;
  const char* key_;
  unsigned errors_before_;
};

// After a refused configuration file: logs the command that makes the file
// acceptable (chmod for access by others, chown for a foreign owner or
// group). Logs nothing when the file is missing or not a regular file.
void config_security_hint(const char* file);

// Logs a warning when a quote in the trimmed line text is not closed: the
// value then runs to the end of the line, comment included.
void config_quote_check(const char* file, int line, const std::string& text);
