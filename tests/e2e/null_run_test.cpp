// The NULL driver end to end: layouts run in the foreground until a signal.
#include <gtest/gtest.h>

#include <algorithm>

#include "background.h"

namespace {

std::string config(const std::string& display_extra, const std::string& rest) {
  return "Display 'N'\n"
         "Display N {\n  Driver 'NULL'\n" +
         display_extra +
         "}\n"
         "Widget Clock {\n  class 'Text'\n  expression strftime('%H:%M:%S', time())\n  width 8\n  update 100\n}\n"
         "Widget Load {\n  class 'Bar'\n  expression test::bar(0, 10, 0, 3)\n  max 10\n  length 5\n  update 100\n}\n"
         "Widget Icon {\n  class 'Icon'\n  Bitmap {\n    Row1 '.*.*.'\n  }\n}\n"
         "Layout L {\n  Row1 {\n    Col1 'Clock'\n    Col10 'Load'\n  }\n}\n"
         "Layout Empty {\n}\n"
         "Layout WithIcon {\n  Row1 {\n    Col1 'Icon'\n  }\n}\n" +
         rest;
}

TEST(NullDriver, RunsALayoutUntilSigterm) {
  TempDir dir;
  std::string conf = dir.write("s.conf", config("", "Layout 'L'\n"));
  Background run({"-F", "-v", "-v", "-f", conf}, dir.path());
  EXPECT_TRUE(wait_until([&] { return run.out().find("statorium: starting main loop") != std::string::npos; }));
  // Both widgets of layout L update every 100 ms, so 300 ms leaves time for about three rounds; a
  // crash during an update then shows in the next check.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(process_alive(run.pid()));
  // The terminal library is loaded by the Curses driver alone.
  std::string maps = read_file("/proc/" + std::to_string(run.pid()) + "/maps");
  // The maps must be read before the signal below, since /proc drops a process's entry once it has
  // ended and been waited for.
  EXPECT_EQ(maps.find("libncurses"), std::string::npos) << maps;
  EXPECT_EQ(maps.find("libtinfo"), std::string::npos) << maps;
  run.signal(SIGTERM);
  EXPECT_EQ(run.wait(), 0);
  std::string out = run.out();
  // 15 is the number of SIGTERM.
  EXPECT_NE(out.find("statorium: got signal 15"), std::string::npos);
  EXPECT_NE(out.find("NULL: shutting down."), std::string::npos) << out;
  EXPECT_EQ(run.err(), "");
}

TEST(NullDriver, StartUpOutcomes) {
  struct Case {
    const char* name;
    std::string display_extra;
    std::vector<std::string> extra_args;
    std::string layout_line;
    int status;
    // The expected beginning of the standard error output. CONF stands for the path of the
    // configuration file, which differs in each run; a text that ends in "in " stops just before
    // that path.
    std::string stderr_text;
  };
  const Case cases[] = {
      {"empty layout", "", {}, "Layout 'Empty'\n", 1,
       "huh? not one single timer to process? dazed and confused...\n"
       "statorium: layout 'Empty' shows nothing: no section 'Layout Empty { ... }' in "},
      {"icon not supported", "", {}, "Layout 'WithIcon'\n", 1,
       "widget 'Icon': class 'Icon' not supported\n"
       "cfg: in section 'Widget:Icon', key 'class', CONF line 19\n"
       "huh? not one single timer to process? dazed and confused...\n"
       "statorium: layout 'WithIcon' shows nothing: none of its widgets started (see the messages above)\n"},
      {"layout not defined", "", {}, "Layout 'WithIcn'\n", 1,
       "huh? not one single timer to process? dazed and confused...\n"
       "statorium: layout 'WithIcn' shows nothing: no section 'Layout WithIcn { ... }' in CONF places a widget; "
       "did you mean 'WithIcon'?\n"},
      {"widget not defined", "", {}, "Layout 'Ghost'\nLayout Ghost {\n  Row1.Col1 'Nobody'\n}\n", 1,
       "layout 'Ghost' places widget 'Nobody' (CONF line 39), but no section 'Widget Nobody { ... }' defines it\n"
       "huh? not one single timer to process? dazed and confused...\n"
       "statorium: layout 'Ghost' shows nothing: no section 'Widget NAME { ... }' defines 'Nobody'\n"},
      // A layout of still texts draws once and ends as it always did.
      {"still layout", "", {}, "Layout 'Still'\nWidget S {\n  class 'Text'\n  expression 'x'\n  update 0\n}\n"
       "Layout Still {\n  Row1.Col1 'S'\n}\n", 0, "huh? not one single timer left? dazed and confused...\n"},
      {"bad size", "  Size '0x4'\n", {}, "Layout 'L'\n", 1, "NULL: bad Display:N.Size '0x4' from "},
      {"huge size", "  Size '100000x100000'\n", {}, "Layout 'L'\n", 1,
       "NULL: bad Display:N.Size '100000x100000' from "},
      {"size without numbers", "  Size 'big'\n", {}, "Layout 'L'\n", 1, "NULL: bad Display:N.Size 'big' from "},
      {"unquoted layout override", "", {"-c", "Layout=L"}, "Layout 'Empty'\n", 1,
       "cfg: 'Layout' given with -c looks like a text without quotes; texts are quoted: -c \"Layout='L'\"\n"
       "missing 'Layout' entry in "},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string conf = dir.write("s.conf", config(c.display_extra, c.layout_line));
    std::vector<std::string> args = c.extra_args;
    // The path has to follow -f directly, so these two go after the extra arguments: the override
    // case runs with -c Layout=L -F -f and the path.
    for (const char* a : {"-F", "-f"}) args.push_back(a);
    args.push_back(conf);
    ProgramRun run = run_program(args);
    std::string expected = c.stderr_text;
    // Replaces the first CONF only, so a text may hold it once.
    if (std::size_t at = expected.find("CONF"); at != std::string::npos) expected.replace(at, 4, conf);
    EXPECT_EQ(run.status, c.status) << c.name;
    // Compares just as many characters as the expected text has; whatever follows is left
    // unchecked, and output that is too short fails.
    EXPECT_EQ(run.err.substr(0, expected.size()), expected) << c.name << ": " << run.err;
  }
}

TEST(NullDriver, QuotedLayoutOverrideReplacesTheFileValue) {
  TempDir dir;
  std::string conf = dir.write("s.conf", config("", "Layout 'Empty'\n"));
  Background run({"-c", "Layout='L'", "-F", "-f", conf}, dir.path());
  // The file's own 'Empty' layout would end the program with status 1, as StartUpOutcomes shows,
  // so a process still alive after 400 ms must have taken 'L' from the command line.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_TRUE(process_alive(run.pid())) << run.err();
  run.signal(SIGINT);
  EXPECT_EQ(run.wait(), 0);
}

TEST(NullDriver, DriverNamesAreExact) {
  // The name must match exactly; the message names the one meant, by letter
  // case or by spelling.
  const std::pair<const char*, const char*> cases[] = {
      {"null", " did you mean 'NULL'?"},
      {"HD4478", " did you mean 'HD44780'?"},
      {"Nonesuch", ""},
  };
  for (const auto& [name, hint] : cases) {
    TempDir dir;
    // Driver stands on the fourth line of this text, which is the line the expected message names.
    std::string conf =
        dir.write("s.conf", "Display 'N'\nLayout 'L'\nDisplay N {\n  Driver '" + std::string(name) + "'\n}\n");
    ProgramRun run = run_program({"-F", "-f", conf});
    EXPECT_EQ(run.status, 1);
    // The whole error output must match. Each hint brings its own leading space, so an empty one
    // still leaves a single space after the semicolon.
    EXPECT_EQ(run.err, "drv_init(" + std::string(name) + ") failed: no such driver\nstatorium: no driver '" + name +
                           "' (" + conf + " line 4) is compiled in;" + hint + " statorium -l lists the drivers\n");
  }

  ProgramRun list = run_program({"-l"});
  EXPECT_NE(list.out.find("\n   NULL                : generic"), std::string::npos) << list.out;
}

TEST(NullDriver, PromptWithTheDisplayStarted) {
  TempDir dir;
  std::string conf = dir.write("s.conf", config("  Size '16x2'\n", "Layout 'L'\n"));
  ProgramRun run = run_program({"-i", "-f", conf}, "LCD::width()\nLCD::height()\nLayout::width()\nLCD::width\n");
  EXPECT_EQ(run.status, 0) << run.err;
  // Four lines of input give four answers, and the fifth prompt is the one that meets the end of
  // the input. The size 16x2 gives 16 and 2, the layout's width is 16 too, and LCD::width without
  // parentheses yields ''.
  EXPECT_EQ(run.out, "\neval> 16\neval> 2\neval> 16\neval> ''\neval> \n");
}

// A line that repeats ten times a second (a widget that reads a missing
// file, each time with the line naming its setting) is written once; the
// end writes how often each came again.
TEST(NullDriver, RepeatedLinesAreFolded) {
  TempDir dir;
  std::string conf =
      dir.write("s.conf", config("", "Layout 'F'\nWidget Flood {\n  class 'Text'\n  expression file::readline('" +
                                         dir.path() + "/missing', 1)\n  width 1\n  update 100\n}\n"
                                         "Layout F {\n  Row1 {\n    Col1 'Flood'\n  }\n}\n"));
  Background run({"-F", "-f", conf}, dir.path());
  const std::string line = "readline couldn't open file '" + dir.path() + "/missing'\n";
  EXPECT_TRUE(wait_until([&] { return run.err().find(line) != std::string::npos; }));
  // At an update every 100 ms, one second brings about ten repeats, well above the five asked for
  // below even on a slow machine.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  run.signal(SIGTERM);
  EXPECT_EQ(run.wait(), 0);
  // Read after the wait, because the summaries are written only when the program ends.
  std::string err = run.err();
  std::size_t first = err.find(line), summary = err.find("last message repeated ");
  ASSERT_NE(summary, std::string::npos) << err;
  EXPECT_LT(first, summary);
  // The text " times: " is 8 characters long, so adding 8 to its position gives the place where
  // the summary quotes the line. The second occurrence of the line must be exactly there; a repeat
  // written in between would be found earlier and fail.
  EXPECT_EQ(err.find(line, first + 1), err.find(" times: " + line, summary) + 8) << err;  // only in the summary
  // "last message repeated " has 22 characters, so the count starts right behind it; atoi stops at
  // the space after the digits.
  EXPECT_GE(std::atoi(err.c_str() + summary + 22), 5) << err;
  EXPECT_LE(std::count(err.begin(), err.end(), '\n'), 4) << err;  // two lines, two summaries
}

}  // namespace
