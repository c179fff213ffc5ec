// Small helpers shared by the data plugins: lines and words of a kernel file,
// trimming, key building, reuse windows and whole-number arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "eval/result.h"

// Calls f(line) for every line of text, without its line feed. A line longer
// than max_length is cut there; the rest of it is dropped rather than read as
// a line of its own.
template <class F>
void for_each_line(std::string_view text, std::size_t max_length, F&& f) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    f(line.substr(0, max_length));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// Words of a line, separated by runs of the given delimiter characters.
class Words {
 public:
  Words(std::string_view text, const char* delimiters) : rest_(text), delimiters_(delimiters) {}
  // The next word, or an empty view at the end.
  std::string_view next();

 private:
  bool is_delimiter(char c) const;
  std::string_view rest_;
  std::string_view delimiters_;
};

// Removes leading and trailing white space (space, \t, \n, \v, \f, \r).
std::string_view trim(std::string_view text);

// Splits "key: value" at the first ':', both sides trimmed; false without one.
bool split_at_colon(std::string_view line, std::string_view& key, std::string_view& value);

// Copies parts joined by '.' into buffer, cut to size - 1 characters, and
// returns buffer.
const char* join_key(char* buffer, std::size_t size, std::initializer_list<std::string_view> parts);

// Copies text into buffer, cut to size - 1 characters, and returns buffer.
const char* copy_text(char* buffer, std::size_t size, std::string_view text);

// True when a value read age_ms milliseconds ago may be used again. A negative
// age (nothing read yet) never is.
inline bool within_reuse_window(int64_t age_ms, int window_ms) { return age_ms >= 0 && age_ms <= window_ms; }

// The argument's number truncated toward zero and kept within the int range
// (NaN gives 0): delays in milliseconds, indexes.
int whole_argument(Result* argument);
