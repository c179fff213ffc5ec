// The configuration store: reading files, the security checks, overrides and
// the evaluated access functions. Each test writes small files into its own
// temporary directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/cfg.h"
#include "eval/evaluator.h"
#include "log_capture.h"

namespace {

using Lines = std::vector<std::string>;

// The store and the evaluator's tables are shared by the whole process, so each test empties them
// before and after itself. load() ties the helpers together: it remembers the file's path, from
// which the expected messages are then built.
class CfgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_exit();
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/statorium-cfg-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    config_exit();
    eval_free_variables();
    eval_free_functions();
    std::filesystem::remove_all(dir_);
  }

  // Writes content to a new file in the test directory with the given mode.
  std::string write(const std::string& content, mode_t mode = 0600, const char* name = "test.conf") {
    std::string path = dir_ + "/" + name;
    // The final mode is set with fchmod, because the umask filters the mode given to open. Under a
    // umask of 077 a file wanted as 0644 would come out as 0600, and a check that should refuse it
    // would accept it.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write_all(fd, content), static_cast<ssize_t>(content.size()));
    EXPECT_EQ(fchmod(fd, mode), 0);
    close(fd);
    return path;
  }

  // Loads content from a 0600 file; returns config_load's result.
  int load(const std::string& content) {
    // Kept for error() and for the origin lines, which name the file. A second load in the same
    // test does not empty the store first.
    path_ = write(content);
    return config_load(path_.c_str());
  }

  // Valid only after load(), which sets the path.
  std::string error(int line, const std::string& what) const {
    return "error in config file '" + path_ + "' line " + std::to_string(line) + ": " + what;
  }

  // Tells a missing key from one stored with an empty value, which comes back as "". The key is
  // given fully qualified, as in "Display:LCD1.Driver".
  static std::string raw(const char* key) {
    const char* value = config_get_raw(nullptr, key, nullptr);
    return value != nullptr ? value : "<absent>";
  }

  std::string dir_;
  std::string path_;

 private:
  // A short write is not continued. The caller compares the count with the size of the content and
  // fails the test instead.
  static ssize_t write_all(int fd, const std::string& s) { return ::write(fd, s.data(), s.size()); }
};

TEST_F(CfgTest, SectionsBuildQualifiedKeys) {
  LogCapture log;
  // A label is joined to its section with ':' and a nested level with '.', so class inside Widget
  // 2nd inside Plugin becomes Plugin.Widget:2nd.class. A label may start with a digit, a key may
  // not.
  ASSERT_EQ(load("Display LCD1 {\n"
                 "  Driver 'HD44780'\n"
                 "}\n"
                 "Layout Default {\n"
                 "  Row1 {\n"
                 "    Col1 'Clock'\n"
                 "  }\n"
                 "}\n"
                 "Plugin {\n"
                 "\tWidget 2nd {\n"
                 "\t\tclass\t'Text'   # trailing comment\n"
                 "\t}\n"
                 "}\n"
                 "Top 1\n"),
            0);
  EXPECT_TRUE(log.all().empty());
  EXPECT_EQ(raw("Display:LCD1.Driver"), "'HD44780'");
  EXPECT_EQ(raw("Layout:Default.Row1.Col1"), "'Clock'");
  EXPECT_EQ(raw("Plugin.Widget:2nd.class"), "'Text'");
  EXPECT_EQ(raw("Top"), "1");
  // A section and a key given apart are joined with a dot and find the same entry. An empty
  // section means the top level, just as a null one does.
  EXPECT_STREQ(config_get_raw("Display:LCD1", "Driver", nullptr), "'HD44780'");
  EXPECT_STREQ(config_get_raw("", "Top", nullptr), "1");
  EXPECT_STREQ(config_source(), path_.c_str());
}

TEST_F(CfgTest, KeysIgnoreLetterCase) {
  // Level 2 lets the overwrite warning through. At level 1 it is dropped, as
  // OverwriteWarningIsADebugLine shows.
  LogCapture log(2);
  ASSERT_EQ(load("Display 'a'\ndisplay 'b'\nDISPLAY x {\n  Y 1\n}\n"), 0);
  EXPECT_EQ(raw("DiSpLaY"), "'b'");
  EXPECT_EQ(raw("display:X.y"), "1");
  // The warning spells the key as in the newer entry. The section 'DISPLAY x' does not collide
  // with the plain key, since its entry is stored under the longer name with the label.
  EXPECT_EQ(log.all(), Lines{"cfg: Warning: key <display>: value <'a'> overwritten with <'b'>"});
}

