/*
 * Cuts text into words, trimmed pieces and key/value pairs, and builds terminated strings in
 * buffers the caller owns. The parsing half copies nothing: its results are views into the
 * caller's text and last only as long as that text. The copying half cuts what does not fit and
 * still ends it with a zero byte.
 */
#include "plugins/plugin_text.h"

#include <cmath>
#include <algorithm>
#include <cstring>

// Plain loops over the few delimiter characters: the library's searches call
// memchr once per character of the line, which costs more than the parse.
bool Words::is_delimiter(char c) const {
  for (char d : delimiters_) {
    if (c == d) return true;
  }
  return false;
}

std::string_view Words::next() {
  std::size_t start = 0, n = rest_.size();
  while (start < n && is_delimiter(rest_[start])) ++start;
  if (start == n) {
    rest_ = {};
    return {};
  }
  std::size_t end = start;
  while (end < n && !is_delimiter(rest_[end])) ++end;
  std::string_view word = rest_.substr(start, end - start);
  // The delimiter that ended the word stays in rest_ and is skipped by the next call.
  rest_.remove_prefix(end);
  return word;
}

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string_view trim(std::string_view text) {
  std::size_t start = 0, end = text.size();
  while (start < end && is_space(text[start])) ++start;
  while (end > start && is_space(text[end - 1])) --end;
  return text.substr(start, end - start);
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
    // The dot is added only while a byte stays free for the terminator: with size 8, "cpu" and
    // "user" give "cpu.use".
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
