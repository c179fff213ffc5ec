// node_watch: one inotify descriptor in the main loop's wait, with one watch
// on the directory that holds the name of interest (or, while a directory of
// the path is missing, on the deepest one that exists). Every note about
// that directory's entry is checked against the file system itself, so a
// link replaced in one rename is no removal.
#include "core/node_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/loop_input.h"

namespace {

// The watched name.
struct NodeWatchState {
  int fd = -1;                    // the inotify descriptor, watched by the main loop; -1 before the first watch
  int wd = -1;                    // the watch on dir, -1 while none is set
  std::string path;               // the name as given
  std::string dir, entry;         // the directory watched now and the entry in it that matters
  NodeChange wanted = NodeChange::kRemoved;
  void (*on_change)() = nullptr;  // told once, then the watch is off
};
NodeWatchState watch;

constexpr uint32_t kDirGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;

// The directory part and the last name of path ("/dev/ttyUSB0": "/dev" and
// "ttyUSB0"; a name without a directory is in ".").
void split(const std::string& path, std::string& dir, std::string& entry) {
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    dir = ".";
    entry = path;
    return;
  }
  dir = slash == 0 ? "/" : path.substr(0, slash);
  entry = path.substr(slash + 1);
}

bool is_directory(const std::string& path) {
  struct stat info{};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void drop_watch() {
  if (watch.wd >= 0) inotify_rm_watch(watch.fd, watch.wd);
  watch.wd = -1;
}

// Sets the watch for what is wanted now. 0 or -1.
int arm() {
  drop_watch();
  uint32_t mask = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  split(watch.path, watch.dir, watch.entry);
  if (watch.wanted == NodeChange::kRemoved) {
    mask |= IN_DELETE | IN_MOVED_FROM;
  } else {
    mask |= IN_CREATE | IN_MOVED_TO | IN_ATTRIB;
    // The deepest directory of the path that exists, waiting for the next
    // name below it.
    while (!is_directory(watch.dir) && watch.dir != "/" && watch.dir != ".") {
      std::string parent = watch.dir;
      split(parent, watch.dir, watch.entry);
    }
  }
  watch.wd = inotify_add_watch(watch.fd, watch.dir.c_str(), mask);
  return watch.wd >= 0 ? 0 : -1;
}

bool happened() {
  struct stat info{};
  if (watch.wanted == NodeChange::kRemoved) return lstat(watch.path.c_str(), &info) != 0 && errno == ENOENT;
  return stat(watch.path.c_str(), &info) == 0;
}

// Looks again after a note about the watched entry or directory: tells the
// change, or follows the path one directory deeper (or back up).
void check() {
  if (happened()) {
    drop_watch();
    void (*on_change)() = watch.on_change;
    watch.on_change = nullptr;
    if (on_change != nullptr) on_change();
    return;
  }
  arm();
}

void notes_ready(int fd, short, void*) {
  alignas(struct inotify_event) char buffer[4096];
  bool relevant = false;
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) {
    for (ssize_t at = 0; at < n;) {
      const auto* note = reinterpret_cast<const struct inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + note->len);
      if (note->wd != watch.wd || watch.wd < 0) continue;  // a watch dropped before
      if ((note->mask & kDirGone) != 0 || (note->len > 0 && watch.entry == note->name)) relevant = true;
    }
  }
  if (relevant) check();
}

}  // namespace

int node_watch(const char* path, NodeChange wanted, void (*on_change)()) {
  if (watch.fd < 0) {
    watch.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch.fd < 0) return -1;
  }
  // Again each time: a loop that forgot its descriptors watches it again.
  loop_input_add(watch.fd, notes_ready, nullptr);
  watch.path = path;
  watch.wanted = wanted;
  watch.on_change = on_change;
  if (arm() == 0) return 0;
  watch.on_change = nullptr;
  return -1;
}

void node_watch_stop() {
  if (watch.fd < 0) return;
  loop_input_remove(watch.fd);
  close(watch.fd);
  watch = NodeWatchState();
}
