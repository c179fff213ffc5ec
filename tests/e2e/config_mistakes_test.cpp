// Configuration mistakes as a new user makes them: each is named with its
// file and line, in the foreground and through a daemon's start alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "background.h"

namespace {

// Runs a clock; line 3 misspells "Display", line 7 "Size", line 11 "width",
// and the widget's expression names a function by its short name.
const char* const kTypos =
    "Display 'N'\n"                       // 1
    "Layout 'L'\n"                        // 2
    "Dispaly 'M'\n"                       // 3
    "Display N {\n"                       // 4
    "  Driver 'NULL'\n"                   // 5
    "  Size '20x2'\n"                     // 6
    "  Sise '16x2'\n"                     // 7
    "}\n"                                 // 8
    "Widget Clock {\n"                    // 9
    "  class 'Text'\n"                    // 10
    "  widht 8\n"                         // 11
    "  expression cpu('busy', 500)\n"     // 12
    "  update 100\n"                      // 13
    "}\n"                                 // 14
    "Widget Unused {\n"                   // 15: not in the layout, not checked
    "  clas 'Text'\n"                     // 16
    "}\n"                                 // 17
    "Layout L {\n"                        // 18
    "  Row1.Col1 'Clock'\n"               // 19
    "}\n";

std::string typo_messages(const std::string& conf) {
  return "Evaluator: unknown function 'cpu' in <cpu('busy', 500)>; did you mean 'proc_stat::cpu'?\n"
         "cfg: in section 'Widget:Clock', key 'expression', " + conf + " line 12\n"
         "unknown key 'Dispaly' in " + conf + " line 3; did you mean 'Display'?\n"
         "unknown key 'Sise' in " + conf + " line 7; did you mean 'Size'?\n"
         "unknown key 'widht' in " + conf + " line 11; did you mean 'width'?\n";
}

TEST(ConfigMistakes, TyposAreNamedWithTheNearestKey) {
  TempDir dir;
  std::string conf = dir.write("t.conf", kTypos);

  Background foreground({"-F", "-f", conf}, dir.path());
  // 'widht' is in the last expected message, so waiting for it keeps the signal from ending the
  // program before everything is reported.
  EXPECT_TRUE(wait_until([&] { return foreground.err().find("'widht'") != std::string::npos; })) << foreground.err();
  foreground.signal(SIGTERM);
  EXPECT_EQ(foreground.wait(), 0);
  // Compared only after the process has ended, so a repeated or additional message fails too.
  EXPECT_EQ(foreground.err(), typo_messages(conf));

  // A daemon names them too: the command prints them before it returns.
  std::string pidfile = dir.path() + "/t.pid";
  ProgramRun starter = run_program({"-f", conf, "-p", pidfile});
  EXPECT_EQ(starter.status, 0);
  EXPECT_EQ(starter.err, typo_messages(conf));
  // Read without waiting: the PID file has to be complete by the time the starting command
  // returns.
  std::string pid = read_file(pidfile);
  // An empty file would turn into PID 0, and kill with 0 signals the caller's whole process group,
  // the test included.
  ASSERT_FALSE(pid.empty());
  kill(std::atoi(pid.c_str()), SIGTERM);
  EXPECT_TRUE(wait_until([&] { return !process_alive(std::atoi(pid.c_str())); }));
}

TEST(ConfigMistakes, QuotesAndBracesAreNamedWhereTheyStart) {
  TempDir dir;
  struct Case {
    std::string content;
    int status;
    std::string err;  // CONF stands for the file's name
  };
  const Case cases[] = {
      {"Display 'N'\nDisplay N {\n  Driver 'NULL\n}\n", 0,
       "warning in config file 'CONF' line 3: unclosed quote '\n"},
      {"Display 'N'\nDisplay N {\n  Driver 'NULL'\n\nWidget W {\n  class 'Text'\n}\n", 1,
       "error in config file 'CONF' line 7: unbalanced braces\n"
       "error in config file 'CONF' line 2: section 'Display:N' is not closed\n"},
  };
  for (const Case& c : cases) {
    std::string conf = dir.write("q.conf", c.content);
    ProgramRun run = run_program({"-i", "-i", "-f", conf}, "");
    std::string expected = c.err;
    // Each pass searches from the start again, so the loop ends only because the file's path does
    // not itself contain the placeholder. The second case needs two passes.
    for (std::size_t at; (at = expected.find("CONF")) != std::string::npos;) expected.replace(at, 4, conf);
    EXPECT_EQ(run.status, c.status) << c.content;
    EXPECT_EQ(run.err, expected) << c.content;
  }
}

TEST(ConfigMistakes, MisspeltDisplayKeyIsNamedWhenTheStartFails) {
  TempDir dir;
  std::string conf = dir.write("d.conf", "Dispaly 'N'\nLayout 'L'\nDisplay N {\n  Driver 'NULL'\n}\n");
  ProgramRun run = run_program({"-F", "-f", conf});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "missing 'Display' entry in " + conf + "!\n" + "unknown key 'Dispaly' in " + conf +
                         " line 1; did you mean 'Display'?\n");
}

}  // namespace
