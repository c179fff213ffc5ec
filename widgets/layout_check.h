// Why a layout gave the main loop nothing to do, and widgets it names that
// no section defines.
#pragma once

#include <string>

// Explains why the layout placed no widget with a timer: the layout is not
// defined, its widgets are not defined, or they failed to start (their own
// messages came before). Reads the configuration only.
std::string layout_empty_reason(const char* layout);

// Logs "missing 'Layout' entry in <file>!" and, when the file names no
// layout at all, the way on: with layout sections, the top-level key that
// names one; without any, that such a file is for the expression prompt and
// passes the check with -t -i.
void layout_report_missing();

// Whether a section "Widget:" + widget exists. When not, logs the layout,
// the placing key's file and line, the widget and the nearest defined widget
// names, and returns false: the layout then skips the placement.
bool layout_widget_defined(const char* layout, const char* key, const char* widget);
