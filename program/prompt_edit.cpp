/*
 * Looks up libedit's functions and variables at run time and drives its readline loop through the
 * pointers kept in one static record. Both public functions go through the same loader, so either
 * may be called first. Each line read is copied, added to the history and handed to the caller's
 * callback. Without STATORIUM_LINE_EDITING, stubs report no editing and do nothing.
 */
#include "program/prompt_edit.h"

#ifdef STATORIUM_LINE_EDITING

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include <editline/readline.h>

namespace {

constexpr std::size_t kLinePiece = 1023;  // the longest line the prompt reads at once
constexpr int kHistoryLines = 500;

// libedit is loaded when a prompt first asks for it: a daemon that never
// prompts maps neither it nor the libraries it needs.
struct LineEditor {
  bool tried = false;
  void* library = nullptr;
  decltype(&::readline) read_line = nullptr;
  decltype(&::add_history) add = nullptr;
  decltype(&::using_history) start_history = nullptr;
  decltype(&::stifle_history) limit_history = nullptr;
  decltype(&::clear_history) clear = nullptr;
  // These three point at the library's own variables, so they are set by writing through them.
  FILE** in = nullptr;
  FILE** out = nullptr;
  const char** name = nullptr;
};
LineEditor editor;

template <typename T>
bool find(T& symbol, const char* name) {
  symbol = reinterpret_cast<T>(dlsym(editor.library, name));
  return symbol != nullptr;
}

// Tries once and remembers a failure. One missing symbol unloads the library and leaves pointers
// already found dangling, so test library, not the pointers.
bool load_editor() {
  if (editor.tried) return editor.library != nullptr;
  editor.tried = true;
  editor.library = dlopen(STATORIUM_LIBEDIT_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (editor.library == nullptr) return false;
  bool complete = find(editor.read_line, "readline") && find(editor.add, "add_history") &&
                  find(editor.start_history, "using_history") && find(editor.limit_history, "stifle_history") &&
                  find(editor.clear, "clear_history") && find(editor.in, "rl_instream") &&
                  find(editor.out, "rl_outstream") && find(editor.name, "rl_readline_name");
  if (complete) return true;
  dlclose(editor.library);
  editor.library = nullptr;
  return false;
}

}  // namespace

bool prompt_edit_available() { return load_editor(); }

void prompt_edit_run(std::FILE* in, std::FILE* out, void (*evaluate)(std::FILE* out, const char* line)) {
  if (!load_editor()) return;
  *editor.in = in;
  *editor.out = out;
  *editor.name = "statorium";
  editor.start_history();
  editor.limit_history(kHistoryLines);
  std::fputs("\n", out);
  std::fflush(out);
  std::string previous;
  for (char* raw; (raw = editor.read_line("eval> ")) != nullptr;) {
    std::string line(raw);
    // readline allocates each line with malloc and leaves freeing it to the caller.
    std::free(raw);
    if (line.empty()) continue;
    // Only an immediate repeat is skipped: a, a, b, a is stored as a, b, a.
    if (line != previous) editor.add(line.c_str());
    previous = line;
    // Each piece is evaluated on its own: 2000 characters become expressions of 1023 and 977.
    for (std::size_t at = 0; at < line.size(); at += kLinePiece) evaluate(out, line.substr(at, kLinePiece).c_str());
  }
  editor.clear();
  std::fputs("\n", out);
  std::fflush(out);
}

#else

bool prompt_edit_available() { return false; }

void prompt_edit_run(std::FILE*, std::FILE*, void (*)(std::FILE*, const char*)) {}

#endif
