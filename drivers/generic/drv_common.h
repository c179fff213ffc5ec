// What the character-display drivers have in common: picking the configured
// model from a driver's table of models and listing that table, the splash
// shown for three seconds before the layout and the farewell after it,
// expression functions that read or set one value of the display, and where
// the rows of an HD44780-type controller begin.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>

struct Result;

// What drv_model_lookup returns when it finds no row.
inline constexpr int kModelUnknown = -1;  // "Model" names no row (logged)
inline constexpr int kModelMissing = -2;  // "Model" is absent or empty

// How drv_model_lookup treats an absent or empty "Model".
enum class ModelRequired { kYes, kNo };

// Reads "Model" of section (def when absent; nullptr or "" for none) and
// finds it among the count names, compared without regard to case. Returns
// the index after "<driver>: using model '<name>'", with the name as the
// table writes it. A name not in the list gives kModelUnknown after
// "<driver>: <section>.Model '<value>' is unknown from <source>". An absent
// or empty value gives kModelMissing: when required, after
// "<driver>: no '<section>.Model' entry from <source>" (no default) or
// "<driver>: empty '<section>.Model' entry from <source>" (a default that the
// configuration emptied); silently otherwise, for a driver that then asks
// the display itself.
int drv_model_lookup(const char* driver, const char* section, const char* def, const char* const* names,
                     std::size_t count, ModelRequired required = ModelRequired::kYes);

// The same over the first count rows of a table whose rows have a name.
template <typename Row, std::size_t N>
int drv_model_lookup(const char* driver, const char* section, const char* def, const Row (&table)[N],
                     std::size_t count = N, ModelRequired required = ModelRequired::kYes) {
  std::array<const char*, N> names{};
  if (count > N) count = N;
  for (std::size_t i = 0; i < count; ++i) names[i] = table[i].name;
  return drv_model_lookup(driver, section, def, names.data(), count, required);
}

// Prints the names of the first count rows to stdout, each followed by a
// space (a driver's list operation). Returns 0.
template <typename Row, std::size_t N>
int drv_model_list(const Row (&table)[N], std::size_t count = N) {
  for (std::size_t i = 0; i < count && i < N; ++i) std::printf("%s ", table[i].name);
  return 0;
}

// The splash screen: text_layer_greet(line1, line2) and, when any line
// fitted, three seconds of clock_sleep_us and then clear (may be null) to
// take it off again. Returns what text_layer_greet returned (1 or 0).
int drv_splash(const char* line1, const char* line2, void (*clear)());

// drv_splash with "<driver> <DCOLS>x<DROWS>" as its first line.
int drv_splash_size(const char* driver, const char* line2, void (*clear)());

// The start tail of a text display with outputs: text_layer_start with the
// record, then gpio_layer_init, then keypad_layer_init when with_keypad. On
// the first failure calls release (what the driver opened, so that no port
// or lock file outlives the failed start) and returns that status; 0 when
// every layer started.
struct TextDisplay;
int drv_start_text_gpio(const char* section, const char* driver, const TextDisplay& display, bool with_keypad,
                        int (*release)());

// The farewell of a driver's quit: clear (may be null), then unless quiet
// "goodbye!" through text_layer_greet, which is left on the display.
void drv_farewell(int quiet, void (*clear)());

// The code of a full cell for the bars of an HD44780-type display: 255, or
// -1 when the section's "asc255bug" (0..1) says that character 255 of this
// display is not a full block.
int drv_full_block(const char* section);

// The body of an expression function such as LCD::contrast: without an
// argument the result is set(-1) (the driver's "what is it now"), with one
// it is set(the argument as a whole number, clamped to int). More
// arguments log "<name>(): wrong number of parameters" and give an empty
// string; set is not called then.
void drv_setting_function(Result& result, int argc, Result* argv[], int (*set)(int), const char* name);
