// The pseudo-terminal pair carries bytes both ways unchanged (raw mode on
// both sides), which every serial display test relies on.
#include "tests/sim/pty_pair.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

TEST(PtyPair, CarriesRawBytesBothWays) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  int slave = open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  struct termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  const std::string bytes("\x00\xfe\r\n\x03", 5);
  ASSERT_EQ(write(slave, bytes.data(), bytes.size()), 5);
  EXPECT_EQ(pty.read_available(1000), bytes);
  ASSERT_TRUE(pty.send(bytes));
  char back[8] = {};
  EXPECT_EQ(read(slave, back, sizeof back), 5);
  EXPECT_EQ(std::string(back, 5), bytes);
  close(slave);
}
