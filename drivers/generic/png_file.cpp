#include "drivers/generic/png_file.h"

#include <dlfcn.h>
#include <png.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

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

// What a file that is not regular is, for the message.
const char* kind_of(mode_t mode) {
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

// 0 when the name is absent or a regular file (its mode in *mode, or -1
// when absent); -1 with the reason otherwise. Links are not followed.
int check_name(const PngTarget& target, int* mode, std::string& error) {
  struct stat st;
  *mode = -1;
  if (fstatat(target.directory, target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return 0;
    error = target.path + ": " + std::strerror(errno);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    error = target.path + " is " + kind_of(st.st_mode) + ", not a regular file";
    return -1;
  }
  *mode = static_cast<int>(st.st_mode & 07777);
  return 0;
}

// A new file beside the target, created exclusively, never through a link;
// -1 on failure.
int open_temporary(const PngTarget& target, std::string& temporary) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%d.%x%lx", static_cast<int>(getpid()), ++counter,
                  static_cast<unsigned long>(now.tv_nsec));
    temporary = target.name + suffix;
    int fd = openat(target.directory, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Writes the PNG into fd (which it closes); false with the reason.
bool write_png(int fd, const PngTarget& target, const RgbImage& image, std::string& error) {
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    error = target.path + ": " + std::strerror(errno);
    close(fd);
    return false;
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
  if (!written) error = target.path + ": " + png.message;
  png_library.free(&png);
  if (std::fclose(file) != 0 && written) {
    error = target.path + ": " + std::strerror(errno);
    written = false;
  }
  return written;
}

}  // namespace

int png_target_open(const std::string& path, PngTarget& target, std::string& error) {
  png_target_close(target);
  target.path = path;
  std::size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  target.name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (target.name.empty() || target.name == "." || target.name == "..") {
    error = path + " is a directory, not a regular file";
    return -1;
  }
  target.directory = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (target.directory < 0) {
    error = path + ": " + std::strerror(errno);
    return -1;
  }
  int mode;
  if (check_name(target, &mode, error) < 0) {
    png_target_close(target);
    return -1;
  }
  return 0;
}

void png_target_close(PngTarget& target) {
  if (target.directory >= 0) close(target.directory);
  target.directory = -1;
}

int png_target_write(const PngTarget& target, const RgbImage& image, std::string& error) {
  if (image.width < 1 || image.height < 1 ||
      image.rgb.size() != static_cast<std::size_t>(image.width) * image.height * 3) {
    error = target.path + ": no picture to write";
    return -1;
  }
  if (target.directory < 0) {
    error = target.path + ": not opened";
    return -1;
  }
  if (!load_png(error)) return -1;
  int mode;
  if (check_name(target, &mode, error) < 0) return -1;
  std::string temporary;
  int fd = open_temporary(target, temporary);
  if (fd < 0) {
    error = target.path + ": " + std::strerror(errno);
    return -1;
  }
  // A picture is for anyone to look at, unless a user's chmod of the old
  // one granted less.
  fchmod(fd, mode >= 0 ? (static_cast<mode_t>(mode) & 0644) : 0644);
  bool written = write_png(fd, target, image, error);
  // Checked again just before: the rename replaces only a regular file.
  if (written && check_name(target, &mode, error) < 0) written = false;
  if (written && renameat(target.directory, temporary.c_str(), target.directory, target.name.c_str()) != 0) {
    error = target.path + ": " + std::strerror(errno);
    written = false;
  }
  if (!written) {
    unlinkat(target.directory, temporary.c_str(), 0);
    return -1;
  }
  return 0;
}

int png_write_rgb(const std::string& path, const RgbImage& image, std::string& error) {
  PngTarget target;
  if (png_target_open(path, target, error) < 0) return -1;
  int status = png_target_write(target, image, error);
  png_target_close(target);
  return status;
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
