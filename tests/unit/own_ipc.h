// System V IPC objects that belong to given processes, so that tests count
// only what their own processes made, whatever else runs on the machine.
#pragma once

#include <sys/sem.h>
#include <sys/types.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Shared memory segments created by one of pids (marked ones included while
// they are still attached), and semaphore sets last used by one of them.
inline int ipc_objects_of(const std::vector<pid_t>& pids) {
  auto ours = [&pids](long pid) { return std::find(pids.begin(), pids.end(), pid) != pids.end(); };
  int count = 0;
  std::ifstream shm("/proc/sysvipc/shm");
  std::string line;
  std::getline(shm, line);  // header
  while (std::getline(shm, line)) {
    long key = 0, id = 0, perms = 0, size = 0, cpid = 0;
    if (std::istringstream(line) >> key >> id >> perms >> size >> cpid && ours(cpid)) ++count;
  }
  std::ifstream sem("/proc/sysvipc/sem");
  std::getline(sem, line);
  while (std::getline(sem, line)) {
    long key = 0, id = 0;
    if (!(std::istringstream(line) >> key >> id)) continue;
    int last = semctl(static_cast<int>(id), 0, GETPID);
    if (last > 0 && ours(last)) ++count;
  }
  return count;
}
