/*
 * Stands in for the device seam's open: it looks the path up in a map and passes the replacement,
 * or else the path unchanged, to the saved operations.
 */
#include "tests/sim/device_redirect.h"

#include <map>

#include "core/device_io.h"

namespace {

std::map<std::string, std::string> redirected;
DeviceIo inner{};
bool installed = false;

int redirecting_open(const char* path, int flags, mode_t mode) {
  auto found = redirected.find(path);
  return inner.open(found != redirected.end() ? found->second.c_str() : path, flags, mode);
}

}  // namespace

namespace device_redirect {

void add(const std::string& path, const std::string& replacement) {
  // Saved only once: a second save would make inner.open the wrapper itself, which would then call
  // itself forever.
  if (!installed) {
    inner = device_io_current();
    DeviceIo wrapper = inner;
    wrapper.open = redirecting_open;
    device_io_replace(&wrapper);
    installed = true;
  }
  redirected[path] = replacement;
}

void clear() {
  if (installed) device_io_replace(&inner);
  installed = false;
  redirected.clear();
}

}  // namespace device_redirect
