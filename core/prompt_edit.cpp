/*
 * With STATORIUM_LINE_EDITING defined, reads lines through the readline interface, with a history,
 * and hands them to the evaluate callback until the input ends; without it, reports that editing
 * is unavailable and does nothing.
 */
#include "core/prompt_edit.h"

#ifdef STATORIUM_LINE_EDITING

#include <cstdlib>
#include <string>

#include <editline/readline.h>

namespace {

constexpr std::size_t kLinePiece = 1023;  // the longest line the prompt reads at once
constexpr int kHistoryLines = 500;

}  // namespace

bool prompt_edit_available() { return true; }

void prompt_edit_run(std::FILE* in, std::FILE* out, void (*evaluate)(std::FILE* out, const char* line)) {
  rl_instream = in;
  rl_outstream = out;
  rl_readline_name = "statorium";
  using_history();
  stifle_history(kHistoryLines);
  std::fputs("\n", out);
  std::fflush(out);
  std::string previous;
  for (char* raw; (raw = readline("eval> ")) != nullptr;) {
    std::string line(raw);
    std::free(raw);
    if (line.empty()) continue;
    // Only a direct repeat is left out: a, a, b, a is stored as a, b, a.
    if (line != previous) add_history(line.c_str());
    previous = line;
    // A line of 2000 characters is evaluated as two pieces, of 1023 and 977.
    for (std::size_t at = 0; at < line.size(); at += kLinePiece) evaluate(out, line.substr(at, kLinePiece).c_str());
  }
  clear_history();
  std::fputs("\n", out);
  std::fflush(out);
}

#else

bool prompt_edit_available() { return false; }

void prompt_edit_run(std::FILE*, std::FILE*, void (*)(std::FILE*, const char*)) {}

#endif
