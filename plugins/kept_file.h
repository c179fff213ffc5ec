// A kernel information file kept open between reads and re-read from its
// start, as the data plugins do with /proc files.
//
// Tests reach the plugins through two hooks: kept_file_redirect makes a path
// open a fixture file instead, and kept_file_reads counts the reads of a path,
// so a test can feed any text and check how often a plugin really read.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <string_view>
#include <vector>

class KeptFile {
 public:
  enum class State { kUnopened, kOpen, kFailed };
  // How read_all knows it reached the end. kZeroRead: only a read of 0
  // bytes (kernel files that hand out whole records a page at a time).
  // kShortRead: also a read shorter than asked, which saves the extra read
  // for files made in one piece (/proc/stat, /proc/meminfo) and plain files.
  enum class Ending { kZeroRead, kShortRead };

  explicit KeptFile(const char* path, int flags = O_RDONLY, Ending ending = Ending::kZeroRead);
  ~KeptFile();
  KeptFile(const KeptFile&) = delete;
  KeptFile& operator=(const KeptFile&) = delete;

  // Opens the file (or its test replacement). Returns 0, or -1 with errno set
  // and the state kFailed.
  int open();
  // Back to the start; -1 with errno set (EBADF when not open).
  int rewind();
  // One read of up to size bytes from the current position; the count or -1
  // with errno set.
  ssize_t read(char* buffer, std::size_t size);
  // One read of up to size bytes from the start of the file (no separate
  // rewind); the count or -1 with errno set.
  ssize_t read_from_start(char* buffer, std::size_t size);
  // Reads the whole file from its start into text(). Returns 0, or -1 with
  // errno set.
  int read_all();
  // The text of the last read_all, valid until the next one.
  std::string_view text() const { return {buffer_.data(), length_}; }

  // Closes the descriptor; the state becomes kUnopened (close) or kFailed.
  void close();
  void mark_failed();

  State state() const { return state_; }
  bool is_open() const { return state_ == State::kOpen; }
  // The open descriptor, for device requests; -1 when not open.
  int descriptor() const { return fd_; }
  const char* path() const { return path_; }
  // Reads (read or read_all calls) since the program started.
  int reads() const { return reads_; }
  // System read calls made for them: read_all may need more than one.
  int system_reads() const { return system_reads_; }

 private:
  const char* path_;
  int flags_;
  Ending ending_;
  int fd_ = -1;
  State state_ = State::kUnopened;
  int reads_ = 0;
  int system_reads_ = 0;
  std::vector<char> buffer_;  // grows to the largest file read, never shrinks
  std::size_t length_ = 0;
};

// Tests: from the next open on, path opens replacement (nullptr: path again).
void kept_file_redirect(const char* path, const char* replacement);

// The number of reads of every kept file with this path.
int kept_file_reads(const char* path);
