// The program's command line, start-up messages and expression prompt, run
// as a separate process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

// Doubles as the expected prefix of the messages about illegal options and arguments, so those
// tests compare the whole path the binary was configured with, and as the path that
// CheckEndsOnATerminationSignal executes itself.
const std::string kProgram = STATORIUM_BINARY;
// The first line of -h and -l and the whole output of --version. VerbosePromptAnnouncesTheVersion
// spells the number out on its own, so a new release has to be entered in both places.
const char* const kRelease = "Statorium 0.10.1-761";

// std::getline drops the line ends, so "a\n" and "a" both give one line; tests that care about the
// final newline look at run.out.back() as well. An empty text gives no lines, which is why callers
// assert the size before they index.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A configuration that names a display and its driver, enough for -i -i.
const char* const kPromptConfig =
    "Display 'Term'\n"
    "Display Term {\n"
    "  Driver 'NULL'\n"
    "}\n";

TEST(Cli, HelpPrintsSixLinesAndStops) {
  // -h stops the parsing: an option, an unknown option, a malformed -c or a stray word behind it
  // is not reported, and the status stays 0. The -v in front changes nothing in the text either.
  const std::vector<std::vector<std::string>> variants = {
      {"-h"}, {"-h", "-l"}, {"-h", "-x"}, {"-v", "-h", "-c", "bad key=1"}, {"-h", "stray"}};
  for (const auto& args : variants) {
    SCOPED_TRACE(args.size() > 1 ? args[1] : args[0]);
    ProgramRun run = run_program(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    std::vector<std::string> lines = lines_of(run.out);
    // Fatal, because the checks below index up to lines[5]. Six lines also mean that run.out is
    // not empty, which back() needs.
    ASSERT_EQ(lines.size(), 6u) << run.out;
    EXPECT_EQ(lines[0], kRelease);
    EXPECT_FALSE(lines[1].empty());
    EXPECT_EQ(lines[2], "usage: statorium [-h]");
    EXPECT_EQ(lines[3], "       statorium [-l]");
    EXPECT_EQ(lines[4], "       statorium [-c key=value] [-i] [-f config-file] [-v] [-p pid-file]");
    EXPECT_EQ(lines[5], "       statorium [-c key=value] [-F] [-f config-file] [-o output-file] [-q] [-v]");
    EXPECT_EQ(run.out.back(), '\n');
  }
}

TEST(Cli, LongHelpAndVersion) {
  ProgramRun version = run_program({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string(kRelease) + "\n");
  EXPECT_EQ(version.err, "");

  ProgramRun help = run_program({"--help", "-x"});  // ends where it stands, like -h
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  std::vector<std::string> lines = lines_of(help.out);
  ASSERT_GE(lines.size(), 5u) << help.out;
  EXPECT_EQ(lines[0], "usage: statorium [-h]");
  EXPECT_EQ(lines[3], "       statorium [-c key=value] [-F] [-f config-file] [-o output-file] [-q] [-v]");
  // One line per option, each starting with the option.
  for (const char* option : {"-c", "-F", "-f", "-h", "-i", "-l", "-o", "-p", "-q", "-v", "--help", "--version"}) {
    int found = 0;
    // rfind with position 0 tests for a prefix, and the bool adds 0 or 1. Two blanks before the
    // option and one after it make a whole-word match; the usage lines, indented by seven blanks,
    // are not counted. An option listed twice fails just like a missing one.
    for (const std::string& line : lines) found += line.rfind(std::string("  ") + option + " ", 0) == 0;
    EXPECT_EQ(found, 1) << option << "\n" << help.out;
  }

  // For options unknown to the parser the tests ask only for status 2 and some text on stderr, not
  // for the wording.
  ProgramRun wrong = run_program({"--versoin"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.err, "");
}

TEST(Cli, ListPrintsTheDrivers) {
  ProgramRun run = run_program({"-l"});
  EXPECT_EQ(run.status, 0);
  std::vector<std::string> lines = lines_of(run.out);
  ASSERT_GE(lines.size(), 3u) << run.out;
  EXPECT_EQ(lines[0], kRelease);
  EXPECT_FALSE(lines[1].empty());
  EXPECT_EQ(lines[2], "available display drivers:");
  EXPECT_EQ(run.out.back(), '\n');
  EXPECT_NE(run.out.find("NULL"), std::string::npos);
  // Model lists name only models: no table's end row.
  EXPECT_EQ(run.out.find("Unknown"), std::string::npos) << run.out;
}

TEST(Cli, FullProgramListsEveryDriverInOrder) {
  // Alphabetical with letter case ignored, so picoLCD follows NULL and serdisplib stands between
  // Sample and SimpleLCD. The comparison is exact: a build that leaves out a driver fails here,
  // and a new driver must be entered at its place.
  const std::vector<std::string> expected = {
      "Beckmann+Egle", "BWCT",       "Crystalfontz", "Curses",  "Cwlinux",    "EA232graphic",
      "HD44780",       "LCD2USB",    "LCDTerm",      "LEDMatrix", "LPH7508",  "M50530",
      "MatrixOrbital", "MilfordInstruments", "Noritake", "NULL", "picoLCD",   "RouterBoard",
      "Sample",        "serdisplib", "SimpleLCD",    "T6963",   "TREFON",     "USBHUB",
      "USBLCD",        "USBMonitorScreen", "WincorNixdorf"};
  ProgramRun run = run_program({"-l"});
  ASSERT_EQ(run.status, 0);
  std::vector<std::string> names;
  for (const std::string& line : lines_of(run.out)) {
    // Driver rows are indented by exactly three blanks. In "   NULL  text" the next blank is at 7,
    // so 7 - 3 = 4 characters are taken; without a further blank the huge length is clipped to the
    // end of the line. A deeper indent would give an empty name and fail the comparison.
    if (line.rfind("   ", 0) == 0) names.push_back(line.substr(3, line.find(' ', 3) - 3));
  }
  EXPECT_EQ(names, expected);
}

TEST(Cli, CommandLineErrorsExitWith2) {
  struct Case {
    std::vector<std::string> args;
    std::string err;  // exact stderr, or empty to check only that something was said
  };
  // Of two stray words only the first is named. The -c cases are a blank inside the key, an empty
  // value and a key that begins with a digit; each message quotes the argument back unchanged.
  const Case cases[] = {
      {{"-x"}, ""},
      {{"-f"}, ""},
      {{"-F", "-p"}, ""},
      {{"foo"}, kProgram + ": illegal option foo\n"},
      {{"-F", "-q", "foo", "bar"}, kProgram + ": illegal option foo\n"},
      {{"foo", "-h"}, kProgram + ": illegal option foo\n"},  // parsing stops at the first word
      {{"-c", "Layout ='x'"}, kProgram + ": illegal argument -c 'Layout ='x''\n"},
      {{"-c", "Layout="}, kProgram + ": illegal argument -c 'Layout='\n"},
      {{"-c", "9Lives=1"}, kProgram + ": illegal argument -c '9Lives=1'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    ProgramRun run = run_program(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");  // no usage text
    if (c.err.empty()) {
      EXPECT_NE(run.err, "");  // the option parser's own diagnostic
    } else {
      EXPECT_EQ(run.err, c.err);
    }
  }
}

TEST(Cli, ConfigurationFailuresExitWith1) {
  TempDir dir;
  // The explicit 0644 lets group and others read the file, which is the fault under test. The
  // other files use the default mode of write(), since the security error would otherwise hide the
  // message each of them is meant to produce.
  std::string open = dir.write("open.conf", kPromptConfig, 0644);
  std::string broken = dir.write("broken.conf", "Display 'X'\nDisplay X {\n  Driver 'NULL'\n}\n}\n");
  std::string no_display = dir.write("no_display.conf", "Layout 'L'\n");
  std::string no_driver = dir.write("no_driver.conf", "Display 'X'\nDisplay X {\n  Size '20x4'\n}\n");
  // The name has 30 characters. "Display:" takes 8 and the message keeps 23 of the name, up to the
  // W, so the section part is cut at 31 characters.
  std::string long_name = dir.write("long.conf", "Display 'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123'\n");
  std::string missing = dir.path() + "/missing.conf";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"-F", "-f", open},
       "security error: group or other have access to '" + open + "'\n" +
           "security error: fix it with: chmod go-rwx '" + open + "'"},
      {{"-F", "-f", broken}, "error in config file '" + broken + "' line 5: unmatched closing brace"},
      {{"-F", "-f", missing}, "stat(" + missing + ") failed: No such file or directory"},
      {{"-i", "-i", "-f", no_display}, "missing 'Display' entry in " + no_display + "!"},
      {{"-i", "-i", "-f", no_driver}, "missing 'Display:X.Driver' entry in " + no_driver + "!"},
      // "Display:" and the first 23 characters of the name
      {{"-i", "-i", "-f", long_name}, "missing 'Display:ABCDEFGHIJKLMNOPQRSTUVW.Driver' entry in " + long_name + "!"},
      // The whole configuration from the command line, with /dev/null as the file.
      {{"-i", "-i", "-c", "Display='X'", "-f", "/dev/null"}, "missing 'Display:X.Driver' entry in /dev/null!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The input would be answered if the prompt came up; the empty stdout checked below shows that
    // the program ended before it.
    ProgramRun run = run_program(c.args, "1+1\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.message + "\n");
    EXPECT_EQ(run.out, "");
  }
}

TEST(Cli, PromptEvaluatesEachLine) {
  TempDir dir;
  std::string config = dir.write("prompt.conf", kPromptConfig);
  struct Case {
    std::string input;
    std::string out;
  };
  // Each line read is followed by a new prompt, and the end of the input adds a line feed, so two
  // lines give three prompts. Texts are printed in quotes and numbers with six significant digits:
  // 1234567 becomes 1.23457e+06. A line of several expressions prints the last value, and x keeps
  // its 5 for the next line.
  const Case cases[] = {
      {"1+2*3\n'ab' . 'cd'\n", "\neval> 7\neval> 'abcd'\neval> \n"},
      {"", "\neval> \n"},
      {"\n\n", "\neval> eval> eval> \n"},
      {"1+1\n2+2", "\neval> 2\neval> \n"},  // the unterminated last line is not evaluated
      {"x = 5; x * 2\nx\n1/3 . ''\n", "\neval> 10\neval> 5\neval> '0.333333'\neval> \n"},
      {"   \n'' . 'a'\n", "\neval> eval> eval> \n"},  // nothing compiles, nothing is printed
      {"1234567\n", "\neval> 1.23457e+06\neval> \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ProgramRun run = run_program({"-i", "-i", "-f", config}, c.input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
  }
}

TEST(Cli, PromptReportsErrorsAndGoesOn) {
  TempDir dir;
  std::string config = dir.write("prompt.conf", kPromptConfig);
  // Errors differ in what they leave on stdout: "1 2" prints no value, 7/0 warns and prints 0, and
  // "1 +" is reported but still prints 1. The two streams are captured apart, so their relative
  // order is not tested.
  ProgramRun run = run_program({"-i", "-i", "-f", config}, "1 2\n7/0\n1 +\n3\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "\neval> eval> 0\neval> 1\neval> 3\neval> \n");
  EXPECT_EQ(run.err,
            "Evaluator: syntax error in <1 2>: garbage <2>\n"
            "Evaluator: warning: division by zero\n"
            "Evaluator: syntax error in <1 +>: <>\n");
}

TEST(Cli, VerbosePromptAnnouncesTheVersion) {
  TempDir dir;
  std::string config = dir.write("prompt.conf", kPromptConfig);
  ProgramRun run = run_program({"-v", "-i", "-i", "-f", config}, "");
  EXPECT_EQ(run.status, 0);
  // Only the start and the end of the output are fixed, which leaves room for other verbose lines
  // between them.
  EXPECT_EQ(run.out.rfind("Version 0.10.1-761 starting\n", 0), 0u) << run.out;
  EXPECT_TRUE(run.out.ends_with("\neval> \n")) << run.out;
}

// Folding repeats is for the daemon's log: each line typed gets its own
// answer, the same error again included, and nothing is owed at the end.
TEST(Cli, PromptAnswersARepeatedErrorEachTime) {
  TempDir dir;
  std::string config = dir.write("prompt.conf", kPromptConfig);
  ProgramRun run = run_program({"-i", "-i", "-f", config}, "7/0\n7/0\n7/0\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "Evaluator: warning: division by zero\n"
                     "Evaluator: warning: division by zero\n"
                     "Evaluator: warning: division by zero\n");
}

// The check of a large file can take a while: Ctrl-C and SIGTERM end it as
// they end any command.
TEST(Cli, CheckEndsOnATerminationSignal) {
  TempDir dir;
  std::string text = "Display 'N'\nLayout 'L'\nDisplay N {\n  Driver 'NULL'\n}\nLayout L {\n  Row1.Col1 'W0'\n}\n";
  // Six lines for each of 40000 widgets make some 240000 lines, so that the check is still busy
  // when the signal arrives.
  for (int w = 0; w < 40000; ++w) {
    text += "Widget W" + std::to_string(w) + " {\n  class 'Text'\n  expression " + std::to_string(w) +
            "\n  width 4\n  update 1000\n}\n";
  }
  std::string config = dir.write("large.conf", text);
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      sigset_t held;  // as a daemon's reload starts it; the program holds them itself too
      sigemptyset(&held);
      sigaddset(&held, sig);
      // The signal mask survives exec, so the program begins with sig blocked, and a signal sent
      // now would only stay pending until the program unblocks it.
      sigprocmask(SIG_BLOCK, &held, nullptr);
      execl(kProgram.c_str(), kProgram.c_str(), "-t", "-f", config.c_str(), static_cast<char*>(nullptr));
      // Reached only if execl fails. The parent then sees a normal exit instead of a death by
      // signal and the test fails; _exit keeps the child from flushing buffers and running exit
      // handlers copied from the test process.
      _exit(127);
    }
    // Once the check lets the signals in (a check that held them never does).
    auto lets_in = [pid, sig] {
      std::ifstream status("/proc/" + std::to_string(pid) + "/status");
      for (std::string line; std::getline(status, line);) {
        // SigBlk is a hexadecimal mask in which signal n has bit n - 1: SIGINT (2) is 0x2 and
        // SIGTERM (15) is 0x4000. A clear bit means that the signal gets through.
        if (line.rfind("SigBlk:", 0) == 0) return ((std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1) == 0;
      }
      return false;
    };
    bool ready = false;
    for (int i = 0; i < 200 && !ready; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ready = lets_in();
    }
    // Sent even when the wait gave up, and the child is reaped before the expectations, so a
    // failure leaves no zombie behind.
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(ready);
    // The status must show a death by the signal itself, not a handler that exits with a code,
    // because that is what a shell sees of an interrupted command.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
  }
}

}  // namespace