TEST_F(CfgTest, OverwriteWarningHidesPasswords) {
  LogCapture log(2);
  // Both 'password1' and 'Pass' count as secrets, in either letter case, and the old value is
  // masked as well as the new one.
  ASSERT_EQ(load("Plugin POP3 {\n  password1 'one'\n  Password1 'two'\n}\nPass 'a'\npass 'b'\n"), 0);
  EXPECT_EQ(log.all(), (Lines{"cfg: Warning: key <Plugin:POP3.Password1>: value <***> overwritten with <***>",
                              "cfg: Warning: key <pass>: value <***> overwritten with <***>"}));
}

TEST_F(CfgTest, OverwriteWarningIsADebugLine) {
  LogCapture log(1);
  ASSERT_EQ(load("Key 1\nkey 2\n"), 0);
  EXPECT_TRUE(log.all().empty());
  EXPECT_EQ(raw("KEY"), "2");
}

TEST_F(CfgTest, StripHonoursQuotesAndComments) {
  struct Case {
    const char* text;
    bool comments;
    const char* stripped;
  };
  // A '#' is kept inside quotes or after a backslash, and the backslash stays too. Elsewhere it
  // cuts the text even with no blank before it, so "a#b" gives "a". A quote left open protects a
  // '#' to the end of the line, but a newline ends the text even inside quotes.
  const Case cases[] = {
      {"  \t a b \t ", true, "a b"},
      {"x 'a#b' # c", true, "x 'a#b'"},
      {"x \"a#b\" # c", true, "x \"a#b\""},
      {"x \"it's # here\" # c", true, "x \"it's # here\""},
      {"x a\\#b # c", true, "x a\\#b"},
      {"# all of it", true, ""},
      {"   #x", true, ""},
      {"a # b", false, "a # b"},
      {"a#b", true, "a"},
      {"a\nb", true, "a"},
      {"'a\nb'", true, "'a"},
      {"'open # x", true, "'open # x"},
      {"", true, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(config_strip(c.text, c.comments), c.stripped) << c.text;
}

TEST_F(CfgTest, DoubleQuotesProtectOuterBlanksOnly) {
  LogCapture log;
  // One double quote at each end is removed if both are there. C shows that only the two ends
  // count: "x" y "z" becomes x" y "z. B has no closing quote and is stored unchanged, and E, a key
  // without a value, is stored as empty and not left out.
  ASSERT_EQ(load("A \"  spaced # kept  \"\n"
                 "B \"open\n"
                 "C \"x\" y \"z\"\n"
                 "D \"\"\n"
                 "E\n"
                 "F 'x # y' # comment\n"
                 "G a\\#b\n"),
            0);
  EXPECT_EQ(raw("A"), "  spaced # kept  ");
  EXPECT_EQ(raw("B"), "\"open");
  EXPECT_EQ(raw("C"), "x\" y \"z");
  EXPECT_EQ(raw("D"), "");
  EXPECT_EQ(raw("E"), "");
  EXPECT_EQ(raw("F"), "'x # y'");
  EXPECT_EQ(raw("G"), "a\\#b");
}

TEST_F(CfgTest, EscapesInsideSingleQuotes) {
  struct Case {
    const char* value;
    const char* unescaped;
    bool warning;
  };
  // Up to three octal digits form one byte: in '\1234' the digits 123 give 83, the letter S, and
  // the 4 stays as text. Zero and values above 255 are refused with a warning. The backslash and
  // the character after it are then dropped and the rest is kept, so '\400' leaves '00' and '\0'
  // leaves nothing between the quotes.
  const Case cases[] = {
      {"'\\033[1m'", "'\033[1m'", false},
      {"'\\1'", "'\001'", false},
      {"'\\377'", "'\377'", false},
      {"'\\1234'", "'S4'", false},  // at most three digits
      {"'\\7x'", "'\007x'", false},
      {"'a\\nb'", "'anb'", false},
      {"'\\\\'", "'\\'", false},
      {"\\033 '\\033'", "\\033 '\033'", false},  // outside quotes a backslash is plain
      {"'\\000'", "'00'", true},
      {"'\\400'", "'00'", true},  // 256 is no byte
      {"'\\0'", "''", true},
  };
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_EQ(config_unescape(c.value), c.unescaped) << c.value;
    Lines expected;
    // The warning quotes the value as it was before any replacement.
    if (c.warning) expected.push_back(std::string("WARNING: illegal '\\' in <") + c.value + ">");
    EXPECT_EQ(log.all(), expected) << c.value;
  }
}

TEST_F(CfgTest, EscapesAreResolvedWhenStored) {
  LogCapture log;
  ASSERT_EQ(load("Esc '\\033[2J'\n"), 0);
  std::optional<std::string> value = config_get(nullptr, "Esc", nullptr);
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, "\x1b[2J");
  // Octal 033 is 27. The comparison with a number does not depend on how the test source spells
  // the escape.
  EXPECT_EQ((*value)[0], 27);

  // Overrides go through the same step: octal 101 is 65, the letter A. The raw value already holds
  // it, so the work is done on storing and not on evaluating.
  ASSERT_EQ(config_override("Cmd='\\101'"), 0);
  EXPECT_EQ(raw("Cmd"), "'A'");
}

