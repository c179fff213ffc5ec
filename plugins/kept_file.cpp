/*
 * Keeps a descriptor open between refreshes and re-reads the contents from offset 0. open()
 * resolves the path through a process-wide redirect table, and the constructor and destructor
 * maintain a process-wide registry that kept_file_reads sums. Neither has a lock, so creating,
 * opening and counting belong to one thread at a time. After close(), open() must succeed again
 * before a read can.
 */
#include "plugins/kept_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr std::size_t kFirstBufferSize = 4096;

std::map<std::string, std::string>& redirects() {
  static std::map<std::string, std::string> table;
  return table;
}

// Every live kept file, for kept_file_reads.
std::vector<const KeptFile*>& registry() {
  // Built on first use, so a kept file at namespace scope can register during static
  // initialisation in whatever order, and the list outlives each file whose constructor called it.
  static std::vector<const KeptFile*> files;
  return files;
}

}  // namespace

KeptFile::KeptFile(const char* path, int flags, Ending ending) : path_(path), flags_(flags), ending_(ending) {
  registry().push_back(this);
}

KeptFile::~KeptFile() {
  close();
  auto& files = registry();
  files.erase(std::remove(files.begin(), files.end(), this), files.end());
}

int KeptFile::open() {
  close();
  const char* name = path_;
  auto it = redirects().find(path_);
  if (it != redirects().end()) name = it->second.c_str();
  fd_ = ::open(name, flags_ | O_CLOEXEC);
  state_ = fd_ >= 0 ? State::kOpen : State::kFailed;
  return fd_ >= 0 ? 0 : -1;
}

int KeptFile::rewind() {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  return lseek(fd_, 0, SEEK_SET) < 0 ? -1 : 0;
}

ssize_t KeptFile::read(char* buffer, std::size_t size) {
  ++reads_;
  ssize_t n;
  do {
    ++system_reads_;
    n = ::read(fd_, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

ssize_t KeptFile::read_from_start(char* buffer, std::size_t size) {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  ++reads_;
  ssize_t n;
  do {
    ++system_reads_;
    n = ::pread(fd_, buffer, size, 0);
  } while (n < 0 && errno == EINTR);
  return n;
}

// Reads at explicit offsets, which saves the lseek of a rewind on every
// refresh. Kernel files may return less than asked before their end (whole
// records only), so unless the file is made in one piece only a read of 0
// bytes ends the text.
int KeptFile::read_all() {
  // Cleared before the descriptor check, so a call on a closed file leaves text() empty; an error
  // midway leaves the part read so far.
  length_ = 0;
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  ++reads_;
  if (buffer_.empty()) buffer_.resize(kFirstBufferSize);
  for (;;) {
    // Growing when full keeps room above 0, since a request for 0 bytes would look like the end. A
    // 5000 byte file gives 4096, then 904 of the 4096 asked: kShortRead stops there, kZeroRead
    // reads once more.
    if (length_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
    std::size_t room = buffer_.size() - length_;
    ++system_reads_;
    ssize_t n = ::pread(fd_, buffer_.data() + length_, room, static_cast<off_t>(length_));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) return 0;
    length_ += static_cast<std::size_t>(n);
    if (ending_ == Ending::kShortRead && static_cast<std::size_t>(n) < room) return 0;
  }
}

void KeptFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  state_ = State::kUnopened;
}

void KeptFile::mark_failed() {
  close();
  state_ = State::kFailed;
}

void kept_file_redirect(const char* path, const char* replacement) {
  if (replacement != nullptr) {
    redirects()[path] = replacement;
  } else {
    redirects().erase(path);
  }
}

int kept_file_reads(const char* path) {
  int count = 0;
  for (const KeptFile* f : registry()) {
    if (std::strcmp(f->path(), path) == 0) count += f->reads();
  }
  return count;
}
