/*
 * Sets, converts and copies values, and manages the buffers behind their text. New buffers come
 * from result_new_buffer and old ones leave through release_text, which keeps small ones in a
 * shared pool. The size field selects the pool slot, so it must equal the buffer's real capacity.
 * The pool has no lock, so Results may be changed on one thread at a time only.
 */
#include "eval/result.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "eval/number_text.h"

// NaN needs its own test because it would fail both range checks and reach the cast, which is
// undefined for it. 1e10 gives INT_MAX and -2.7 gives -2.
int number_to_int(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

// 14 characters take 16 bytes, but 15 already take 32, so there is always room for the terminator.
int32_t result_capacity(std::size_t n) { return static_cast<int32_t>(16 * ((n + 1) / 16 + 1)); }

namespace {

// Released buffers of the small capacities (16, 32, 48 and 64 bytes) wait
// here for the next text of their size: values set on every update then
// never go through the allocator, whose code and bookkeeping would be
// touched on every wake-up.
constexpr int kPooledSizes = 4;
// At most 8 * (16 + 32 + 48 + 64) = 1280 bytes wait in the pool.
constexpr int kPooledPerSize = 8;
struct TextPool {
  std::unique_ptr<char[]> free[kPooledSizes][kPooledPerSize];
  int count[kPooledSizes] = {};
};
TextPool pool;

// Capacity 16 maps to slot 0 and 64 to slot 3; 0, 24 and 80 give -1, meaning not pooled.
int pool_slot(int32_t capacity) {
  int slot = capacity / 16 - 1;
  return capacity % 16 == 0 && slot >= 0 && slot < kPooledSizes ? slot : -1;
}

void release_text(Result& result) {
  int slot = pool_slot(result.size);
  if (result.string && slot >= 0 && pool.count[slot] < kPooledPerSize) {
    pool.free[slot][pool.count[slot]++] = std::move(result.string);
  }
  // Frees a buffer the pool did not take; after the move above it does nothing.
  result.string.reset();
  result.size = 0;
}

}  // namespace

// The old buffer is released first, so a request for the same small capacity can get it straight
// back, old text included.
void result_new_buffer(Result& result, int32_t capacity) {
  release_text(result);
  int slot = pool_slot(capacity);
  if (slot >= 0 && pool.count[slot] > 0) {
    result.string = std::move(pool.free[slot][--pool.count[slot]]);
  } else {
    result.string = std::make_unique<char[]>(static_cast<std::size_t>(capacity));
  }
  result.size = capacity;
}

void result_reserve_text(Result& result, std::size_t n) {
  // Strictly greater than n, to leave a byte for the terminator.
  if (result.string && static_cast<std::size_t>(result.size) > n) return;
  result_new_buffer(result, result_capacity(n));
}

Result* result_set(Result& result, int type, double number, const char* string) {
  switch (type) {
    case R_NUMBER:
      result_clear(result);
      result.type = R_NUMBER;
      result.number = number;
      return &result;
    case R_STRING: {
      // Looking one character past the limit tells a text of exactly 65535 characters from a
      // longer one, without measuring all of it. A null string counts as empty.
      std::size_t n = string != nullptr ? strnlen(string, kResultTextLimit + 1) : 0;
      if (n > kResultTextLimit) {
        log_error("Evaluator: warning: text cut to %zu characters", kResultTextLimit);
        n = kResultTextLimit;
      }
      // string must not point into this Result's own buffer, which may be replaced here before the
      // copy.
      result_reserve_text(result, n);
      if (n > 0) std::memcpy(result.string.get(), string, n);
      result.string[n] = '\0';
      result.type = R_STRING;
      result.number = 0;
      return &result;
    }
    default:
      log_error("Evaluator: internal error: invalid result type %d", type);
      return nullptr;
  }
}

Result* result_set_number(Result& result, double value) { return result_set(result, R_NUMBER, value, nullptr); }

Result* result_set_string(Result& result, const char* value) { return result_set(result, R_STRING, 0, value); }

double result_to_number(Result* result) {
  if (result == nullptr) {
    log_error("Evaluator: internal error: NULL result");
    return 0;
  }
  if (result->type == 0) return 0;
  if (result->type & R_NUMBER) return result->number;
  if (result->type & R_STRING) {
    result->number = number_from_text(result->string.get());
    // Adds the number form and keeps the text, so later calls return at the check above.
    result->type |= R_NUMBER;
    return result->number;
  }
  log_error("Evaluator: internal error: invalid result type %d", result->type);
  return 0;
}

const char* result_to_string(Result* result) {
  if (result == nullptr) {
    log_error("Evaluator: internal error: NULL result");
    return nullptr;
  }
  if (result->type == 0) return nullptr;
  if (result->type & R_STRING) return result->string.get();
  if (result->type & R_NUMBER) {
    // The longest "%g" output, such as -1.23457e+308, has 13 characters and fits in 16 bytes.
    result_new_buffer(*result, 16);
    std::snprintf(result->string.get(), 16, "%g", result->number);
    result->type |= R_STRING;
    return result->string.get();
  }
  log_error("Evaluator: internal error: invalid result type %d", result->type);
  return nullptr;
}

Result* result_copy(Result& destination, const Result& source) {
  if (&destination == &source) return &destination;
  destination.type = source.type;
  destination.number = source.number;
  if (source.string) {
    // The text fits in source.size bytes, so a buffer at least that large can take it. size itself
    // is not copied, as it describes the destination's own buffer.
    if (!destination.string || destination.size < source.size) result_new_buffer(destination, source.size);
    std::strcpy(destination.string.get(), source.string.get());
  } else {
    release_text(destination);
  }
  return &destination;
}

void result_clear(Result& result) {
  result.type = 0;
  result.number = 0;
  release_text(result);
}
