#include "plugins/plugin_text.h"

#include <cmath>
#include <algorithm>
#include <cstring>

std::string_view Words::next() {
  std::size_t start = rest_.find_first_not_of(delimiters_);
  if (start == std::string_view::npos) {
    rest_ = {};
    return {};
  }
  rest_.remove_prefix(start);
  std::size_t end = rest_.find_first_of(delimiters_);
  std::string_view word = rest_.substr(0, end);
  rest_.remove_prefix(word.size());
  return word;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  std::size_t start = text.find_first_not_of(kSpace);
  if (start == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(kSpace);
  return text.substr(start, end - start + 1);
}

bool split_at_colon(std::string_view line, std::string_view& key, std::string_view& value) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  key = trim(line.substr(0, colon));
  value = trim(line.substr(colon + 1));
  return true;
}

const char* join_key(char* buffer, std::size_t size, std::initializer_list<std::string_view> parts) {
  std::size_t used = 0;
  bool first = true;
  for (std::string_view part : parts) {
    if (!first && used + 1 < size) buffer[used++] = '.';
    first = false;
    std::size_t n = std::min(part.size(), size - 1 - used);
    if (n > 0) std::memcpy(buffer + used, part.data(), n);
    used += n;
  }
  buffer[used] = '\0';
  return buffer;
}

const char* copy_text(char* buffer, std::size_t size, std::string_view text) {
  std::size_t n = std::min(text.size(), size - 1);
  if (n > 0) std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return buffer;
}

int whole_argument(Result* argument) { return result_to_int(argument); }
