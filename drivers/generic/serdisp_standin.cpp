// The graphic display library stand-in: an in-memory image written to a
// picture file on every update (see serdisp_standin.h).
#include "drivers/generic/serdisp_standin.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "drivers/generic/png_file.h"

char sd_errormsg[256] = "";

// Carries the checked picture path from SDCONN_open to serdisp_init; no file stays open in
// between.
struct SerdispStandinConnection {
  std::string path;
};

struct SerdispStandinDisplay {
  SerdispStandinState state;
  std::vector<long> pixels;  // width x height, 0xAARRGGBB
};

namespace {

constexpr long kWhite = 0xFFFFFFFFL;
constexpr int kDefaultWidth = 128, kDefaultHeight = 64, kMaxSide = 2048;

// The display opened last, which the serdisp_standin_ functions look at. It does not own the
// display; serdisp_quit deletes it.
SerdispStandinDisplay* open_display = nullptr;

void set_error(const char* text) { std::snprintf(sd_errormsg, sizeof sd_errormsg, "%s", text); }

// Reads "WIDTH=n" and "HEIGHT=n" of an option string; false for anything
// it does not know.
bool parse_options(const std::string& options, int* width, int* height) {
  // Items are separated by semicolons, and empty ones are skipped. In "WIDTH=240;HEIGHT=64" the
  // first item ends at 9 and the next starts at 10. A repeated option takes its last value.
  std::size_t start = 0;
  while (start < options.size()) {
    std::size_t end = options.find(';', start);
    if (end == std::string::npos) end = options.size();
    std::string item = options.substr(start, end - start);
    start = end + 1;
    if (item.empty()) continue;
    int value = 0;
    char tail = 0;
    // The extra %c catches trailing text: "WIDTH=240" converts one item and passes, "WIDTH=240x"
    // converts two and is refused.
    if (std::sscanf(item.c_str(), "WIDTH=%d%c", &value, &tail) == 1 && value >= 1 && value <= kMaxSide) {
      *width = value;
    } else if (std::sscanf(item.c_str(), "HEIGHT=%d%c", &value, &tail) == 1 && value >= 1 && value <= kMaxSide) {
      *height = value;
    } else {
      set_error(("bad option '" + item + "'").c_str());
      return false;
    }
  }
  return true;
}

// A picture named without a directory goes to the service's runtime
// directory when there is one (systemd names it in RUNTIME_DIRECTORY): a
// service's /tmp is private, /run/statorium is where users can see it.
std::string picture_path(const char* port) {
  const char* runtime = std::getenv("RUNTIME_DIRECTORY");
  if (std::strchr(port, '/') != nullptr || runtime == nullptr || *runtime == '\0') return port;
  std::string directory(runtime);
  return directory.substr(0, directory.find(':')) + "/" + port;
}

// Creates path for writing, readable by everyone (0644) whatever the umask
// (the service's is 0077), unless the picture at shown already grants less:
// a user's chmod stays.
FILE* create_picture(const std::string& path, const std::string& shown) {
  struct stat existing;
  mode_t mode = stat(shown.c_str(), &existing) == 0 ? (existing.st_mode & 0644) : 0644;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE* file = fchmod(fd, mode) == 0 ? fdopen(fd, "wb") : nullptr;
  if (file == nullptr) close(fd);
  return file;
}

// Writes the picture as PNG through the shared writer, which replaces the
// file only when the new one is complete, so a viewer never sees half a
// picture, and keeps it readable by everyone unless a user's chmod took
// that away.
void write_picture(const SerdispStandinDisplay& display) {
  const SerdispStandinState& s = display.state;
  bool reverse = s.features[2] != 0;
  RgbImage image;
  image.width = s.width;
  image.height = s.height;
  image.rgb.reserve(static_cast<std::size_t>(s.width) * s.height * 3);
  for (long p : display.pixels) {
    if (reverse) p ^= 0xFFFFFF;
    image.rgb.push_back(static_cast<unsigned char>(p >> 16));
    image.rgb.push_back(static_cast<unsigned char>(p >> 8));
    image.rgb.push_back(static_cast<unsigned char>(p));
  }
  std::string error;
  png_write_rgb(s.path, image, error);
}

}  // namespace

