// Turning an evaluated number into an int setting (a delay, a key value, an
// output level) without undefined behaviour for huge values or NaN.
#pragma once

#include <climits>
#include <cmath>

// Truncates toward zero and keeps the result within the int range; NaN gives 0.
inline int truncate_to_int(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}