TEST_F(CfgTest, LoadErrorsStopWithLineNumbers) {
  const std::string k(100, 'k'), l(100, 'l'), m(40, 'm');
  struct Case {
    std::string content;
    int line;
    std::string what;
    // Zero, the default, means that no second message is expected.
    int opened = 0;  // for a missing '}': the line of the section left open
    std::string section = "";
  };
  const Case cases[] = {
      {"S {\n} x\n", 2, "garbage after '}'"},
      {"S {\n} T {\n}\n", 2, "garbage after '}'"},
      {"A 1\n}\n", 2, "unmatched closing brace"},
      {"S {\n}\n}\n", 3, "unmatched closing brace"},
      {"S {\nA 1\n", 2, "unbalanced braces", 1, "S"},
      {"S {\n\n# only a comment\n", 3, "unbalanced braces", 1, "S"},
      // The section that lost its '}' is named where it starts, not at the end.
      {"A x {\nB 1\nC y {\n}\nD z {\n}\n", 6, "unbalanced braces", 1, "A:x"},
      {"A {\nB {\nC 1\n}\nD {\nE 1\n}\n", 7, "unbalanced braces", 1, "A"},
      {"A {\n}\nB {\nC {\nD 1\n}\n", 6, "unbalanced braces", 3, "B"},
      {"1A 2\n", 1, "key '1A' is invalid"},
      {"a:b 1\n", 1, "key 'a:b' is invalid"},
      {"-a 1\n", 1, "key '-a' is invalid"},
      {"W a b {\n}\n", 1, "section 'a b' is invalid"},
      {"W a:b {\n}\n", 1, "section 'a:b' is invalid"},
      // A dotted key or label opens one section, so one '}' closes it all.
      {"a.b {\n}\n}\n", 3, "unmatched closing brace"},
      {"a.b.c {\nd {\n}\n}\n}\n", 5, "unmatched closing brace"},
      {"W x.y {\n}\n}\n", 3, "unmatched closing brace"},
      {"a.b {\nc 1\n", 2, "unbalanced braces", 1, "a.b"},
      // Dots join parts of a key; no part may be empty.
      {".a {\n}\n", 1, "key '.a' is invalid"},
      {"a. {\n}\n", 1, "key 'a.' is invalid"},
      {"a..b 1\n", 1, "key 'a..b' is invalid"},
      {"W x. {\n}\n", 1, "section 'x.' is invalid"},
      {"W x..y {\n}\n", 1, "section 'x..y' is invalid"},
      {"W .x {\n}\n", 1, "section '.x' is invalid"},
      // 200 + 3, then 201 + 40 + 3, then 242 + 12 + 3 > 256
      {k + " " + l + " {\n" + m + " {\n" + std::string(12, 'n') + " {\n", 3, "section buffer overflow"},
      // the same chain with 11 characters reaches 256 exactly; one more level does not fit
      {k + " " + l + " {\n" + m + " {\n" + std::string(11, 'n') + " {\nO {\n", 4, "section buffer overflow"},
  };
  for (const Case& c : cases) {
    // The trace is cut to 40 characters because the overflow rows are hundreds of characters long.
    SCOPED_TRACE(c.content.substr(0, 40));
    LogCapture log;
    EXPECT_EQ(load(c.content), -1);
    Lines expected{error(c.line, c.what)};
    if (c.opened > 0) expected.push_back(error(c.opened, "section '" + c.section + "' is not closed"));
    EXPECT_EQ(log.all(), expected);
    // A load that fails does not become the configuration source.
    EXPECT_STREQ(config_source(), "");
    // Entries stored before the error would otherwise still be there for the next row.
    config_exit();
  }
}

