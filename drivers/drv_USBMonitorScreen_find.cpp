// USBMonitorScreen: finding the screen in sysfs. Every /dev/ttyACM<n> has
// /sys/class/tty/ttyACM<n>/device, a link to its USB interface; the USB
// device above it holds idVendor, idProduct and serial. The serial string
// also tells the revision: "USB35INCHIPSV2" is revision A, "2017-2-25"
// revision B (both use the IDs 1a86:5722).
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "drivers/drv_USBMonitorScreen.h"

namespace {

struct FindState {
  std::string sys = "/sys";
  std::string dev = "/dev";
};
FindState roots;

constexpr const char* kVendor = "1a86";
constexpr const char* kProduct = "5722";

struct KnownSerial {
  const char* serial;
  ScreenRevision revision;
};
constexpr KnownSerial kSerials[] = {{"USB35INCHIPSV2", ScreenRevision::kA}, {"2017-2-25", ScreenRevision::kB}};

// The first line of a sysfs file, "" when it cannot be read.
std::string read_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The USB device's attribute of a tty name ("ttyACM0").
std::string usb_attribute(const std::string& tty, const char* name) {
  return read_line(roots.sys + "/class/tty/" + tty + "/device/../" + name);
}

std::optional<ScreenRevision> revision_of_serial(const std::string& serial) {
  for (const KnownSerial& k : kSerials)
    if (serial == k.serial) return k.revision;
  return std::nullopt;
}

bool is_screen(const std::string& tty) {
  return usb_attribute(tty, "idVendor") == kVendor && usb_attribute(tty, "idProduct") == kProduct;
}

std::vector<std::string> acm_names() {
  std::vector<std::string> names;
  DIR* dir = opendir((roots.sys + "/class/tty").c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.rfind("ttyACM", 0) == 0) names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

void screen_set_roots(const std::string& sys, const std::string& dev) {
  roots.sys = sys;
  roots.dev = dev;
}

std::optional<FoundScreen> screen_find(const std::string& serial) {
  for (const std::string& tty : acm_names()) {
    if (!is_screen(tty)) continue;
    std::string found = usb_attribute(tty, "serial");
    std::optional<ScreenRevision> revision = revision_of_serial(found);
    if (serial.empty() ? !revision.has_value() : found != serial) continue;
    return FoundScreen{roots.dev + "/" + tty, revision};
  }
  return std::nullopt;
}

// The ttyACM name behind a node or a chain of links to it ("" if none):
// links are followed only until one is named ttyACM<n>, so a node that is
// itself a link elsewhere still counts by its own name.
std::string acm_name_of(std::string path) {
  for (int hops = 0; hops < 8; ++hops) {
    std::string name = path.substr(path.rfind('/') + 1);
    if (name.rfind("ttyACM", 0) == 0) return name;
    char target[PATH_MAX];
    ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) return "";
    target[n] = '\0';
    path = target[0] == '/' ? std::string(target) : path.substr(0, path.rfind('/') + 1) + target;
  }
  return "";
}

std::optional<ScreenRevision> screen_revision_of(const std::string& node) {
  std::string tty = acm_name_of(node);
  if (tty.empty() || !is_screen(tty)) return std::nullopt;
  return revision_of_serial(usb_attribute(tty, "serial"));
}
