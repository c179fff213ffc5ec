// The floor for an idle screen of CPU, memory and load: a process that wakes
// once a second on an absolute deadline and reads /proc/stat, /proc/meminfo
// and /proc/loadavg once each from descriptors kept open. No parsing, no
// display: what any program showing those figures must at least pay.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

int main() {
  const char* const paths[] = {"/proc/stat", "/proc/meminfo", "/proc/loadavg"};
  int fds[3];
  for (int i = 0; i < 3; ++i) {
    fds[i] = open(paths[i], O_RDONLY | O_CLOEXEC);
    if (fds[i] < 0) {
      std::perror(paths[i]);
      return 1;
    }
  }
  static char buffer[65536];
  struct timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (;;) {
    for (int fd : fds) {
      if (pread(fd, buffer, sizeof buffer, 0) < 0) return 1;
    }
    next.tv_sec += 1;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
    }
  }
}