TEST_F(CfgTest, SectionPathOfExactly256IsAccepted) {
  LogCapture log;
  // The path grows from 100 + 1 + 100 = 201 to 201 + 1 + 40 = 242 and then 242 + 1 + 11 = 254
  // characters. The last step counts as 242 + 11 + 3 = 256, which just fits. The full key, with
  // ".key" added, has 258, so the limit applies to the section path and not to the key.
  const std::string content = std::string(100, 'k') + " " + std::string(100, 'l') + " {\n" + std::string(40, 'm') +
                              " {\n" + std::string(11, 'n') + " {\nkey 1\n}\n}\n}\n";
  ASSERT_EQ(load(content), 0);
  EXPECT_TRUE(log.all().empty());
  std::string key = std::string(100, 'k') + ":" + std::string(100, 'l') + "." + std::string(40, 'm') + "." +
                    std::string(11, 'n') + ".key";
  EXPECT_EQ(raw(key.c_str()), "1");
}

TEST_F(CfgTest, DottedSectionsCloseAsOne) {
  LogCapture log;
  // 'd' lands at the top level only if the one brace closed both parts of a.b. Inside 'W x.y' the
  // brace of R must remove R alone, so that 'f' is again below W:x.y.
  ASSERT_EQ(load("a.b {\nc 1\n}\nd 2\nW x.y {\nR {\ne 3\n}\nf 4\n}\ng 5\n"), 0);
  EXPECT_TRUE(log.all().empty()) << log.joined();
  EXPECT_EQ(raw("a.b.c"), "1");
  EXPECT_EQ(raw("d"), "2");
  EXPECT_EQ(raw("W:x.y.R.e"), "3");
  EXPECT_EQ(raw("W:x.y.f"), "4");
  EXPECT_EQ(raw("g"), "5");
}

TEST_F(CfgTest, EntriesBeforeAnErrorStay) {
  LogCapture log;
  // Loading is not all or nothing: what was read before the error stays stored, and reading stops
  // there, so 'B' is never seen. A caller that wants a clean store after a failure has to call
  // config_exit.
  ASSERT_EQ(load("A 1\n}\nB 2\n"), -1);
  EXPECT_EQ(raw("A"), "1");
  EXPECT_EQ(raw("B"), "<absent>");
}

TEST_F(CfgTest, LongLinesAreReadAsSeveralLines) {
  LogCapture log;
  // 255 characters per read: the rest of the line is a line of its own.
  std::string content = "K " + std::string(253, 'v') + std::string(40, 'w') + "\n}\n";
  ASSERT_EQ(load(content), -1);
  EXPECT_EQ(log.all(), Lines{error(3, "unmatched closing brace")});
  EXPECT_EQ(raw("K"), std::string(253, 'v'));
  EXPECT_EQ(raw(std::string(40, 'w').c_str()), "");
}

TEST_F(CfgTest, MissingFile) {
  LogCapture log;
  std::string path = dir_ + "/missing.conf";
  EXPECT_EQ(config_load(path.c_str()), -1);
  // A file that cannot be examined gives this one line and no security messages.
  EXPECT_EQ(log.all(), Lines{"stat(" + path + ") failed: No such file or directory"});
}

