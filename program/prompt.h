// The interactive expression prompt (-i): reads lines, evaluates each one and
// prints its value, until the end of the input.
#pragma once

#include <cstdio>

// On a terminal (in and out both) the line can be edited and earlier lines
// recalled, where the program was built with line editing; other input is
// read as plain lines.
void interactive_prompt(std::FILE* in, std::FILE* out);

// True (after logging why) when the prompt cannot run beside the display of
// this driver: the Curses display owns the terminal the prompt would use.
bool prompt_refuses_driver(const char* driver);

// Prints a value by its type mask: "%g", "'%s'" or "'%s' (%g)".
void print_result(std::FILE* out, int type, const char* text, double number);
