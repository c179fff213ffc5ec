/*
 * Cuts an expression into tokens, one for each call of next(), which leaves the result in kind, op
 * and text. Constructing a Scanner reads nothing, so next() must run once before the first token
 * is looked at. The first character chooses between name, number, quoted string and operator, and
 * position then moves past the token and the blanks after it.
 */
#include "eval/scanner.h"

#include <cstring>

#include "core/log.h"
#include "eval/evaluator.h"

namespace {

// Operator texts in table order; searched from the last entry to the first so
// that a two-character operator wins over its one-character prefix.
struct OperatorText {
  const char* text;
  int code;
};
constexpr OperatorText kOperators[] = {
    {";", kOpSequence}, {"=", kOpAssign},   {"?", kOpCondition}, {":", kOpColon},    {"|", kOpOr},
    {"&", kOpAnd},      {"<", kOpLess},     {">", kOpGreater},   {"+", kOpPlus},     {"-", kOpMinus},
    {".", kOpConcat},   {"*", kOpMultiply}, {"/", kOpDivide},    {"%", kOpRemainder}, {"^", kOpPower},
    {"!", kOpNot},      {"(", kOpOpen},     {",", kOpComma},     {")", kOpClose},    {"==", kOpEqual},
    {"!=", kOpNotEqual}, {"<=", kOpLessEqual}, {">=", kOpGreaterEqual},
};

// A line break is not a blank, so outside quotes it is reported as garbage.
bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool starts_name(char c) { return is_alpha(c) || c == '_'; }
bool in_name(char c) { return starts_name(c) || is_digit(c); }

const char* skip_blanks(const char* p) {
  while (is_blank(*p)) ++p;
  return p;
}

// Takes at most one "::" part, and only when a name follows: "test::bar" is one name, while
// "a::b::c" ends after "a::b".
const char* scan_name(const char* p) {
  while (in_name(*p)) ++p;
  if (p[0] == ':' && p[1] == ':' && starts_name(p[2])) {
    p += 2;
    while (in_name(*p)) ++p;
  }
  return p;
}

const char* scan_digits(const char* p) {
  while (is_digit(*p)) ++p;
  return p;
}

}  // namespace

void Scanner::next() {
  kind = kTokenEnd;
  op = 0;
  text.clear();
  if (position == nullptr) return;

  const char* p = skip_blanks(position);
  const char* start = p;
  if (starts_name(*p)) {
    p = scan_name(p);
    kind = kTokenName;
  } else if (is_digit(*p)) {
    p = scan_digits(p);
    // A dot right after the digits belongs to the number: "1.2.3" reads as 1.2 and .3, while "1 .
    // 2" keeps the dot as an operator.
    if (*p == '.') p = scan_digits(p + 1);
    kind = kTokenNumber;
  } else if (*p == '.' && is_digit(p[1])) {
    // Tested before the operators, or ".5" would start with the concatenation dot.
    p = scan_digits(p + 1);
    kind = kTokenNumber;
  } else if (*p == '\'') {
    start = ++p;
    while (*p != '\0' && *p != '\'') ++p;
    text.assign(start, p);
    if (*p == '\'') ++p;
    kind = kTokenString;
  } else {
    for (int i = static_cast<int>(std::size(kOperators)) - 1; i >= 0; --i) {
      std::size_t n = std::strlen(kOperators[i].text);
      if (std::strncmp(p, kOperators[i].text, n) == 0) {
        kind = kTokenOperator;
        op = kOperators[i].code;
        p += n;
        break;
      }
    }
  }

  if (kind == kTokenEnd && *p != '\0') {
    log_error("Evaluator: parse error in <%s>: garbage <%s>", expression, p);
  }
  // A string already has its text without the quotes; assigning from start to p would bring the
  // closing quote back.
  if (kind != kTokenString && kind != kTokenEnd) text.assign(start, p);
  position = skip_blanks(p);
}
