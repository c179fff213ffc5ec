/*
 * Reads one line at a time, compiles it into a tree, evaluates that and prints the result by its
 * type mask until the input ends. A line that does not compile prints no result, and the loop goes
 * on.
 */
#include "core/prompt.h"

#include <cstring>

#include "eval/evaluator.h"

void print_result(std::FILE* out, int type, const char* text, double number) {
  switch (type) {
    case R_NUMBER: std::fprintf(out, "%g\n", number); break;
    case R_STRING: std::fprintf(out, "'%s'\n", text); break;
    case R_NUMBER | R_STRING: std::fprintf(out, "'%s' (%g)\n", text, number); break;
    default: std::fprintf(out, "internal error: unknown result type %d\n", type); break;
  }
}

void interactive_prompt(std::FILE* in, std::FILE* out) {
  char line[1024];
  const char* prompt = "\neval> ";
  for (;;) {
    std::fputs(prompt, out);
    std::fflush(out);
    prompt = "eval> ";
    if (std::fgets(line, sizeof line, in) == nullptr) break;
    std::size_t n = std::strlen(line);
    // fgets stores at most 1023 characters, so a longer line arrives in pieces, each evaluated as
    // an expression of its own.
    bool complete = n > 0 && line[n - 1] == '\n';
    // A last line without its newline arrives together with the end of input.
    if (!complete && std::feof(in)) break;
    if (complete) line[--n] = '\0';
    if (n == 0) continue;

    Expression tree;
    if (eval_compile(line, tree) == 0) {
      Result result;
      eval_tree(tree, result);
      int type = result.type;  // read before any conversion adds a form
      print_result(out, type, (type & R_STRING) ? result.string.get() : "", result.number);
      result_clear(result);
    }
    // Reached after a failed compile as well, so both paths release the tree.
    eval_free_tree(tree);
  }
  std::fputs("\n", out);
  std::fflush(out);
}
