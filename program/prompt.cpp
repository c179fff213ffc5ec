#include "program/prompt.h"

#include <unistd.h>

#include <cstring>

#include "core/log.h"
#include "program/prompt_edit.h"
#include "eval/evaluator.h"

namespace {

// Compiles and evaluates one line and prints its value; prints nothing when
// the line does not compile (the evaluator has said why).
void evaluate_line(std::FILE* out, const char* line) {
  Expression tree;
  if (eval_compile(line, tree) == 0) {
    Result result;
    eval_tree(tree, result);
    int type = result.type;  // read before any conversion adds a form
    print_result(out, type, (type & R_STRING) ? result.string.get() : "", result.number);
    result_clear(result);
  }
  eval_free_tree(tree);
}

// Lines from a pipe or a file, exactly as they come.
void plain_prompt(std::FILE* in, std::FILE* out) {
  char line[1024];
  const char* prompt = "\neval> ";
  for (;;) {
    std::fputs(prompt, out);
    std::fflush(out);
    prompt = "eval> ";
    if (std::fgets(line, sizeof line, in) == nullptr) break;
    std::size_t n = std::strlen(line);
    bool complete = n > 0 && line[n - 1] == '\n';
    // A last line without its newline arrives together with the end of input.
    if (!complete && std::feof(in)) break;
    if (complete) line[--n] = '\0';
    if (n == 0) continue;
    evaluate_line(out, line);
  }
  std::fputs("\n", out);
  std::fflush(out);
}

}  // namespace

void print_result(std::FILE* out, int type, const char* text, double number) {
  switch (type) {
    case R_NUMBER: std::fprintf(out, "%g\n", number); break;
    case R_STRING: std::fprintf(out, "'%s'\n", text); break;
    case R_NUMBER | R_STRING: std::fprintf(out, "'%s' (%g)\n", text, number); break;
    default: std::fprintf(out, "internal error: unknown result type %d\n", type); break;
  }
}

void interactive_prompt(std::FILE* in, std::FILE* out) {
  // Each line typed gets its own answer, errors included: folding repeats
  // is for the daemon's log.
  log_set_folding(false);
  if (prompt_edit_available() && isatty(fileno(in)) && isatty(fileno(out))) {
    prompt_edit_run(in, out, evaluate_line);
  } else {
    plain_prompt(in, out);
  }
  log_set_folding(true);
}

bool prompt_refuses_driver(const char* driver) {
  if (std::strcmp(driver, "Curses") != 0) return false;
  log_error("statorium: the prompt cannot share the terminal with the Curses display; "
            "use '-i -i' for the prompt without a display");
  return true;
}
