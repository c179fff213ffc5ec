// Messages that lead a person to the fix: a file made for the prompt
// checked without -i, a section of a misspelt kind, and the packaged
// configuration (root's, mode 0600) started by a normal user.
#include <grp.h>
#include <pwd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "background.h"

namespace {

// These tests write configurations into temporary directories, run the program on them and compare
// its exit status and its messages in full. The expected texts contain paths known only at run
// time, so they are written with a mark such as CONF, and this helper puts the real path at every
// place where the mark stands. The last test also changes the user with setpriv, to see the
// messages as somebody other than root.
std::string filled(std::string text, const std::string& mark, const std::string& value) {
  // The search goes on behind the inserted value, so a path that itself contains the mark is not
  // expanded again. The mark must not be empty: it would match at every step and the loop would
  // not end.
  for (std::size_t at = 0; (at = text.find(mark, at)) != std::string::npos; at += value.size())
    text.replace(at, mark.size(), value);
  return text;
}

TEST(StartMessages, CheckWithoutALayoutSaysWhatPasses) {
  struct Case {
    const char* name;
    std::string file;
    std::string err;  // CONF: the file
  };
  // Both files lack the top-level entry, but the advice differs: the second defines a layout
  // section, and the expected hint names that very section, 'Small'.
  const Case cases[] = {
      {"the prompt's example", read_file(STATORIUM_SOURCE_DIR "/examples/prompt.conf"),
       "missing 'Layout' entry in CONF!\n"
       "statorium: a file without a layout is for the expression prompt: it passes the check with -t -i and starts "
       "with -i -i\n1 problem\n"},
      {"layouts, none named", "Display 'N'\nDisplay N {\n  Driver 'NULL'\n}\nLayout Small {\n  Row1.Col1 'W'\n}\n",
       "missing 'Layout' entry in CONF!\n"
       "statorium: name the layout to show at top level, for example Layout 'Small'\n1 problem\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string conf = dir.write("c.conf", c.file);
    ProgramRun run = run_program({"-t", "-f", conf});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, filled(c.err, "CONF", conf));
  }
  // The counterpart of the first case: the same example file passes once -i is added, so the
  // advice in the message holds.
  TempDir dir;
  std::string conf = dir.write("prompt.conf", read_file(STATORIUM_SOURCE_DIR "/examples/prompt.conf"));
  ProgramRun run = run_program({"-t", "-i", "-f", conf});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "configuration ok\n");
}

TEST(StartMessages, MisspeltSectionKindIsNamed) {
  TempDir dir;
  std::string conf = dir.write("c.conf",
                               "Display 'N'\nLayout 'L'\nDisplay N {\n  Driver 'NULL'\n}\n"
                               "Widgte Load {\n  class 'Text'\n  expression 1\n}\n"
                               "Layout L {\n  Row1.Col1 'Load'\n}\n");
  ProgramRun run = run_program({"-t", "-f", conf});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, filled("unknown section kind 'Widgte' in CONF line 6 (section 'Widgte Load'); did you mean "
                            "'Widget'?\n"
                            "layout 'L' places widget 'Load' (CONF line 11), but no section 'Widget Load { ... }' "
                            "defines it\n2 problems\n",
                            "CONF", conf));
}

// The packaged /etc/statorium.conf is root's with mode 0600: a normal user
// cannot read it, so a plain cp would fail. The message's command, run as
// root, makes a copy that the user's start accepts.
TEST(StartMessages, NormalUserWithThePackagedFileIsToldWhatWorks) {
  const char* setpriv = "/usr/bin/setpriv";
  if (geteuid() != 0 || access(setpriv, X_OK) != 0) GTEST_SKIP() << "needs root and setpriv to become another user";
  // The names of this user and group differ between systems, so they are looked up for the
  // expected message.
  const passwd* user = getpwuid(65534);
  const group* group = getgrgid(65534);
  if (user == nullptr || group == nullptr) GTEST_SKIP() << "no user and group 65534 to become";
  TempDir dir;
  // Others may pass through the directory but not list it. Without this the user could not reach
  // the copy made below.
  chmod(dir.path().c_str(), 0711);
  std::string packaged = dir.write("statorium.conf", read_file(STATORIUM_SOURCE_DIR "/packaging/statorium.conf"));
  // The binary stands last, so arguments appended to this list go to the program and not to
  // setpriv. Clearing the groups keeps root's supplementary groups from granting access.
  const std::vector<std::string> as_user = {"--reuid=65534", "--regid=65534", "--clear-groups", STATORIUM_BINARY};

  std::string told = "cfg: '" + packaged +
                     "' belongs to user root and you may not read it: start as root (sudo), or copy it for "
                     "yourself:\ncfg: sudo install -m 600 -o " + user->pw_name + " -g " + group->gr_name + " '" +
                     packaged + "' ~/statorium.conf, then start with -f ~/statorium.conf\n";
  std::vector<std::string> check = as_user;
  for (const char* a : {"-t", "-f"}) check.push_back(a);
  // The path has to stay the last argument, because the final check replaces it through back().
  check.push_back(packaged);
  ProgramRun run = run_program(check, "", 10, setpriv);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "open(" + packaged + ") failed: Permission denied\n" + told + "1 problem\n");

  std::vector<std::string> start = as_user;
  for (const char* a : {"-F", "-f"}) start.push_back(a);
  start.push_back(packaged);
  run = run_program(start, "", 10, setpriv);
  EXPECT_EQ(run.status, 1);
  // A plain start prints the same advice as the check, but without the count of problems.
  EXPECT_EQ(run.err, "open(" + packaged + ") failed: Permission denied\n" + told);

  // The command of the message, with the user's home standing in for ~.
  std::string copy = dir.path() + "/home-statorium.conf";
  std::string command = "install -m 600 -o " + std::string(user->pw_name) + " -g " + group->gr_name + " '" +
                        packaged + "' '" + copy + "'";
  // This runs with the test's own root rights. The rest makes no sense without the copy, hence an
  // assertion that ends the test.
  ASSERT_EQ(std::system(command.c_str()), 0);
  check.back() = copy;
  run = run_program(check, "", 10, setpriv);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "configuration ok\n");
}

}  // namespace
