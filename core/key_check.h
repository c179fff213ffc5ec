// Warnings for configuration keys that nothing read: a misspelt key
// ("Dispaly", "widht") would otherwise be ignored without a word.
//
// Every lookup of the store is noted here until the report. The report looks
// at the sections that were used (a lookup fell into them, and the top level
// always): a key of the file there that nothing looked up, and that is near a
// key looked up in the same section, gets one warning with its file and line
// and the nearest keys. Other unread keys there get a line of information
// (some keys are read only in some set-ups). Sections that nothing used (a
// widget the layout does not place, the display that is not chosen) are left
// alone.
#pragma once

#include <string>

// Notes a lookup of a fully qualified key ("Widget:CPU.width"), present or
// not. Does nothing after key_check_report.
void key_check_note(const std::string& key);

// Logs the warnings (level 0) and the information lines (level 1), once;
// later lookups are no longer noted. With typos_only (after a failed start,
// which may have stopped before reading them) the information lines are left
// out. Returns the number of warnings.
int key_check_report(bool typos_only = false);

// Forgets every lookup and notes them again (tests, restart).
void key_check_reset();
