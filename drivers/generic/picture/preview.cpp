// The picture mode's state and its passes; the display kinds live in
// preview_text.cpp, preview_graphic.cpp and preview_gpio.cpp.
#include "drivers/generic/picture/preview.h"

#include <unistd.h>

#include <climits>
#include <optional>

#include "core/cfg.h"
#include "core/log.h"
#include "core/timer.h"

namespace {

// The longest wait for the second run of a widget's timer with --once.
constexpr int kOnceSecondRunMs = 1000;

struct Preview {
  bool once = false;
  std::string path;          // absolute
  PngTarget target;          // the file's directory, opened at the start
  std::string driver;        // prefixes messages
  PreviewKind kind{};        // null until a display was started
  PictureColours colours;
  bool changed = true;       // the picture differs from the file
  bool failed = false;       // a write failed with --once
  std::string last_error;    // logged once while it repeats
  bool vfd = false;          // the glass of a vacuum fluorescent display
};

Preview preview;
std::vector<int> outputs;  // the LEDs, one value for each output

std::string absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

void read_colour(const char* section, const char* key, RGBA& colour) {
  std::optional<std::string> text = config_get(section, key, nullptr);
  if (!text || text->empty()) return;
  RGBA parsed;
  if (color_parse(text->c_str(), &parsed) < 0) {
    log_error("%s: ignoring illegal color '%s'", preview.driver.c_str(), text->c_str());
    return;
  }
  parsed.A = 255;
  colour = parsed;
}

// Renders and writes the picture; false with the reason in error.
bool write_picture(std::string& error) {
  RgbImage image = preview_picture();
  if (image.rgb.empty()) {
    error = preview.path + ": a picture of " + std::to_string(image.width) + "x" + std::to_string(image.height) +
            " pixels is too large";
    return false;
  }
  return png_target_write(preview.target, image, error) == 0;
}

}  // namespace

bool preview_on = false;

int preview_begin(const std::string& path, bool once) {
  preview_reset();
  if (path.empty()) return 0;
  std::string error;
  if (png_target_open(absolute(path), preview.target, error) < 0) {
    log_error("statorium: -o: %s", error.c_str());
    return -1;
  }
  preview_on = true;
  preview.once = once;
  preview.path = preview.target.path;
  // A single picture shows every widget's second value: the first call of a
  // rate gives 0. Long periods are cut short for that one wait.
  if (once) timer_cap_second_run(kOnceSecondRunMs);
  return 0;
}

void preview_set_kind(const PreviewKind& kind, const char* section, const char* driver) {
  preview.kind = kind;
  preview.driver = driver;
  preview.colours = PictureColours{};
  if (preview.vfd) {
    preview.colours.backlight = kVfdGlass;
    preview.colours.pixel = kVfdGlow;
  }
  read_colour(section, "PictureBacklight", preview.colours.backlight);
  read_colour(section, "PicturePixel", preview.colours.pixel);
  preview.changed = true;
  log_info("%s: no device opened, the display is pictured in %s", driver, preview.path.c_str());
}

void preview_vfd() { preview.vfd = true; }

void preview_changed() { preview.changed = true; }

RgbImage preview_picture() {
  if (preview.kind.render == nullptr) return {};
  return preview.kind.render(preview_outputs(), preview.colours);
}

int preview_pass() {
  if (!preview_on || preview.kind.render == nullptr) return 0;
  if (preview.once && !timer_all_ran_twice()) return 0;
  if (preview.changed) {
    std::string error;
    if (write_picture(error)) {
      preview.changed = false;
      preview.last_error.clear();
    } else {
      // Logged once while the same reason repeats, pass after pass.
      if (error != preview.last_error) {
        log_error("%s: cannot write the picture %s", preview.driver.c_str(), error.c_str());
      }
      preview.last_error = error;
      if (preview.once) preview.failed = true;
    }
  }
  return preview.once ? 1 : 0;
}

int preview_failed() { return preview.failed ? 1 : 0; }

int preview_quit() {
  if (preview.kind.quit != nullptr) preview.kind.quit();
  preview.kind = PreviewKind{};
  return 0;
}

int preview_set_output(int num, int value) {
  if (num < 0 || num >= static_cast<int>(outputs.size())) return value;
  if (outputs[num] != value) preview.changed = true;
  outputs[num] = value;
  return value;
}

const std::vector<int>& preview_outputs() { return outputs; }

void preview_outputs_resize(int count) { outputs.assign(count > 0 ? count : 0, 0); }

void preview_reset() {
  preview_quit();
  preview_on = false;
  if (preview.once) timer_cap_second_run(0);
  png_target_close(preview.target);
  preview = Preview{};
  outputs.clear();
  preview_functions_reset();
}
