// Help with configuration mistakes: the origin of a failing setting, the
// command that fixes a refused file, an unclosed quote.
#include "core/cfg_hint.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "eval/evaluator.h"
#include "eval/property.h"
#include "log_capture.h"
#include "tests/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

// The store and the evaluator's tables are reached through free functions and outlive a test
// object, so they are emptied around each test. Otherwise a setting or a registered function from
// one test could change the messages expected in another.
class CfgHintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_exit();
    // An empty path means the directory could not be made. The fatal check keeps the test body
    // from running, since write would then build names directly below the root directory.
    ASSERT_FALSE(dir_.path().empty());
  }
  void TearDown() override {
    config_exit();
    eval_free_variables();
    eval_free_functions();
  }
  // The mode has no default here, because who may access the file is itself part of what some
  // tests check.
  std::string write(const std::string& name, const std::string& content, mode_t mode) {
    return dir_.write(name, content, mode);
  }
  TempDir dir_;
};

TEST_F(CfgHintTest, EvaluatorMessagesNameTheSetting) {
  // The override is accepted although its expression is incomplete: the text is stored as it
  // stands and fails only when config_get evaluates it below.
  ASSERT_EQ(config_override("Extra=1 +"), 0);
  std::string path = write("o.conf", "Top 2 3\nWidget W {\n  expression nofunc(1)\n  good 1+1\n}\n", 0600);
  ASSERT_EQ(config_load(path.c_str()), 0);
  // Capturing starts after the load, so the list below holds just what the reads report.
  LogCapture log;
  config_get(nullptr, "Top", nullptr);
  config_get(nullptr, "Extra", nullptr);
  Property property;
  property_load("Widget:W", "expression", nullptr, property);
  property_free(property);
  property_load("Widget:W", "good", nullptr, property);  // no error, no origin line
  property_free(property);
  property_load("Widget:W", "absent", "nofunc(2)", property);  // a default has no origin
  property_free(property);
  EXPECT_EQ(log.all(), (Lines{
                           "Evaluator: syntax error in <2 3>: garbage <3>",
                           "cfg: in key 'Top', " + path + " line 1",
                           "Evaluator: syntax error in <1 +>: <>",
                           "cfg: in key 'Extra', given with -c",
                           "Evaluator: unknown function 'nofunc' in <nofunc(1)>",
                           "cfg: in section 'Widget:W', key 'expression', " + path + " line 3",
                           "Evaluator: unknown function 'nofunc' in <nofunc(2)>",
                       }));
}

TEST_F(CfgHintTest, WidgetSettingsNameThemselvesAtEachFailingEvaluation) {
  std::string path = write("w.conf", "Widget W {\n  expression 1/0\n}\n", 0600);
  ASSERT_EQ(config_load(path.c_str()), 0);
  Property property;
  property_load("Widget:W", "expression", nullptr, property);
  LogCapture log;
  // 1/0 is valid syntax, so the failure belongs to the evaluation. The origin must therefore still
  // be known to the property after loading. The default 2/0 further down gives the same warning
  // but has no place to name.
  property_eval(&property);
  property_free(property);
  property_load("Widget:W", "absent", "2/0", property);
  property_eval(&property);
  property_free(property);
  EXPECT_EQ(log.all(), (Lines{"Evaluator: warning: division by zero",
                              "cfg: in section 'Widget:W', key 'expression', " + path + " line 2",
                              "Evaluator: warning: division by zero"}));
}

TEST_F(CfgHintTest, UnknownFunctionsSuggestRegisteredNames) {
  eval_add_function("proc_stat::cpu", 2, [](Result& r, int, Result**) { result_set_number(r, 1); });
  eval_add_function("uname", 1, [](Result& r, int, Result**) { result_set_number(r, 1); });
  LogCapture log;
  // 'cpu' finds the name whose part after '::' it equals, 'unme' finds 'uname', which has one
  // letter more, and 'zzz' is near neither, so its message ends without a suggestion.
  for (const char* text : {"cpu('busy', 500)", "unme('x')", "zzz()"}) {
    Expression tree;
    eval_compile(text, tree);
    eval_free_tree(tree);
  }
  EXPECT_EQ(log.all(),
            (Lines{"Evaluator: unknown function 'cpu' in <cpu('busy', 500)>; did you mean 'proc_stat::cpu'?",
                   "Evaluator: unknown function 'unme' in <unme('x')>; did you mean 'uname'?",
                   "Evaluator: unknown function 'zzz' in <zzz()>"}));
}

