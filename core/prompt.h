// The interactive expression prompt (-i): reads lines, evaluates each one and
// prints its value, until the end of the input.
#pragma once

#include <cstdio>

void interactive_prompt(std::FILE* in, std::FILE* out);

// Prints a value by its type mask: "%g", "'%s'" or "'%s' (%g)".
void print_result(std::FILE* out, int type, const char* text, double number);
