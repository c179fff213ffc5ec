#include "core/format_bounded.h"

#include <cstdarg>

namespace {

// Appends characters to a fixed buffer, never beyond size - 1 of them.
struct BoundedWriter {
  char* buffer;
  std::size_t limit;
  std::size_t length = 0;

  bool full() const { return length >= limit; }
  void put(char c) {
    if (!full()) buffer[length++] = c;
  }
  // A null string adds nothing.
  void put(const char* s) {
    while (s != nullptr && *s != '\0' && !full()) put(*s++);
  }
  void put_unsigned(unsigned long value, unsigned base) {
    char digits[24];
    int n = 0;
    // Digits come out lowest first and are written in reverse; the do loop gives 0 its one digit.
    do {
      digits[n++] = "0123456789abcdef"[value % base];
      value /= base;
    } while (value != 0);
    while (n > 0) put(digits[--n]);
  }
};

}  // namespace

int format_bounded(char* buffer, std::size_t size, const char* format, ...) {
  BoundedWriter out{buffer, size - 1};
  va_list ap;
  va_start(ap, format);
  for (const char* p = format; *p != '\0' && !out.full(); ++p) {
    if (*p != '%') {
      out.put(*p);
      continue;
    }
    switch (p[1]) {
      case 's': out.put(va_arg(ap, const char*)); break;
      case 'd': {
        long value = va_arg(ap, int);
        if (value < 0) out.put('-');
        out.put_unsigned(static_cast<unsigned long>(value < 0 ? -value : value), 10);
        break;
      }
      case 'u': out.put_unsigned(va_arg(ap, unsigned), 10); break;
      case 'x': out.put_unsigned(va_arg(ap, unsigned), 16); break;
      default:
        // Unknown conversion: keep the '%' and read the next character as text.
        out.put('%');
        // Skips the extra step below, so %5 comes out as %5 and a lone % at the end does not run
        // past the terminator.
        continue;
    }
    ++p;
  }
  va_end(ap);
  buffer[out.length] = '\0';
  return static_cast<int>(out.length);
}
