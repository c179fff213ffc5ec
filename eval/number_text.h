// Numbers to text and back without the C library's printf and strtod on the
// usual path: both give exactly the library's result (C locale), and hand
// anything unusual over to the library itself.
//
// A widget formats its value and a data plugin converts what it read on
// every update; the library's routines are large and each touches several
// pages of code and locale tables, which an idle daemon pays for again on
// every wake-up.
#pragma once

#include <cstddef>

// Writes number as printf's "%.*f" with the given precision into buffer
// (always zero-terminated when size > 0) and returns the length printf
// would give, which may be size or more when the buffer is too small.
// Exact digits and rounding (ties to even on the binary value) for finite
// numbers below 2^64 and precisions 0 to 18; others go through snprintf.
int number_to_fixed(char* buffer, std::size_t size, double number, int precision);

// Converts the start of text as strtod does: leading white space, a sign,
// digits with one optional '.'; *end (when end is not null) is set after
// the last character used, or to text when there is no number. Whole
// numbers of up to 19 significant digits, and decimals of up to 22 places
// whose digits make at most 2^53, convert here, exactly; exponents,
// hexadecimal, "inf", "nan" and longer digit runs go to strtod.
double number_from_text(const char* text, const char** end = nullptr);
