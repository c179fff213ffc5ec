// Helpers for the plugin and keyed-table tests: a clock that tests step by
// hand, fixture files that stand in for kernel files, and evaluation of an
// expression text as the prompt does it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/unit/fake_clock.h"
#include "eval/evaluator.h"
#include "plugins/kept_file.h"

// A temporary file that a kernel path is redirected to while it lives.
class FixtureFile {
 public:
  FixtureFile(const char* kernel_path, const std::string& text) : kernel_path_(kernel_path) {
    char name[] = "/tmp/statorium-fixture-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
    path_ = name;
    write(text);
    kept_file_redirect(kernel_path_, path_.c_str());
    reads_before_ = kept_file_reads(kernel_path_);
  }
  ~FixtureFile() {
    kept_file_redirect(kernel_path_, nullptr);
    unlink(path_.c_str());
  }
  FixtureFile(const FixtureFile&) = delete;
  FixtureFile& operator=(const FixtureFile&) = delete;

  // Replaces the content in place, so a descriptor kept open sees the new text.
  void write(const std::string& text) const { std::ofstream(path_, std::ios::trunc) << text; }
  // Reads of the kernel path since this fixture was made.
  int reads() const { return kept_file_reads(kernel_path_) - reads_before_; }

 private:
  const char* kernel_path_;
  std::string path_;
  int reads_before_ = 0;
};

// The value of an expression: its type as evaluated, its text and its number.
struct Value {
  int type = 0;
  std::string text;
  double number = 0;
};

inline Value evaluate(const char* expression) {
  Value v;
  Expression tree;
  if (eval_compile(expression, tree) != 0) {
    ADD_FAILURE() << "does not compile: " << expression;
    return v;
  }
  Result result;
  eval_tree(tree, result);
  v.type = result.type;  // before any conversion adds a form
  v.text = result_text(&result);
  v.number = result_to_number(&result);
  result_clear(result);
  eval_free_tree(tree);
  return v;
}

inline std::string evaluate_text(const char* expression) { return evaluate(expression).text; }
inline double evaluate_number(const char* expression) { return evaluate(expression).number; }
