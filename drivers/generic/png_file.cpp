#include "drivers/generic/png_file.h"

#include <dlfcn.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The library's calls, found by name at the first picture.
struct Png {
  bool tried = false;
  void* library = nullptr;
  std::string error;  // why it could not be loaded
  decltype(&::png_image_write_to_stdio) write = nullptr;
  decltype(&::png_image_begin_read_from_file) begin_read = nullptr;
  decltype(&::png_image_finish_read) finish_read = nullptr;
  decltype(&::png_image_free) free = nullptr;
};
Png png_library;

template <typename T>
bool find(T& symbol, const char* name) {
  symbol = reinterpret_cast<T>(dlsym(png_library.library, name));
  return symbol != nullptr;
}

// Loads the library once; false with the reason in error.
bool load_png(std::string& error) {
  Png& p = png_library;
  if (!p.tried) {
    p.tried = true;
    p.library = dlopen(STATORIUM_LIBPNG_SONAME, RTLD_NOW | RTLD_LOCAL);
    bool complete = p.library != nullptr && find(p.write, "png_image_write_to_stdio") &&
                    find(p.begin_read, "png_image_begin_read_from_file") &&
                    find(p.finish_read, "png_image_finish_read") && find(p.free, "png_image_free");
    if (!complete) {
      const char* reason = dlerror();
      p.error = std::string("cannot load ") + STATORIUM_LIBPNG_SONAME;
      if (reason != nullptr) p.error += std::string(": ") + reason;
      if (p.library != nullptr) dlclose(p.library);
      p.library = nullptr;
    }
  }
  if (p.library == nullptr) error = p.error;
  return p.library != nullptr;
}

// The temporary file beside path, created exclusively; -1 on failure.
int open_temporary(const std::string& path, std::string& temporary) {
  temporary = path + ".XXXXXX";
  return mkstemp(temporary.data());
}

}  // namespace

int png_write_rgb(const std::string& path, const RgbImage& image, std::string& error) {
  if (image.width < 1 || image.height < 1 ||
      image.rgb.size() != static_cast<std::size_t>(image.width) * image.height * 3) {
    error = path + ": no picture to write";
    return -1;
  }
  if (!load_png(error)) return -1;
  std::string temporary;
  int fd = open_temporary(path, temporary);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return -1;
  }
  // mkstemp makes the file private (whatever the umask); a picture is for
  // anyone to look at, unless a user's chmod of the old one granted less.
  struct stat existing;
  fchmod(fd, stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 0644) : 0644);
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    error = path + ": " + std::strerror(errno);
    close(fd);
    unlink(temporary.c_str());
    return -1;
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  // A picture is written after every changed pass: speed matters more than
  // the last few hundred bytes.
  png.flags = PNG_IMAGE_FLAG_FAST;
  bool written = png_library.write(&png, file, 0, image.rgb.data(), 0, nullptr) != 0;
  if (!written) error = path + ": " + png.message;
  png_library.free(&png);
  if (std::fclose(file) != 0 && written) {
    error = path + ": " + std::strerror(errno);
    written = false;
  }
  if (written && std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = path + ": " + std::strerror(errno);
    written = false;
  }
  if (!written) {
    unlink(temporary.c_str());
    return -1;
  }
  return 0;
}

int png_read_rgb(const std::string& path, RgbImage& image, std::string& error) {
  if (!load_png(error)) return -1;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_library.begin_read(&png, path.c_str()) == 0) {
    error = path + ": " + png.message;
    png_library.free(&png);
    return -1;
  }
  png.format = PNG_FORMAT_RGB;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.rgb.assign(PNG_IMAGE_SIZE(png), 0);
  if (png_library.finish_read(&png, nullptr, image.rgb.data(), 0, nullptr) == 0) {
    error = path + ": " + png.message;
    png_library.free(&png);
    return -1;
  }
  return 0;
}