long serdisp_getversioncode() { return STATORIUM_SERDISP_HEADER_MAJOR << 8 | STATORIUM_SERDISP_HEADER_MINOR; }

SerdispStandinConnection* SDCONN_open(const char* port) {
  const std::string path = port != nullptr && *port != '\0' ? picture_path(port) : "";
  FILE* file = path.empty() ? nullptr : create_picture(path, path);
  if (file == nullptr) {
    set_error(path.empty() ? "no picture file given" : std::strerror(errno));
    return nullptr;
  }
  std::fclose(file);
  return new SerdispStandinConnection{path};
}

void SDCONN_close(SerdispStandinConnection* connection) { delete connection; }

// On success the display takes over the connection and deletes it, so the caller must not close it
// afterwards. On failure it returns null with sd_errormsg set, and the caller still has to call
// SDCONN_close.
SerdispStandinDisplay* serdisp_init(SerdispStandinConnection* connection, const char* model, const char* options) {
  if (connection == nullptr) {
    set_error("no connection");
    return nullptr;
  }
  if (model == nullptr || strcasecmp(model, "STANDIN") != 0) {
    set_error((std::string("unknown display model '") + (model != nullptr ? model : "") + "'").c_str());
    return nullptr;
  }
  int width = kDefaultWidth, height = kDefaultHeight;
  if (!parse_options(options != nullptr ? options : "", &width, &height)) return nullptr;
  auto* display = new SerdispStandinDisplay;
  display->state.width = width;
  display->state.height = height;
  display->state.path = connection->path;
  display->state.model = model;
  display->state.options = options != nullptr ? options : "";
  // The image starts white in memory only; the file stays empty until serdisp_clear or
  // serdisp_update.
  display->pixels.assign(static_cast<std::size_t>(width) * height, kWhite);
  delete connection;
  open_display = display;
  return display;
}

int serdisp_getwidth(SerdispStandinDisplay* display) { return display->state.width; }
int serdisp_getheight(SerdispStandinDisplay* display) { return display->state.height; }

void serdisp_clear(SerdispStandinDisplay* display) {
  std::fill(display->pixels.begin(), display->pixels.end(), kWhite);
  write_picture(*display);
}

// Accepts features 1 to 4 and returns 0 for others. The value is only stored; it shows at the next
// picture write.
int serdisp_feature(SerdispStandinDisplay* display, int feature, int value) {
  if (feature < 1 || feature > 4) return 0;
  display->state.features[feature] = value;
  return 1;
}

void serdisp_setcolour(SerdispStandinDisplay* display, int x, int y, long colour) {
  // Counts every call, even one whose pixel falls outside the image and is dropped.
  ++display->state.pixels_set;
  if (x < 0 || y < 0 || x >= display->state.width || y >= display->state.height) return;
  display->pixels[static_cast<std::size_t>(y) * display->state.width + x] = colour;
}

void serdisp_update(SerdispStandinDisplay* display) {
  ++display->state.updates;
  write_picture(*display);
}

void serdisp_quit(SerdispStandinDisplay* display) {
  // Cleared before the delete so that the state and pixel queries return null or 0 and do not
  // follow a dangling pointer.
  if (display == open_display) open_display = nullptr;
  delete display;
}

const SerdispStandinState* serdisp_standin_state() { return open_display != nullptr ? &open_display->state : nullptr; }

long serdisp_standin_pixel(int x, int y) {
  if (open_display == nullptr) return 0;
  const SerdispStandinState& s = open_display->state;
  if (x < 0 || y < 0 || x >= s.width || y >= s.height) return 0;
  return open_display->pixels[static_cast<std::size_t>(y) * s.width + x];
}
