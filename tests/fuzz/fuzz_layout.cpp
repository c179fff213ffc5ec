// Fuzz target of the display pipeline: the input is a configuration file
// whose layout "L" is loaded onto a character display (the text layer with
// bar characters and icons, hooks that send nothing), then driven through a
// few timer passes and shut down. Only the built-in plugins are registered:
// the data plugins would read the machine or run commands.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/cfg.h"
#include "core/clock.h"
#include "core/timer.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/layers/text.h"
#include "eval/evaluator.h"
#include "eval/plugins.h"
#include "tests/fuzz/fuzz_quiet.h"
#include "widgets/layout.h"
#include "widgets/widget.h"

namespace {

constexpr int kPasses = 6;
std::string file_name;

// Time moves only by the passes: one second each.
int64_t fake_now_us = 1'000'000'000;
int64_t fake_clock() { return fake_now_us; }

void ignore_text(int, int, const char*, int) {}
void ignore_char(int, const unsigned char*) {}

bool write_file(const uint8_t* data, size_t size) {
  int fd = open(file_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  while (size > 0 && ok) {
    ssize_t n = write(fd, data, size);
    ok = n > 0;
    if (ok) data += n, size -= static_cast<size_t>(n);
  }
  close(fd);
  return ok;
}

void start_display() {
  drv_reset();
  TextDisplay display;
  display.rows = 4;
  display.cols = 20;
  display.chars = 8;
  display.goto_cost = 2;
  display.rewrite_on_define = 1;
  display.write_text = ignore_text;
  display.define_char = ignore_char;
  display.icons = true;
  display.full_block = 255;
  text_layer_start("Display:F", "Fuzz", display);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_silence_log();
  char dir[] = "/tmp/statorium-fuzz-layout-XXXXXX";
  if (mkdtemp(dir) != nullptr) file_name = std::string(dir) + "/layout.conf";
  clock_set_source(fake_clock);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (file_name.empty() || !write_file(data, size)) return 0;
  if (config_load(file_name.c_str()) == 0) {
    plugin_init_cfg();
    plugin_init_math();
    plugin_init_string();
    plugin_init_test();
    plugin_init_time();
    start_display();
    layout_load("L");
    struct timespec delay;
    for (int i = 0; i < kPasses && timer_process(&delay) == 0; ++i) fake_now_us += 1000000;
    text_layer_quit();
  }
  timer_exit();
  config_exit();
  eval_free_functions();
  eval_free_variables();
  return 0;
}
