// Why a layout gave the main loop nothing to do.
#pragma once

#include <string>

// Explains why the layout placed no widget with a timer: the layout is not
// defined, its widgets are not defined, or they failed to start (their own
// messages came before). Reads the configuration only.
std::string layout_empty_reason(const char* layout);
