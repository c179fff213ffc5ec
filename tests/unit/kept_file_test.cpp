// Kept files: how many system reads one whole-file read takes.
#include "plugins/kept_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

class KeptFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/statorium-kept-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    path_ = name;
    // More than the first buffer of 4096 bytes: the second read ends it.
    std::string text(5000, 'x');
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  }
  void TearDown() override { unlink(path_.c_str()); }
  std::string path_;
};

TEST_F(KeptFileTest, ShortReadEndsOnlyFilesMadeInOnePiece) {
  struct Case {
    KeptFile::Ending ending;
    int first_reads, later_reads;  // system reads of the first and the second read_all
  };
  const Case cases[] = {
      {KeptFile::Ending::kZeroRead, 3, 2},   // 4096, 904, 0; then 5000, 0
      {KeptFile::Ending::kShortRead, 2, 1},  // 4096, 904; then 5000 of 8192
  };
  for (const Case& c : cases) {
    KeptFile file(path_.c_str(), O_RDONLY, c.ending);
    ASSERT_EQ(file.open(), 0);
    ASSERT_EQ(file.read_all(), 0);
    EXPECT_EQ(file.text().size(), 5000u);
    EXPECT_EQ(file.system_reads(), c.first_reads);
    ASSERT_EQ(file.read_all(), 0);
    EXPECT_EQ(file.text().size(), 5000u);
    EXPECT_EQ(file.system_reads() - c.first_reads, c.later_reads);
    EXPECT_EQ(file.reads(), 2);
  }
}

}  // namespace
