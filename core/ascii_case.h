// Text compared without regard to ASCII case, as strcasecmp and strncasecmp
// compare it in the C locale the program runs in, but without the locale
// tables the library consults on every call: the data plugins compare keys
// on every update.
#pragma once

#include <string_view>

inline unsigned char ascii_lower(char c) {
  auto u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

// Below, at or above 0 as strcasecmp(a, b) is.
inline int ascii_case_compare(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int d = ascii_lower(*a) - ascii_lower(*b);
    if (d != 0 || *a == '\0') return d;
  }
}

// Whether a and b are the same text apart from case.
inline bool ascii_case_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}
