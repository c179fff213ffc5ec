// file::readline: one line of a text file, read afresh on every call.
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/log.h"
#include "eval/evaluator.h"
#include "eval/plugins.h"

namespace {

constexpr int kChunk = 80;  // at most 79 characters of a line are kept

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

void my_readline(Result& result, int, Result* argv[]) {
  const char* name = result_text(argv[0]);
  int wanted = static_cast<int>(result_to_number(argv[1]));
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(name, "r"));
  if (!file) {
    log_error("readline couldn't open file '%s'", name);
    result_set_string(result, "");
    return;
  }
  char chunk[kChunk];
  char line[kChunk] = "";
  int lines = 0;
  bool in_long_line = false;  // skipping the rest of a line longer than a chunk
  while (lines < wanted && std::fgets(chunk, sizeof chunk, file.get()) != nullptr) {
    bool ends = std::strchr(chunk, '\n') != nullptr;
    if (!in_long_line) {
      ++lines;
      chunk[std::strcspn(chunk, "\n")] = '\0';
      std::memcpy(line, chunk, sizeof line);
    }
    in_long_line = !ends;
  }
  if (wanted >= 1 && lines == wanted) {
    result_set_string(result, line);
    return;
  }
  if (wanted >= 1) log_error("readline requested line %d but file only had %d lines", wanted, lines);
  result_set_string(result, "");
}

}  // namespace

int plugin_init_file() {
  eval_add_function("file::readline", 2, my_readline);
  return 0;
}

void plugin_exit_file() {}
