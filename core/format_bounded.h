// A small bounded formatter for short texts in fixed buffers (section names,
// device paths, PID file contents), without the general formatter's cost.
#pragma once

#include <cstddef>

// Knows only %s, %d, %u and %x, without flags or widths; a '%' before any
// other character is copied. Writes at most size - 1 characters and always
// terminates the buffer (size >= 1). Returns the number of characters
// written. Allocates nothing.
int format_bounded(char* buffer, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
