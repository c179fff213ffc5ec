// Result: the value of an expression and of every expression function.
//
// A Result holds a number, a string, or both (a value converted once keeps both
// forms). String buffers grow in steps of 16 bytes and are reused while they
// are large enough, so a widget evaluated on every tick does not allocate.
#pragma once

#include <cstdint>
#include <memory>

inline constexpr int32_t R_NUMBER = 1;
inline constexpr int32_t R_STRING = 2;

struct Result {
  int32_t type = 0;    // bit mask of R_NUMBER and R_STRING; 0 = empty
  int32_t size = 0;    // capacity of the string buffer in bytes, 0 without one
  double number = 0;   // valid when type has R_NUMBER
  std::unique_ptr<char[]> string;  // zero-terminated; valid when type has R_STRING
};

// Longest text a Result holds; longer texts are cut (with a warning). Without
// a bound, an expression such as s = s . s doubles its text on every tick.
inline constexpr std::size_t kResultTextLimit = 65535;

// Capacity taken for a text of n characters: 16 * ((n + 1) / 16 + 1).
int32_t result_capacity(std::size_t n);

// Sets a single form, replacing the old value; the string buffer is reused
// when its capacity exceeds the text length. Both return the Result.
Result* result_set_number(Result& result, double value);
Result* result_set_string(Result& result, const char* value);

// Sets the value with a type code (R_NUMBER or R_STRING); any other type logs
// an internal error and returns nullptr.
Result* result_set(Result& result, int type, double number, const char* string);

// The number form; converts (and caches) the string form as atof does
// (through number_from_text).
// A null or empty Result gives 0.
double result_to_number(Result* result);

// The string form, owned by the Result; a number is printed with "%g" into a
// 16-byte buffer and cached. A null or empty Result gives nullptr, which
// callers treat as the empty string.
const char* result_to_string(Result* result);

// The one conversion from an evaluated number to an int setting (a delay, a
// line number, a key value, a limit): truncated toward zero and kept within
// the range of int; NaN gives 0.
int number_to_int(double value);
inline int result_to_int(Result* result) { return number_to_int(result_to_number(result)); }

// Copies type, number and text; the destination buffer is reused when its
// capacity is at least the source's.
Result* result_copy(Result& destination, const Result& source);

// Releases the buffer and zeroes the value.
void result_clear(Result& result);

// Releases the buffer and gives the Result a new one of the given capacity
// (its text is undefined until written). Released buffers of up to 64 bytes
// are kept for the next ones, so a text set on every update costs no trip
// through the allocator.
void result_new_buffer(Result& result, int32_t capacity);

// Makes room for a text of n characters: the buffer stays when its capacity
// exceeds n, else a new one of result_capacity(n) bytes replaces it.
void result_reserve_text(Result& result, std::size_t n);

// The string form, or "" where result_to_string gives none.
inline const char* result_text(Result* result) {
  const char* s = result_to_string(result);
  return s != nullptr ? s : "";
}
