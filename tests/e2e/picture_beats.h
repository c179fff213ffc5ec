// A heartbeat that the log cannot hide: the program runs in picture mode
// with a widget that counts its updates, so each update rewrites the
// picture, and each rewrite is a rename into the picture's directory.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

class PictureBeats {
 public:
  // Watches dir for pictures named name.
  PictureBeats(const std::string& dir, const std::string& name) : name_(name) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The temporary files' creations come between the renames: the kernel
    // merges a rename event with an identical one before it while both are
    // unread.
    if (fd_ >= 0) inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO | IN_CREATE);
  }
  ~PictureBeats() {
    if (fd_ >= 0) close(fd_);
  }
  PictureBeats(const PictureBeats&) = delete;
  PictureBeats& operator=(const PictureBeats&) = delete;

  bool active() const { return fd_ >= 0; }

  // Pictures written since the last call.
  int count() {
    int beats = 0;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* p = buffer; p < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(p);
        if ((event->mask & IN_MOVED_TO) && event->len > 0 && name_ == event->name) ++beats;
        p += sizeof(inotify_event) + event->len;
      }
    }
    return beats;
  }

  // Pictures a second over window_ms.
  double rate(int window_ms) {
    count();
    std::this_thread::sleep_for(std::chrono::milliseconds(window_ms));
    return count() * 1000.0 / window_ms;
  }

 private:
  std::string name_;
  int fd_ = -1;
};

// A widget "Beat" that changes at every update (every update_ms), and its
// place: the lines of a widget section and of a layout row.
inline std::string beat_widget(int update_ms) {
  return "Variables {\n  beat 0\n}\n"
         "Widget Beat {\n  class 'Text'\n  expression beat = beat + 1\n  width 8\n  update " +
         std::to_string(update_ms) + "\n}\n";
}
