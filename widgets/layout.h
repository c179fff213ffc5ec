// The layout loader: every key of "Layout:" + name places one widget.
#pragma once

// Logs "initializing layout" and places every widget; always returns 0.
int layout_load(const char* layout);