TEST_F(CfgHintTest, SecurityHintGivesTheFixingCommand) {
  LogCapture log;
  // The apostrophe tests the shell quoting: inside single quotes it has to be written as '\'' or
  // the suggested command would break when pasted.
  std::string open = write("it's.conf", "", 0644);
  config_security_hint(open.c_str());
  EXPECT_EQ(log.all(), Lines{"security error: fix it with: chmod go-rwx '" + dir_.path() + "/it'\\''s.conf'"});

  log.clear();
  config_security_hint(write("private.conf", "", 0600).c_str());
  config_security_hint((dir_.path() + "/missing.conf").c_str());
  config_security_hint(dir_.path().c_str());  // not a regular file: no command helps
  EXPECT_TRUE(log.all().empty()) << log.joined();

  // A plain return instead of a skip: the checks above have already run and count as a pass for an
  // ordinary user.
  if (geteuid() != 0) return;  // giving the file away needs root
  // Another user's file is copied, never taken over; a group of the user's
  // own file is changed.
  std::string foreign = write("foreign.conf", "", 0644);
  // The file is also readable by others, yet only the copy is suggested, since the access bits do
  // not matter for a file that is not to be used in place.
  ASSERT_EQ(chown(foreign.c_str(), 1, 1), 0);
  std::string group_only = write("group.conf", "", 0600);
  ASSERT_EQ(chown(group_only.c_str(), 0, 1), 0);
  config_security_hint(foreign.c_str());
  config_security_hint(group_only.c_str());
  // User and group names are looked up, so the expected text follows the machine's own user
  // database.
  EXPECT_EQ(log.all(), (Lines{"security error: '" + foreign + "' belongs to user " + getpwuid(1)->pw_name +
                                  ": copy it and start with -f: cp '" + foreign +
                                  "' ~/statorium.conf && chmod 600 ~/statorium.conf",
                              "security error: fix it with: chgrp " + std::string(getgrgid(getegid())->gr_name) +
                                  " '" + group_only + "'"}));
}

TEST_F(CfgHintTest, UnquotedTextsAreToldTheirQuotedFormOnce) {
  // One value of each kind: a path that does not compile, a secret that reads as a bare name, a
  // sum and a text with proper quotes.
  std::string path = write("q.conf", "Dev /dev/ttyS0\nPlugin P {\n  password hunter2\n}\nSum 1+1\nName 'x'\n", 0600);
  ASSERT_EQ(config_load(path.c_str()), 0);
  LogCapture log;
  // 'Dev' is read twice so that the count of one below proves the hint is not repeated.
  for (const char* key : {"Dev", "Dev", "Sum", "Name"}) config_get(nullptr, key, nullptr);
  config_get("Plugin:P", "password", nullptr);
  Lines lines = log.all();
  ASSERT_GE(lines.size(), 2u) << log.joined();
  // The path did not compile (the evaluator said so first); told once.
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "cfg: 'Dev' in " + path + " line 1 looks like a text without quotes; texts are quoted: Dev "
                       "'/dev/ttyS0'"),
            1);
  // A secret is told without its value.
  EXPECT_EQ(lines.back(),
            "cfg: 'Plugin:P.password' looks like a text without quotes; texts are quoted (the value is a secret, not "
            "shown)");
  // The whole log is searched, so the secret may not appear in an evaluator message either.
  EXPECT_EQ(log.joined().find("hunter2"), std::string::npos) << log.joined();
  EXPECT_EQ(log.joined().find("Sum"), std::string::npos) << "a computed value is no text";
}

TEST_F(CfgHintTest, UnclosedQuotesAreNamedAtTheirLine) {
  struct Case {
    const char* text;
    bool warned;
  };
  const Case cases[] = {
      {"Driver 'NULL'", false},
      {"Driver 'NULL", true},
      {"Text '# not a comment", true},
      {"Text \"  padded '", true},    // the single quote is inside the double quotes, which stay open
      {"Text \"it's\"", false},
      {"Text 'it\\'s'", false},       // an escaped quote inside single quotes
      {"Text 'a' . 'b", true},
      {"Text 'a' . 'b'", false},
  };
  for (const Case& c : cases) {
    LogCapture log;
    config_quote_check("q.conf", 7, c.text);
    Lines expected;
    if (c.warned) {
      // The quote is derived from the text: double if it holds one, else single. This fits the
      // rows above, but a new row with both kinds in which the single quote stays open would need
      // its own field.
      char quote = std::string(c.text).find('"') != std::string::npos ? '"' : '\'';
      expected.push_back(std::string("warning in config file 'q.conf' line 7: unclosed quote ") + quote);
    }
    EXPECT_EQ(log.all(), expected) << c.text;
  }

  // Read from a file: the warning, and the value as before.
  LogCapture log;
  std::string path = write("q.conf", "A 1\nDriver 'NULL\nB 2\n", 0600);
  ASSERT_EQ(config_load(path.c_str()), 0);
  EXPECT_EQ(log.all(), Lines{"warning in config file '" + path + "' line 2: unclosed quote '"});
  EXPECT_STREQ(config_get_raw(nullptr, "Driver", nullptr), "'NULL");
}

}  // namespace
