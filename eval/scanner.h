// Tokenizer of the expression language (internal to the evaluator).
#pragma once

#include <string>

enum TokenKind : int { kTokenEnd = 0, kTokenName = 1, kTokenNumber = 2, kTokenString = 3, kTokenOperator = 4 };

struct Scanner {
  const char* expression = nullptr;  // the whole text, for messages
  const char* position = nullptr;    // always on the next significant character
  int kind = kTokenEnd;
  int op = 0;
  std::string text;  // the current token's text; empty at the end or on garbage

  explicit Scanner(const char* source) : expression(source), position(source) {}

  // Reads the next token; reports garbage it cannot tokenize and then stays
  // on it, so the parser sees the end of the input.
  void next();

  bool is_op(int code) const { return kind == kTokenOperator && op == code; }
};
