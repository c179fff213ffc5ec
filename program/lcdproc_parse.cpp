// Splitting a protocol line into its arguments.
#include <string>
#include <vector>

#include "program/lcdproc_session.h"

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

char escaped(char c) {
  switch (c) {
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return c;
  }
}

}  // namespace

bool lcdproc_tokenize(const std::string& line, std::vector<std::string>& args) {
  args.clear();
  std::string word;
  bool in_word = false;  // a word (perhaps an empty quoted one) has begun
  char closing = 0;      // the quote that ends the quoted part, or 0
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    // Tested before the quote state, so an escaped closing quote stays in the word.
    if (c == '\\') {
      if (++i == line.size()) return false;
      word += escaped(line[i]);
      in_word = true;
    } else if (closing != 0) {
      // Only the matching sign ends the quoted part, and the word goes on after it: a"b c"d is the
      // single argument ab cd.
      if (c == closing) closing = 0;
      else word += c;
    } else if (c == '"' || c == '{') {
      closing = c == '"' ? '"' : '}';
      in_word = true;
    } else if (blank(c)) {
      if (!in_word) continue;
      // Checked before the push, so args stays within the limit; a false return leaves the earlier
      // words in it.
      if (static_cast<int>(args.size()) == kLcdMaxTokens) return false;
      args.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (closing != 0) return false;
  if (in_word) {
    if (static_cast<int>(args.size()) == kLcdMaxTokens) return false;
    args.push_back(std::move(word));
  }
  return true;
}
