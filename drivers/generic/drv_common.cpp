/*
 * Carries the steps that character-display drivers share, from picking a model to the farewell.
 * The model lookup turns configured text into a row index of the caller's table, or a negative
 * code. Splash and farewell write through the text layer, so the display must be described to it
 * first. No state is kept here between calls.
 */
#include "drivers/generic/drv_common.h"

#include <strings.h>

#include <optional>
#include <string>

#include "core/cfg.h"
#include "core/clock.h"
#include "core/format_bounded.h"
#include "core/log.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/layers/gpio.h"
#include "drivers/generic/layers/keypad.h"
#include "drivers/generic/layers/text.h"
#include "eval/result.h"

namespace {

constexpr int64_t kSplash_us = 3000000;

}  // namespace

int drv_model_lookup(const char* driver, const char* section, const char* def, const char* const* names,
                     std::size_t count, ModelRequired required) {
  std::string name = config_get(section, "Model", def).value_or("");
  if (name.empty()) {
    if (required == ModelRequired::kNo) return kModelMissing;
    // The default would have filled an absent key, so with one an empty name means the
    // configuration emptied it.
    const bool has_default = def != nullptr && *def != '\0';
    log_error("%s: %s '%s.Model' entry from %s", driver, has_default ? "empty" : "no", section, config_source());
    return kModelMissing;
  }
  for (std::size_t i = 0; i < count; ++i) {
    // The first match wins, so of two names differing only in case the later row is unreachable.
    if (strcasecmp(names[i], name.c_str()) == 0) {
      log_info("%s: using model '%s'", driver, names[i]);
      return static_cast<int>(i);
    }
  }
  log_error("%s: %s.Model '%s' is unknown from %s", driver, section, name.c_str(), config_source());
  return kModelUnknown;
}

int drv_splash(const char* line1, const char* line2, void (*clear)()) {
  // When no line fitted there is nothing to read, so both the wait and the clear are skipped.
  if (text_layer_greet(line1, line2) == 0) return 0;
  clock_sleep_us(kSplash_us);
  if (clear != nullptr) clear();
  return 1;
}

int drv_splash_size(const char* driver, const char* line2, void (*clear)()) {
  char line[40];
  format_bounded(line, sizeof line, "%s %dx%d", driver, DCOLS, DROWS);
  return drv_splash(line, line2, clear);
}

void drv_farewell(int quiet, void (*clear)()) {
  if (clear != nullptr) clear();
  if (!quiet) text_layer_greet("goodbye!", nullptr);
}

int drv_full_block(const char* section) {
  int asc255bug = 0;
  config_number(section, "asc255bug", 0, 0, 1, &asc255bug);
  return asc255bug == 1 ? -1 : 255;
}

void drv_setting_function(Result& result, int argc, Result* argv[], int (*set)(int), const char* name) {
  if (argc == 0) {
    // -1 doubles as the query value, so an explicit argument of -1 also reads instead of setting.
    result_set_number(result, set(-1));
  } else if (argc == 1) {
    result_set_number(result, set(result_to_int(argv[0])));
  } else {
    log_error("%s(): wrong number of parameters", name);
    result_set_string(result, "");
  }
}

int drv_start_text_gpio(const char* section, const char* driver, const TextDisplay& display, bool with_keypad,
                        int (*release)()) {
  int status = text_layer_start(section, driver, display);
  // Each layer starts only while status is still 0, so release sees the first failure's status
  // preserved.
  if (status == 0) status = gpio_layer_init(section, driver);
  if (status == 0 && with_keypad) status = keypad_layer_init(section, driver);
  if (status != 0 && release != nullptr) release();
  return status;
}
