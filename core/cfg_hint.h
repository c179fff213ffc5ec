// Messages that help with configuration mistakes: where a failing setting
// came from, how to fix a refused file, and a quote left open.
#pragma once

#include <string>

// While alive, marks the evaluation of section.key. When an error line was
// logged meanwhile (the evaluator's own messages), the destructor adds one
// line naming the section, the key and where it came from:
// "cfg: in section 'Widget:CPU', key 'expression', f.conf line 12". The
// lines logged meanwhile count as one problem.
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
  unsigned problems_before_;
};

// After a message about section.key's value: when the value came from a
// line of the file, logs a follow-up line naming it (the form of
// SettingOrigin's line). Logs nothing for values from -c or without a line.
void config_report_origin(const char* section, const char* key);

// After a refused configuration file: logs how to make it acceptable. A file
// of another user is to be copied (never taken over), with sudo when the
// user may not read it; a file of the user's own gets the chgrp or chmod
// command that fixes it. Logs nothing when the file is missing or not a
// regular file.
void config_security_hint(const char* file);

// Called when section.key (raw text, no quotes) did not compile or gave an
// empty text where a text was asked for: when raw looks like a text without
// its quotes ("Status", "0x378", "/dev/parport0"), logs once per key that
// texts are quoted, with the quoted form, and its file and line or -c.
// follow_up: the line explains an error logged just before (the evaluator's).
void config_unquoted_hint(const char* section, const char* key, const char* raw, bool follow_up);
// Forgets which keys were told (tests, a new load).
void config_unquoted_reset();

// Logs a warning when a quote in the trimmed line text is not closed: the
// value then runs to the end of the line, comment included.
void config_quote_check(const char* file, int line, const std::string& text);
