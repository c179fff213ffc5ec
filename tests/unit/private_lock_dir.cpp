// Every unit test process keeps its serial lock files in a directory of its
// own: a test whose line went away holds its lock while it waits for the
// line, and the pseudo-terminal number it no longer holds may then be given
// to a test running beside it in another process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "drivers/generic/buses/serial.h"

namespace {

class PrivateLockDir : public ::testing::Environment {
 public:
  void SetUp() override {
    char name[] = "/tmp/statorium-locks.XXXXXX";
    if (mkdtemp(name) == nullptr) return;  // the tests then use /var/lock
    dir_ = name;
    serial_set_lock_dir(dir_);
  }
  void TearDown() override {
    if (dir_.empty()) return;
    serial_set_lock_dir("/var/lock");
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

 private:
  std::string dir_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateLockDir);

}  // namespace
