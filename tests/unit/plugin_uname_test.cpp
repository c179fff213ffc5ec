// The uname plugin against the running kernel.
#include "system_facts_env.h"

namespace {

TEST_F(SystemFactsTest, UnameFieldsOfTheRunningKernel) {
  struct utsname u {};
  ASSERT_EQ(uname(&u), 0);
  EXPECT_EQ(evaluate_text("uname('release')"), u.release);
  // The field name matches in either letter case, while the value keeps the kernel's own spelling.
  EXPECT_EQ(evaluate_text("uname('RELEASE')"), u.release);
  EXPECT_EQ(evaluate_text("uname('sysname')"), u.sysname);
  EXPECT_EQ(evaluate_text("uname('nodename')"), u.nodename);
  EXPECT_EQ(evaluate_text("uname('version')"), u.version);
  EXPECT_EQ(evaluate_text("uname('machine')"), u.machine);
  EXPECT_EQ(evaluate_text("uname('domainname')"), u.domainname);

  LogCapture log;
  // An unknown field gives empty text and a log message, unlike statfs, which answers -1 for one.
  EXPECT_EQ(evaluate_text("uname('cpu')"), "");
  EXPECT_TRUE(log.contains("uname: unknown field 'cpu'"));
}

}  // namespace
