// Warnings for configuration keys that nothing read: a misspelt key
// ("Dispaly", "widht") would otherwise be ignored without a word.
//
// Every lookup of the store is noted here until the report. The report looks
// at the sections that were used (a lookup fell into them, and the top level
// always): a key of the file there that nothing looked up gets one warning
// with its file and line and the nearest keys that were looked up in the
// same section. Sections that nothing used (a widget the layout does not
// place, the display that is not chosen) are left alone.
#pragma once

#include <string>

// Notes a lookup of a fully qualified key ("Widget:CPU.width"), present or
// not. Does nothing after key_check_report.
void key_check_note(const std::string& key);

// Logs the warnings (level 0), once; later lookups are no longer noted.
// With typos_only, only keys that have a near known key are named: after a
// failed start, other keys may be unread merely because the start stopped
// before reading them. Returns the number of warnings.
int key_check_report(bool typos_only = false);

// Forgets every lookup and notes them again (tests, restart).
void key_check_reset();