TEST_F(CfgTest, SecurityChecks) {
  struct Case {
    mode_t mode;
    bool refused;
  };
  // A single bit for group or other is enough for a refusal, even the execute bit alone in 0601.
  // The owner needs no write permission, so 0400 passes.
  const Case cases[] = {{0600, false}, {0400, false}, {0644, true}, {0640, true}, {0604, true}, {0601, true}};
  for (const Case& c : cases) {
    LogCapture log;
    std::string path = write("Key 1\n", c.mode);
    EXPECT_EQ(config_load(path.c_str()), c.refused ? -1 : 0) << std::oct << c.mode;
    Lines expected;
    if (c.refused) expected.push_back("security error: group or other have access to '" + path + "'");
    EXPECT_EQ(log.all(), expected) << std::oct << c.mode;
    config_exit();
  }
}

TEST_F(CfgTest, ForeignOwnerIsRefused) {
  // The whole test depends on chown to another user, so it is reported as skipped and not as
  // passed.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  LogCapture log;
  std::string path = write("Key 1\n", 0644);
  ASSERT_EQ(chown(path.c_str(), 1, 1), 0);
  EXPECT_EQ(config_load(path.c_str()), -1);
  // Every failed check is reported.
  EXPECT_EQ(log.all(), (Lines{"security error: owner and/or group of '" + path + "' don't match",
                              "security error: group or other have access to '" + path + "'"}));

  log.clear();
  // The mode is tightened first, so that the differing group is the only thing left to report.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  ASSERT_EQ(chown(path.c_str(), 0, 1), 0);  // the group alone differs
  EXPECT_EQ(config_load(path.c_str()), -1);
  EXPECT_EQ(log.all(), Lines{"security error: owner and/or group of '" + path + "' don't match"});
}

TEST_F(CfgTest, OnlyRegularFilesAndDevNull) {
  LogCapture log;
  std::string sub = dir_ + "/conf.d";
  // Mode 0700 satisfies the access check, which leaves the file type as the one reason for the
  // refusal.
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  EXPECT_EQ(config_load(sub.c_str()), -1);
  EXPECT_EQ(log.all(), Lines{"security error: '" + sub + "' is not a regular file"});

  log.clear();
  // This exact name is the exception to the rule on regular files. It serves as an empty
  // configuration and is recorded as the source like any other file.
  EXPECT_EQ(config_load("/dev/null"), 0);
  EXPECT_TRUE(log.all().empty());
  EXPECT_STREQ(config_source(), "/dev/null");

  // Another name for a character device gets the full checks.
  log.clear();
  EXPECT_EQ(config_load("/dev/zero"), -1);
  // The two lines are searched for instead of comparing the whole log, because a message about the
  // owner may come as well, depending on who runs the test.
  EXPECT_TRUE(log.contains("security error: '/dev/zero' is not a regular file"));
  EXPECT_TRUE(log.contains("security error: group or other have access to '/dev/zero'"));
}

TEST_F(CfgTest, FifoIsRefusedWithoutWaitingForAWriter) {
  LogCapture log;
  std::string fifo = dir_ + "/fifo.conf";
  // Private to its owner, so that only the file type can be objected to.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(config_load(fifo.c_str()), -1);  // would block for ever in open()
  EXPECT_EQ(log.all(), Lines{"security error: '" + fifo + "' is not a regular file"});
}

