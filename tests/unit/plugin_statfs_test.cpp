// The statfs plugin against the running system's root file system.
#include "system_facts_env.h"

namespace {

TEST_F(SystemFactsTest, StatfsFieldsOfTheRootFileSystem) {
  struct statfs fs {};
  ASSERT_EQ(statfs("/", &fs), 0);
  EXPECT_EQ(evaluate_number("statfs('/', 'bsize')"), static_cast<double>(fs.f_bsize));
  EXPECT_EQ(evaluate_number("statfs('/', 'blocks')"), static_cast<double>(fs.f_blocks));
  // Field names match in either letter case.
  EXPECT_EQ(evaluate_number("statfs('/', 'BLOCKS')"), static_cast<double>(fs.f_blocks));
  EXPECT_EQ(evaluate_number("statfs('/', 'files')"), static_cast<double>(fs.f_files));
  EXPECT_EQ(evaluate_number("statfs('/', 'namelen')"), static_cast<double>(fs.f_namelen));
  EXPECT_EQ(evaluate_number("statfs('/', 'type')"), static_cast<double>(fs.f_type));
  // Only the type is checked, because the number of available blocks can change between the direct
  // call above and this one.
  EXPECT_EQ(evaluate("statfs('/', 'bavail')").type, R_NUMBER);

  LogCapture log;
  // An unknown field yields the number -1, whereas the failed call on a missing path below yields
  // an empty string; each leaves its own message in the log.
  EXPECT_EQ(evaluate_number("statfs('/', 'size')"), -1);
  EXPECT_TRUE(log.contains("statfs: unknown field 'size'"));
  Value missing = evaluate("statfs('/nonexistent', 'blocks')");
  EXPECT_EQ(missing.type, R_STRING);
  EXPECT_EQ(missing.text, "");
  EXPECT_TRUE(log.contains("statfs(/nonexistent) failed: No such file or directory")) << log.joined();
}

}  // namespace
