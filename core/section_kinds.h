// The kinds of top-level sections that the program reads ("Display",
// "Layout", "Widget", "Variables", "Plugin"). A section of any other kind,
// such as a misspelt "Widgte Load {", is read by nothing: the configuration
// reader notes every top-level section, and the start and the check name
// each one of another kind, so that it is not silently left out.
#pragma once

#include <string>

// Forgets the sections noted so far (the reader calls it as a read begins).
void section_kinds_reset();
// Notes a top-level section of kind with its label ("" for none), opened on
// line of the file.
void section_kinds_note(const std::string& kind, const std::string& label, int line);
// Logs one error for each noted section of an unknown kind, with file and
// line and the nearest known kinds by spelling (letter case does not count),
// then forgets the notes. Returns the number of such sections.
int section_kinds_report(const char* file);