// The name is swapped between a private file and a readable one while the
// file is loaded again and again: the file that was checked must be the one
// that was read, so the readable file's key never shows up.
TEST_F(CfgTest, SwappedNameCannotSlipPastTheChecks) {
  // The captured lines are not compared: how many loads are refused depends on timing.
  LogCapture log;
  std::string good = write("Good 1\n", 0600, "good.conf");
  std::string bad = write("Bad 1\n", 0644, "bad.conf");
  std::string name = dir_ + "/swapped.conf", link_good = dir_ + "/lg", link_bad = dir_ + "/lb";
  ASSERT_EQ(symlink(good.c_str(), link_good.c_str()), 0);
  ASSERT_EQ(symlink(bad.c_str(), link_bad.c_str()), 0);
  ASSERT_EQ(symlink(good.c_str(), name.c_str()), 0);
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    std::string tmp = dir_ + "/swap.tmp";
    // The new link is made under a temporary name, because symlink fails if its target name
    // exists, and then renamed over the old one. The rename replaces the name in one step, so the
    // loader finds one of the two files each time and never a gap.
    for (bool to_bad = true; !done; to_bad = !to_bad) {
      if (symlink((to_bad ? bad : good).c_str(), tmp.c_str()) != 0) continue;
      std::rename(tmp.c_str(), name.c_str());
    }
  });
  int slipped = 0, loaded = 0;
  // No fatal assertion may be used while the thread runs: it would return from the test with the
  // thread still joinable, and the destructor of std::thread would end the program. The results
  // are therefore counted and checked after the join.
  for (int i = 0; i < 3000; ++i) {
    if (config_load(name.c_str()) == 0) {
      ++loaded;
      // The readable file is refused when it is the one checked, so its key can be in the store
      // only if the check and the read saw different files.
      if (config_get_raw(nullptr, "Bad", nullptr) != nullptr) ++slipped;
    }
    // Empties the store each round, so that a key is not counted again in later rounds.
    config_exit();
  }
  // Must come before the join, because the swapping loop ends only when it sees this flag.
  done = true;
  swapper.join();
  EXPECT_EQ(slipped, 0) << "of " << loaded << " loads";
}

TEST_F(CfgTest, SecretThatDoesNotParseIsNotShown) {
  LogCapture log(2);
  // Both values have a bare word after the quoted text and so fail to compile. Only the key name
  // separates them: the evaluator's message would quote the value, which is allowed for 'user1'
  // but not for a password.
  ASSERT_EQ(load("Plugin POP3 {\n  password1 'Sesame' Open\n  user1 'x' y\n}\n"), 0);
  std::optional<std::string> value = config_get("Plugin:POP3", "password1", "");
  EXPECT_EQ(value, std::string());
  // Where it came from names the key, never the value.
  EXPECT_EQ(log.all(), (Lines{"cfg: value of 'Plugin:POP3.password1' has errors (not shown, it is a secret)",
                              "cfg: in section 'Plugin:POP3', key 'password1', " + path_ + " line 2"}));
  log.clear();
  config_get("Plugin:POP3", "user1", "");  // not a secret: the evaluator's own words
  EXPECT_TRUE(log.contains("Evaluator: syntax error in <'x' y>"));
}

TEST_F(CfgTest, Overrides) {
  struct Case {
    const char* text;
    int status;
    const char* key;
    const char* value;
  };
  // The text is split at the first '=', so "Expr=a=b" stores "a=b". Blanks around the whole text
  // are dropped, but one before the '=' belongs to the key and makes it invalid. A dotted key is
  // accepted, while the ':' of a labelled section is not. A value that is empty or blank is
  // refused.
  const Case cases[] = {
      {"Layout='Default'", 0, "layout", "'Default'"},
      {"  Spaced=1  ", 0, "Spaced", "1"},
      {"Expr=a=b", 0, "Expr", "a=b"},
      {"dotted.key=1", 0, "dotted.key", "1"},
      {"Blank ='x'", -1, "Blank", nullptr},
      {"Empty=", -1, "Empty", nullptr},
      {"Trailing=   ", -1, "Trailing", nullptr},
      {"=value", -1, "", nullptr},
      {"1Digit=1", -1, "1Digit", nullptr},
      {"Display:X.Driver='NULL'", -1, "Display:X.Driver", nullptr},
      {"dotted..key=1", -1, "dotted..key", nullptr},
      {"dotted.=1", -1, "dotted.", nullptr},
      {"NoEquals", -1, "NoEquals", nullptr},
      {"", -1, "", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(config_override(c.text), c.status) << c.text;
    // Looks under the key even for refused texts, to show that nothing was stored along with the
    // error status.
    const char* stored = config_get_raw(nullptr, c.key, nullptr);
    if (c.value == nullptr) {
      EXPECT_EQ(stored, nullptr) << c.text;
    } else {
      EXPECT_STREQ(stored, c.value) << c.text;
    }
  }
}

TEST_F(CfgTest, OverridesAreNotReplacedByTheFile) {
  // The override has to be stored before the file is loaded, since the load then leaves the
  // existing entry alone. Both entries of the file are ignored, in either letter case.
  ASSERT_EQ(config_override("Layout='FromCommandLine'"), 0);
  LogCapture log(2);
  ASSERT_EQ(load("Layout 'FromFile'\nlayout 'Again'\nOther 1\n"), 0);
  EXPECT_TRUE(log.all().empty());  // silently kept
  EXPECT_EQ(config_get(nullptr, "Layout", nullptr).value_or("<none>"), "FromCommandLine");

  // A later override replaces an earlier one, with the warning.
  ASSERT_EQ(config_override("Layout='Second'"), 0);
  EXPECT_EQ(log.all(), Lines{"cfg: Warning: key <Layout>: value <'FromCommandLine'> overwritten with <'Second'>"});
  EXPECT_EQ(raw("Layout"), "'Second'");
}

TEST_F(CfgTest, GetEvaluatesTheValue) {
  LogCapture log;
  ASSERT_EQ(load("S {\n"
                 "  Quoted 'HD44780'\n"
                 "  Unquoted HD44780\n"
                 "  Empty\n"
                 "  Sum 1+2*3\n"
                 "  Join 'a' . 2\n"
                 "  Bad 1 2\n"
                 "}\n"),
            0);
  struct Case {
    const char* key;
    const char* def;
    std::optional<std::string> value;
  };
  // The default stands in for an absent key and for a value that does not compile, but not for an
  // empty result. HD44780 without quotes is a valid name of a variable that is not set, so it
  // yields "" although a default is given. Without a default the two failing cases return no value
  // at all.
  const Case cases[] = {
      {"Quoted", nullptr, "HD44780"},
      {"Unquoted", "default", ""},  // an undefined variable
      {"Empty", "default", ""},
      {"Sum", nullptr, "7"},
      {"Join", nullptr, "a2"},
      {"Bad", "default", "default"},
      {"Bad", nullptr, std::nullopt},
      {"Absent", "default", "default"},
      {"Absent", nullptr, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(config_get("S", c.key, c.def), c.value) << c.key;
  // Only the value that does not compile was reported, once per read, with
  // the place it came from.
  const std::string origin = "cfg: in section 'S', key 'Bad', " + path_ + " line 7";
  const std::string garbage = "Evaluator: syntax error in <1 2>: garbage <2>";
  // The unquoted text is told once how to quote it.
  const std::string quotes = "cfg: 'S.Unquoted' in " + path_ + " line 3 looks like a text without quotes; texts are "
                             "quoted: Unquoted 'HD44780'";
  // 'Unquoted' is read before 'Bad', so its hint comes first. 'Bad' is read twice and reports both
  // times, unlike the hint, which is given once.
  EXPECT_EQ(log.all(), (Lines{quotes, garbage, origin, garbage, origin}));
  EXPECT_STREQ(config_get_raw("S", "Unquoted", nullptr), "HD44780");
  EXPECT_STREQ(config_get_raw("S", "Absent", "raw default"), "raw default");
}

TEST_F(CfgTest, NumbersWithLimits) {
  ASSERT_EQ(load("S {\n"
                 "  Empty\n"
                 "  Seven 7\n"
                 "  Minus -3\n"
                 "  Twelve 12\n"
                 "  Zero 0\n"
                 "  Huge 1000000\n"
                 "  Fifty 50\n"
                 "  Fraction 7.9\n"
                 "  Negative -7.9\n"
                 "  Text '12abc'\n"
                 "  Bad 1 2\n"
                 "}\n"
                 "Quiet 5\n"),
            0);
  const std::string in = " in " + path_ + ", ";
  // A value out of range is followed by the line it came from.
  auto at = [this](const std::string& where, int line) {
    return "\ncfg: in " + where + ", " + path_ + " line " + std::to_string(line);
  };
  struct Case {
    const char* section;
    const char* key;
    int min, max;
    int status, out;
    std::string message;
  };
  // The status is 1 for a usable value, 0 for an absent or empty one and -1 for an error. With 0
  // the result is the default, 99. A value out of range gives the nearest limit and not the
  // default: 12 with a maximum of 10 yields 10. A value that does not compile gives the default. A
  // maximum not above the minimum switches off only the upper test, so 0 with the limits 1 and -1
  // is still too small.
  const Case cases[] = {
      {"S", "Absent", 0, 10, 0, 99, ""},
      {"S", "Empty", 0, 10, 0, 99, ""},
      {"S", "Seven", 0, 10, 1, 7, ""},
      {"S", "Seven", 7, 7, 1, 7, ""},
      {"S", "Minus", 0, 10, -1, 0, "bad 'S.Minus' value '-3'" + in + "minimum is 0" + at("section 'S', key 'Minus'", 4)},
      {"S", "Twelve", 0, 10, -1, 10, "bad 'S.Twelve' value '12'" + in + "maximum is 10" + at("section 'S', key 'Twelve'", 5)},
      {"S", "Huge", 1, -1, 1, 1000000, ""},
      {"S", "Zero", 1, -1, -1, 1, "bad 'S.Zero' value '0'" + in + "minimum is 1" + at("section 'S', key 'Zero'", 6)},
      {"S", "Fifty", 10, 10, 1, 50, ""},  // max not above min: no maximum test
      {"S", "Fifty", 10, 5, 1, 50, ""},
      {"S", "Fifty", -5, -1, 1, 50, ""},
      {"S", "Fraction", 0, 10, 1, 7, ""},  // truncated toward zero
      {"S", "Negative", -10, 10, 1, -7, ""},
      {"S", "Text", 0, 100, 1, 12, ""},
      {"S", "Bad", 0, 10, -1, 99,
       "Evaluator: syntax error in <1 2>: garbage <2>\ncfg: in section 'S', key 'Bad', " + path_ + " line 12"},
      {nullptr, "Quiet", 0, 1, -1, 1, "bad 'Quiet' value '5'" + in + "maximum is 1" + at("key 'Quiet'", 14)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    LogCapture log;
    // A number that no row expects, so a result left unwritten would show.
    int out = -12345;
    EXPECT_EQ(config_number(c.section, c.key, 99, c.min, c.max, &out), c.status);
    EXPECT_EQ(out, c.out);
    // The joined log ends each line with a line break, so one is added to a message that is not
    // empty.
    EXPECT_EQ(log.joined(), c.message.empty() ? "" : c.message + "\n");
  }
}

TEST_F(CfgTest, ListsKeysBelowASection) {
  LogCapture log;
  // The rows and columns are written out of order and in mixed case to show that the list is
  // sorted without regard to case, while each name keeps its spelling. 'DefaultX' begins with the
  // same letters as 'Default' and must not add its keys, so the match has to end at a dot.
  ASSERT_EQ(load("Layout Default {\n"
                 "  Row2 {\n    Col1 'b'\n  }\n"
                 "  Row1 {\n    Col2 'c'\n    col1 'a'\n  }\n"
                 "  Timer1 'T'\n"
                 "}\n"
                 "Layout DefaultX {\n  Row1 {\n    Col1 'x'\n  }\n}\n"
                 "Layout Empty {\n}\n"),
            0);
  EXPECT_EQ(config_list("Layout:Default"), "Row1.col1|Row1.Col2|Row2.Col1|Timer1");
  EXPECT_EQ(config_list("layout:default"), "Row1.col1|Row1.Col2|Row2.Col1|Timer1");
  // Names are relative to the section asked for, so the 'Row1.' prefix is gone here.
  EXPECT_EQ(config_list("Layout:Default.Row1"), "col1|Col2");
  // A section without entries cannot be told from one that does not exist: both give an empty
  // list.
  EXPECT_EQ(config_list("Layout:Empty"), "");
  EXPECT_EQ(config_list("Nothing"), "");
}

TEST_F(CfgTest, ExitEmptiesTheStore) {
  ASSERT_EQ(load("Key 1\n"), 0);
  config_exit();
  EXPECT_EQ(raw("Key"), "<absent>");
  // The source is cleared too, and reads as an empty string and not as null.
  EXPECT_STREQ(config_source(), "");
}

}  // namespace
